/*
 * Checks the batch layer from the key text up to the verdict on a pulled batch. A batch body is
 * JSON; appendSignature puts a signature member before its closing brace and detachSignature takes
 * it out again, giving back the same bytes. What gets signed is signedMessage over the object key
 * and the body, so a batch belongs to one key. The last group joins these steps: it builds signed
 * or unsigned bodies by hand and asks judgeBatch whether to accept, refuse or wait.
 * SodiumSyncSigning is tested apart, against secrets held in memory that can be told to fail.
 */
#include "core_sync/src/oplog/op_batch.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "core_base/src/base64.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/oplog/library_locked.h"
#include "core_sync/tests/test_bytes.h"

namespace ombrel::sync {
namespace {

std::string textOf(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Answers the message of a FormatError, or "parsed" when none came. An exception of another type
// is not caught here and so fails the calling test.
std::string formatError(const std::string& text) {
  try {
    OpBatch::parse(bytesOf(text));
  } catch (const storage::FormatError& error) {
    return error.what();
  }
  return "parsed";
}

TEST(OpBatch, KeysArePaddedToTwelveDigits) {
  EXPECT_EQ(opBatchKey("d1", 42), "ops/d1/000000000042");
  EXPECT_EQ(opBatchKey("d1", 0), "ops/d1/000000000000");
  // Padding is a least width, not a cut: a sequence of thirteen digits is written whole, and the
  // reader below refuses that same key.
  EXPECT_EQ(opBatchKey("d1", 1'000'000'000'000), "ops/d1/1000000000000");
  EXPECT_EQ(parseOpKey("ops/ab/000000000001"), std::make_pair(std::string("ab"), int64_t{1}));
  // One defect in each key: eleven digits, a letter among the digits, an empty device id, one path
  // part too many, another prefix, and thirteen digits.
  for (const char* key : {"ops/ab/00000000001", "ops/ab/00000000000a", "ops//000000000001",
                          "ops/a/b/000000000001", "snapshots/ab/000000000001", "ops/d1/1000000000000"})
    EXPECT_FALSE(parseOpKey(key)) << key;
}

TEST(OpBatch, WriterRefusesSequencesOutsideTheKeyWidth) {
  // The largest sequence is twelve nines, the last that fits the key width. One more would make a
  // key that parseOpKey does not read back.
  EXPECT_EQ(OpBatch::forPush("d", kMaxBatchSeq, 1, {}).key(), "ops/d/999999999999");
  EXPECT_THROW(OpBatch::forPush("d", kMaxBatchSeq + 1, 1, {}), std::out_of_range);
  EXPECT_THROW(OpBatch::forPush("d", -1, 1, {}), std::out_of_range);
}

TEST(OpBatch, ParsesWithDefaultsAndSkipsNonObjects) {
  auto batch = OpBatch::parse(bytesOf(
      R"({"deviceId":5,"seq":7.0,"ops":[3,{"t":"fileTrashed","h":"01700000000000-0001-d1","fileId":"f"}],"x":1})"));
  // Members missing or of the wrong type fall back to defaults: no "v" gives 1, a numeric deviceId
  // gives an empty string, no createdMs gives 0. A sequence written as 7.0 still counts as 7, and
  // the bare 3 among the ops is dropped.
  EXPECT_EQ(batch.v, 1);
  EXPECT_EQ(batch.deviceId, "");
  EXPECT_EQ(batch.seq, 7);
  EXPECT_EQ(batch.createdMs, 0);
  ASSERT_EQ(batch.ops.size(), 1u);
  EXPECT_EQ(batch.ops[0]->kind(), "fileTrashed");
  EXPECT_TRUE(OpBatch::parse(bytesOf(R"({"ops":[]})")).ops.empty());

  // The op read above is written back with its stamp unchanged, and the members come out in a
  // fixed order. The text is compared whole, so a changed order would fail here.
  auto built = OpBatch::forPush("d1", 3, 99, batch.ops);
  EXPECT_EQ(
      compactJson(built.toJson()),
      R"({"v":1,"deviceId":"d1","seq":3,"createdMs":99,"ops":[{"t":"fileTrashed","h":"01700000000000-0001-d1","fileId":"f"}]})");
}

TEST(OpBatch, MalformedBodiesAreFormatErrors) {
  EXPECT_EQ(formatError("[1]"), "batch");
  // "ops" must be an array. An object in its place is refused rather than read as an empty list.
  EXPECT_EQ(formatError(R"({"ops":{}})"), "batch without ops");
  // An entry that is no object is skipped, but an object without a readable stamp fails the whole
  // batch.
  EXPECT_EQ(formatError(R"({"ops":[{"t":"fileTrashed"}]})"), "op without hlc");
  EXPECT_EQ(formatError(R"({"ops":[{"t":"fileTrashed","h":"x"}]})"), "malformed hlc");
  EXPECT_EQ(formatError("{\"ops\":[], \"x\":\"\xff\"}"), "malformed utf-8");
  EXPECT_EQ(formatError(R"({"ops":[)"), "malformed json");
  EXPECT_EQ(formatError(R"({"ops":[],"deep":)" + std::string(100, '[') + std::string(100, ']') + "}"),
            "json nested too deeply");
  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(formatError(R"({"ops":[],"s":")" + std::string(100, '[') + R"(\""})"), "parsed");
  // The body is sound JSON of 18 bytes, so the refusal can only come from the limit of 10 passed
  // with it.
  EXPECT_THROW(parseBucketJson(bytesOf(R"({"a":"0123456789"})"), 10), storage::FormatError);
}

// Signs with a key pair generated for each instance, so two signers in one test stand for two
// devices with different keys.
struct TestSigner : DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

TEST(Signatures, AppendAndDetachRoundTrip) {
  TestSigner signer;
  for (const std::string& body :
       {std::string("{ }"), std::string(R"({"a":1})"), std::string(R"({"ops":[],"v":2})")}) {
    Bytes sig = signer.sign(bytesOf(body));
    Bytes signedBytes = appendSignature(bytesOf(body), sig);
    // The 97 added bytes are 8 for the comma, member name and opening quote, 88 for the base64 of
    // 64 bytes, and 1 for the closing quote. The closing brace only moves to the end.
    EXPECT_EQ(signedBytes.size(), body.size() + 97);
    // With a blank as its only content, the signed text has a comma right after the opening brace
    // and is not JSON. Detaching works on the bytes, so it must still succeed.
    if (body != "{ }") {
      EXPECT_EQ(parseJson(textOf(signedBytes))->at("sig"), base64Encode(sig));
    }
    auto detached = detachSignature(signedBytes);
    ASSERT_TRUE(detached) << body;
    EXPECT_EQ(textOf(detached->body), body);
    EXPECT_EQ(detached->signature, sig);
  }
}

// Detached in place behind a header the bytes were opened after: the same body and signature as a detached
// copy, the header kept, and bytes with no well-formed signature left as they were.
TEST(Signatures, DetachInPlaceAsACopyDetaches) {
  TestSigner signer;
  const std::string header = "header\n";
  // Two signed bodies, one long text without a signature, one signature with a damaged character,
  // and no bytes at all.
  std::vector<Bytes> cases;
  for (const std::string& body : {std::string("{ }"), std::string(R"({"ops":[],"v":2})")})
    cases.push_back(appendSignature(bytesOf(body), signer.sign(bytesOf(body))));
  cases.push_back(bytesOf(R"({"a":"no signature at all, but long enough to hold one if it had one: )" +
                          std::string(40, 'x') + "\"}"));
  Bytes broken = cases.front();
  // The signed text ends in two padding characters, a quote and a brace, so the fifth byte from
  // the end is the last base64 character before the padding. The new value is outside the base64
  // alphabet.
  broken[broken.size() - 5] = '\xc3';
  cases.push_back(broken);
  cases.push_back(Bytes{});
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(textOf(bytes));
    Bytes buffer = bytesOf(header);
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    const Bytes before = buffer;
    auto copy = detachSignature(bytes);
    // The offset says where the body starts. For the empty case it equals the buffer's size, which
    // is allowed and finds nothing.
    auto signature = detachSignatureAt(buffer, header.size());
    ASSERT_EQ(signature.has_value(), copy.has_value());
    if (!copy) {
      // A failed detach must not have shortened or altered the buffer, as the caller goes on to
      // read the same bytes as an unsigned body.
      EXPECT_EQ(buffer, before);
      continue;
    }
    EXPECT_EQ(*signature, copy->signature);
    EXPECT_EQ(textOf(buffer), header + textOf(copy->body));
  }
  Bytes tooShort = bytesOf(header);
  // The offset lies one past the end of the seven header bytes. The answer is no signature, not a
  // read outside the buffer.
  EXPECT_FALSE(detachSignatureAt(tooShort, header.size() + 1));
}

TEST(Signatures, AppendRefusesWhatItCannotSign) {
  Bytes sig(64, 1);
  auto message = [&](const std::string& body, const Bytes& signature) {
    try {
      appendSignature(bytesOf(body), signature);
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string("appended");
  };
  // Signing an empty object of two bytes would give 99 bytes, which detachSignature counts as
  // unsigned, so it is refused before such bytes can exist.
  EXPECT_EQ(message("{}", sig), "body: not a JSON object");
  // Long enough this time, but the last byte is a blank and not the closing brace.
  EXPECT_EQ(message("{} ", sig), "body: not a JSON object");
  EXPECT_EQ(message("{ }", Bytes(65, 1)), "signature: not 64 bytes");
}

TEST(Signatures, OnlyExactlySixtyFourBytesDetach) {
  std::string body = R"({"a":"0123456789"})";
  // Sets the signature member in by hand, since appendSignature would refuse a signature of the
  // wrong length.
  auto withText = [&](const std::string& base64) {
    return bytesOf(body.substr(0, body.size() - 1) + R"(,"sig":")" + base64 + "\"}");
  };
  // 88 characters with one padding character decode to 65 bytes.
  std::string sixtyFive = base64Encode(Bytes(65, 7));
  // 64, 65 and 66 bytes all encode to 88 characters and differ only in padding: two, one and none.
  // The text's length therefore cannot tell them apart; the decoded size must.
  ASSERT_EQ(sixtyFive.size(), 88u);
  EXPECT_FALSE(detachSignature(withText(sixtyFive)));
  std::string sixtySix = base64Encode(Bytes(66, 7));
  ASSERT_EQ(sixtySix.size(), 88u);
  EXPECT_FALSE(detachSignature(withText(sixtySix)));
  // The counterpart that does detach, showing that the refusals around it come from the signature
  // and not from the way the text is put together.
  EXPECT_TRUE(detachSignature(withText(base64Encode(Bytes(64, 7)))));
  // 99 bytes that end in a signature member count as unsigned.
  Bytes shortOne = bytesOf(R"({,"sig":")" + base64Encode(Bytes(64, 7)) + "\"}");
  ASSERT_EQ(shortOne.size(), 99u);
  EXPECT_FALSE(detachSignature(shortOne));
  std::string bad = base64Encode(Bytes(64, 7));
  bad[10] = '\xc3';
  EXPECT_FALSE(detachSignature(withText(bad)));
}

TEST(Signatures, MessagesAreBoundToTheirObjectKey) {
  TestSigner signer;
  Json map = Json::object({{"v", 2}, {"ops", Json::array()}});
  Bytes signedBytes = signOpLine(map, "ops/d1/000000000001", signer);
  auto detached = detachSignature(signedBytes);
  ASSERT_TRUE(detached);
  EXPECT_EQ(textOf(detached->body), compactJson(map));
  Bytes message = signedMessage("ops/d1/000000000001", detached->body);
  // The 13 leading bytes end in the newline at index 12, the key takes 19, and one more byte and
  // the body make up the rest.
  EXPECT_EQ(message.size(), 13 + 19 + 1 + detached->body.size());
  EXPECT_EQ(message[12], '\n');
  EXPECT_TRUE(verifyDetached(message, detached->signature, signer.publicKey()));
  // Same body and same signature under the neighbouring key: moving a batch to another place in
  // the bucket breaks its signature.
  EXPECT_FALSE(verifyDetached(signedMessage("ops/d1/000000000002", detached->body), detached->signature,
                              signer.publicKey()));
  Bytes shortKey(signer.publicKey().begin(), signer.publicKey().end() - 1);
  // A public key one byte short makes the check answer false instead of throwing.
  EXPECT_FALSE(verifyDetached(message, detached->signature, shortKey));
}

// Counts the reads, so a test can tell a kept signer from one loaded again, and can refuse writes.
// It takes no lock, so it is for one thread.
struct MemorySecrets : DeviceSecrets {
  std::map<std::string, Bytes> seeds;
  int reads = 0;
  bool failWrite = false;
  std::optional<Bytes> readSigningSeed(const std::string& deviceId) override {
    ++reads;
    auto it = seeds.find(deviceId);
    return it == seeds.end() ? std::nullopt : std::optional<Bytes>(it->second);
  }
  void writeSigningSeed(const std::string& deviceId, ByteView seed) override {
    // Throws before the map is touched, so a refused write leaves no seed behind for the next
    // attempt to find.
    if (failWrite) throw std::runtime_error("keychain refused");
    seeds[deviceId] = Bytes(seed.begin(), seed.end());
  }
};

TEST(SodiumSyncSigning, LoadsMakesAndShares) {
  MemorySecrets secrets;
  // An empty device id is refused on construction, before the secrets are asked for anything.
  EXPECT_THROW(SodiumSyncSigning("", secrets, true), LibraryLocked);
  {
    // The last argument says whether a missing seed may be made. With false and no seed stored,
    // construction still succeeds and only signer() fails.
    SodiumSyncSigning headless("d1", secrets, false);
    EXPECT_THROW(headless.signer(), SigningUnavailable);
  }
  secrets.failWrite = true;
  SodiumSyncSigning signing("d1", secrets, true);
  EXPECT_THROW(signing.signer(), std::runtime_error);
  secrets.failWrite = false;
  auto signer = signing.signer();  // a failed load is forgotten
  EXPECT_EQ(secrets.seeds.size(), 1u);
  EXPECT_EQ(signing.signer(), signer);
  int reads = secrets.reads;
  signing.signer();
  // Once loaded, the signer is kept: a further call does not go back to the secrets.
  EXPECT_EQ(secrets.reads, reads);

  // The seed exists by now, so an instance that may not make one can load it, and the same seed
  // gives the same public key.
  SodiumSyncSigning again("d1", secrets, false);
  EXPECT_EQ(again.signer()->publicKey(), signer->publicKey());
  Bytes message = signedMessage("k", bytesOf("{}"));
  EXPECT_TRUE(again.verify(message, signer->sign(message), signer->publicKey()));
  EXPECT_FALSE(again.verify(message, Bytes(63, 0), signer->publicKey()));
  signing.dispose();
  // Disposing does not end the object's use: the next call answers a signer again.
  EXPECT_NE(signing.signer(), nullptr);
}

// Judging batches as the pull finds them.
struct Judging : ::testing::Test {
  TestSigner signer;
  // Declared after signer because its initialiser reads that member's key. The second value is the
  // sequence from which the device signs; here it is not set.
  SigningPin pin{signer.publicKey(), std::nullopt};

  Bytes body(const std::string& device, int64_t seq, int v) {
    std::string text = R"({"v":)" + std::to_string(v) + R"(,"deviceId":")" + device + R"(","seq":)" +
                       std::to_string(seq) + R"(,"createdMs":1,"ops":[]})";
    return bytesOf(text);
  }
  // Key, device and sequence are passed separately, so a test can make a signature that is good
  // for its key over a body that names something else.
  Bytes signedBatch(const std::string& key, const std::string& device, int64_t seq, int v = 2) {
    Bytes b = body(device, seq, v);
    return appendSignature(b, signer.sign(signedMessage(key, b)));
  }
};

TEST_F(Judging, SignedBatchUnderItsKeyIsAccepted) {
  auto judgement = judgeBatch("ops/d1/000000000003", signedBatch("ops/d1/000000000003", "d1", 3), pin);
  EXPECT_EQ(judgement.verdict, BatchVerdict::accept);
  ASSERT_TRUE(judgement.batch);
  EXPECT_EQ(judgement.batch->seq, 3);
}

TEST_F(Judging, RefusalsAndWaits) {
  const std::string key = "ops/d1/000000000003";
  TestSigner other;
  struct Case {
    const char* name;
    std::string objectKey;
    Bytes opened;
    std::optional<SigningPin> pin;
    BatchCheckOptions options;
    BatchVerdict verdict;
    const char* reason;
  };
  // Each row spoils one thing. "copied to another key" has a body that already names sequence 4,
  // so only the key inside the signed message gives it away. "swapped device" and "other sequence"
  // carry signatures valid for their object key, so the comparison of body and key must refuse
  // them. A signed batch without a pin waits, as the key may still arrive, while an unsigned one
  // is refused with or without a pin.
  std::vector<Case> cases{
      {"unsigned", key, body("d1", 3, 1), pin, {}, BatchVerdict::refuse, "unsigned batch"},
      {"unsigned without pin",
       key,
       body("d1", 3, 1),
       std::nullopt,
       {},
       BatchVerdict::refuse,
       "unsigned batch"},
      {"unknown key",
       key,
       signedBatch(key, "d1", 3),
       std::nullopt,
       {},
       BatchVerdict::wait,
       "device key not known"},
      {"wrong key",
       key,
       signedBatch(key, "d1", 3),
       SigningPin{other.publicKey(), std::nullopt},
       {},
       BatchVerdict::refuse,
       "signature does not verify"},
      {"copied to another key",
       "ops/d1/000000000004",
       signedBatch(key, "d1", 4),
       pin,
       {},
       BatchVerdict::refuse,
       "signature does not verify"},
      {"swapped device",
       "ops/d2/000000000003",
       signedBatch("ops/d2/000000000003", "d1", 3),
       pin,
       {},
       BatchVerdict::refuse,
       "batch names another device"},
      {"other sequence",
       key,
       signedBatch(key, "d1", 4),
       pin,
       {},
       BatchVerdict::refuse,
       "batch names another sequence"},
      {"signed as version 1",
       key,
       signedBatch(key, "d1", 3, 1),
       pin,
       {},
       BatchVerdict::refuse,
       "batch format does not match its signature"},
      {"past a revoked device's limit",
       key,
       signedBatch(key, "d1", 3),
       pin,
       {false, 2},
       BatchVerdict::refuse,
       "device revoked"},
      {"not an op key",
       "snapshots/x",
       signedBatch(key, "d1", 3),
       pin,
       {},
       BatchVerdict::refuse,
       "not an op key"},
  };
  for (const auto& c : cases) {
    auto judgement = judgeBatch(c.objectKey, c.opened, c.pin, c.options);
    EXPECT_EQ(judgement.verdict, c.verdict) << c.name;
    EXPECT_EQ(judgement.reason, c.reason) << c.name;
    // Neither a refusal nor a wait hands out the parsed batch, so a caller cannot apply one by
    // mistake.
    EXPECT_FALSE(judgement.batch) << c.name;
  }
  // The limit is inclusive: sequence 3 passes with a limit of 3, and was refused above with a
  // limit of 2.
  EXPECT_EQ(judgeBatch(key, signedBatch(key, "d1", 3), pin, {false, 3}).verdict, BatchVerdict::accept);
}

TEST_F(Judging, UnsignedHistoryOnlyBehindTheTestOption) {
  const std::string key = "ops/d1/000000000003";
  BatchCheckOptions testing{true, std::nullopt};
  EXPECT_EQ(judgeBatch(key, body("d1", 3, 1), std::nullopt, testing).verdict, BatchVerdict::accept);
  // Signing starts at 5, so sequence 3 is older history and may be unsigned. With a start of 3 the
  // same batch is refused, since the start itself must be signed.
  EXPECT_EQ(judgeBatch(key, body("d1", 3, 1), SigningPin{signer.publicKey(), 5}, testing).verdict,
            BatchVerdict::accept);
  EXPECT_EQ(judgeBatch(key, body("d1", 3, 1), SigningPin{signer.publicKey(), 3}, testing).verdict,
            BatchVerdict::refuse);
  // A pin without a start gives no unsigned history at all, even with the option on.
  EXPECT_EQ(judgeBatch(key, body("d1", 3, 1), pin, testing).verdict, BatchVerdict::refuse);
}

TEST_F(Judging, TruncatedSealOrBodyIsAFormatErrorOrRefusal) {
  const std::string key = "ops/d1/000000000003";
  Bytes whole = signedBatch(key, "d1", 3);
  // The cut takes the brace, the quote, both padding characters and one base64 character. No
  // signature is found any more, and what is left is broken JSON, which throws instead of giving a
  // verdict.
  Bytes cut(whole.begin(), whole.end() - 5);
  EXPECT_THROW(judgeBatch(key, cut, pin), storage::FormatError);
  Bytes tampered = whole;
  // Picks a digit different from the one there, so the byte surely changes. It falls inside the
  // name "deviceId", so the body stays valid JSON.
  tampered[10] = tampered[10] == '1' ? '2' : '1';
  auto judgement = judgeBatch(key, tampered, pin);
  EXPECT_NE(judgement.verdict, BatchVerdict::accept);
}

}  // namespace
}  // namespace ombrel::sync

/*
 * Exercises failure types, guarded keys, field readers, key wrapping, the key scratch and the
 * derivation parameters. Keys are mostly random, so the wrapping tests check sizes, round trips
 * and failure messages rather than fixed ciphertexts. EXPECT_CRYPTO_FAILURE pairs an expression
 * with the message expected of it. GuardedKey::liveCount covers more than one test's keys, so
 * tests compare it with a value taken earlier. The scratch tests keep a raw pointer past the
 * callback to look at the memory after the wipe.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/field_readers.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/kdf_params.h"
#include "core_crypto/src/key_scratch.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_crypto/tests/test_support.h"

namespace ombrel::crypto {
namespace {

// what() carries the prefix "CryptoFailure: " for the subclasses too, while message() gives the
// bare text that the other tests compare.
TEST(CryptoErrors, TextFormsAndFamily) {
  EXPECT_STREQ(CryptoFailure("chunk failed authentication").what(),
               "CryptoFailure: chunk failed authentication");
  EXPECT_STREQ(WrongPassphrase().what(), "CryptoFailure: passphrase does not unlock the key bundle");
  EXPECT_EQ(WrongPassphrase().message(), "passphrase does not unlock the key bundle");
  EXPECT_EQ(KdfMemoryUnavailable().message(), "not enough memory for the passphrase key derivation");
  EXPECT_STREQ(InvalidRecoveryKey("recovery key must have 24 words").what(),
               "CryptoFailure: recovery key must have 24 words");
  EXPECT_EQ(LibraryKeysDisposed().message(), "library keys disposed");
  // Subclasses are taken by a handler of the base; the state error is not a crypto failure.
  EXPECT_THROW(throw WrongPassphrase(), CryptoFailure);
  EXPECT_THROW(throw KdfMemoryUnavailable(), CryptoFailure);
  EXPECT_THROW(throw InvalidRecoveryKey("x"), CryptoFailure);
  // Handlers are tried in order, so an error derived from CryptoFailure would land in the first
  // one and set the flag. An error of neither type would leave the test body and fail it.
  bool caughtAsCrypto = false;
  try {
    throw LibraryKeysDisposed();
  } catch (const CryptoFailure&) {
    caughtAsCrypto = true;
  } catch (const std::logic_error&) {
  }
  EXPECT_FALSE(caughtAsCrypto);
}

// Covers the ways to make a key. Two random 32-byte keys agree by chance once in 2^256, so
// equality of a and b would mean that the bytes are not random.
TEST(GuardedKey, MadeRandomFromBytesAndAsCopy) {
  GuardedKey a = GuardedKey::random();
  GuardedKey b = GuardedKey::random();
  EXPECT_EQ(a.length(), 32u);
  EXPECT_FALSE(a.equals(b));
  GuardedKey c = a.copy();
  EXPECT_TRUE(c.equals(a));
  Bytes plain = {1, 2, 3};
  GuardedKey d = GuardedKey::fromBytes(plain);
  EXPECT_EQ(d.extractBytes(), plain);
  EXPECT_EQ(d.withBytes([](ByteView v) { return v.size(); }), 3u);
  // Lengths that differ are unequal at once.
  EXPECT_FALSE(d.equals(GuardedKey::fromBytes(Bytes{1, 2, 3, 4})));
  // A key of no bytes is a valid key, equal to another empty one.
  EXPECT_TRUE(GuardedKey::fromBytes(Bytes{}).equals(GuardedKey::fromBytes(Bytes{})));
}

TEST(GuardedKey, DisposeIsIdempotentAndMovesHandOwnership) {
  GuardedKey a = GuardedKey::random();
  GuardedKey moved = std::move(a);
  // After a move exactly one object owns the key, and the source has to report itself disposed.
  EXPECT_TRUE(a.isDisposed());  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(moved.isDisposed());
  moved.dispose();
  // The second call has to be harmless, since an owner may dispose a key that was already disposed
  // by hand.
  moved.dispose();
  EXPECT_TRUE(moved.isDisposed());
  // Reading a disposed key is a misuse of the object, so it raises a logic_error and not a failed
  // decryption.
  EXPECT_THROW(moved.extractBytes(), std::logic_error);
  // Assigning over a live key disposes the old one.
  GuardedKey b = GuardedKey::random();
  b = GuardedKey::fromBytes(Bytes{9});
  EXPECT_EQ(b.extractBytes(), Bytes{9});
}

TEST(GuardedKey, DisposingWaitsForAReaderOnAnotherThread) {
  GuardedKey key = GuardedKey::fromBytes(Bytes(32, 7));
  // The two flags fix the order: reading is set inside withBytes, so the main thread starts to
  // dispose only while the read is open, and the reader goes on only once disposing is set.
  std::atomic<bool> reading{false};
  std::atomic<bool> disposing{false};
  Bytes seen;
  std::thread reader([&] {
    key.withBytes([&](ByteView bytes) {
      reading = true;
      // The owner disposes meanwhile (as a lock or the app's exit does while a sync round seals).
      while (!disposing)
        std::this_thread::yield();
      // disposing is set just before dispose is called, so the pause gives dispose time to arrive
      // while the read is still open. Without the pause the copy could be finished before dispose
      // starts, and the test would show nothing.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      seen.assign(bytes.begin(), bytes.end());
      return 0;
    });
  });
  while (!reading)
    std::this_thread::yield();
  disposing = true;
  key.dispose();
  // seen is an ordinary buffer filled by the reader thread; joining first makes it valid to read
  // here.
  reader.join();
  EXPECT_EQ(seen, Bytes(32, 7)) << "the reader had the key to the end of its read";
  EXPECT_TRUE(key.isDisposed());
}

TEST(GuardedKey, MemoryOfADisposedKeyIsWipedBeforeAnotherKeyGetsIt) {
  // The usual key size, an empty key, and one larger than a 4096-byte page.
  for (size_t length : {size_t{32}, size_t{0}, size_t{5000}}) {
    std::vector<GuardedKey> disposed;
    // Several keys are alive together, so several separate pieces of memory are given back at once
    // and may be handed out again below.
    for (int i = 0; i < 3; ++i)
      disposed.push_back(GuardedKey::fromBytes(Bytes(length, 7)));
    disposed.clear();
    for (int i = 0; i < 3; ++i) {
      // The filler writes nothing, so the new key shows what its memory held before. The check
      // looks for the old value 7 instead of demanding zeros, which leaves open what the memory is
      // filled with.
      GuardedKey next = GuardedKey::filledBy(length, [](uint8_t*) {});
      EXPECT_EQ(next.length(), length);
      next.withBytes(
          [&](ByteView bytes) { EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 7), 0) << length; });
    }
  }
  // Taken as a starting value because keys outside this test may be alive; only the difference of
  // one counts.
  const int64_t live = GuardedKey::liveCount();
  {
    GuardedKey held = GuardedKey::random();
    EXPECT_EQ(GuardedKey::liveCount(), live + 1);
  }
  EXPECT_EQ(GuardedKey::liveCount(), live);
}

// Four threads open and close reads of one key at the same time, so the end of one read must not
// take the memory away from another that is still open.
TEST(GuardedKey, ReadersOnSeveralThreadsAtOnce) {
  GuardedKey key = GuardedKey::fromBytes(Bytes(32, 7));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // A read adds 1 only when the last key byte is intact, so 4 threads with 2000 reads each
        // have to reach 8000.
        good += key.withBytes([](ByteView v) { return v[31] == 7 ? 1 : 0; });
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(good.load(), 8000);
  // Nested reads of one key (a key compared with itself) stay readable.
  EXPECT_TRUE(key.equals(key));
}

TEST(ConstantTimeEquals, Cases) {
  EXPECT_TRUE(constantTimeEquals(Bytes{}, Bytes{}));
  // Both sides hold only zeros, so the length alone tells them apart.
  EXPECT_FALSE(constantTimeEquals(Bytes(31, 0), Bytes(32, 0)));
  EXPECT_TRUE(constantTimeEquals(Bytes{1, 2, 3}, Bytes{1, 2, 3}));
  // The difference sits in the last byte here and in the first byte on the next line, so a
  // comparison that skipped either end would be noticed.
  EXPECT_FALSE(constantTimeEquals(Bytes{1, 2, 3}, Bytes{1, 2, 4}));
  EXPECT_FALSE(constantTimeEquals(Bytes{0, 2, 3}, Bytes{1, 2, 3}));
}

TEST(FieldReaders, TypesAndMessages) {
  // f is a floating-point number although its value is whole, and big is 2^64 - 1, which does not
  // fit a signed 64-bit integer. Both have to be refused as integers.
  Json object =
      Json::parse(R"({"t":"x","i":5,"f":5.0,"o":{},"n":null,"big":18446744073709551615,"b":"Zm9v"})");
  EXPECT_EQ(requireText(object, "t"), "x");
  EXPECT_EQ(requireInteger(object, "i"), 5);
  EXPECT_TRUE(requireObject(object, "o").is_object());
  struct Case {
    const char* name;
    JsonFieldType type;
  };
  // An absent field, a null and a value of another type share one message, so callers cannot tell
  // them apart by it.
  const Case wrong[] = {{"f", JsonFieldType::integer},     {"n", JsonFieldType::text},
                        {"absent", JsonFieldType::object}, {"t", JsonFieldType::integer},
                        {"i", JsonFieldType::text},        {"o", JsonFieldType::text},
                        {"t", JsonFieldType::object},      {"big", JsonFieldType::integer}};
  for (const Case& c : wrong) {
    EXPECT_CRYPTO_FAILURE(requireField(object, c.name, c.type),
                          "field \"" + std::string(c.name) + "\" is missing or has the wrong type");
  }
  EXPECT_EQ(requireBase64(object, "b"), toBytes("foo"));
  // The value "x" is a single base64 character, which carries 6 bits and so cannot make a byte. It
  // passes as text and fails only in the decoding.
  EXPECT_CRYPTO_FAILURE(requireBase64(object, "t"), "field \"t\" is not valid base64");
  EXPECT_CRYPTO_FAILURE(requireBase64(object, "i"), "field \"i\" is missing or has the wrong type");
  // requireLength hands the bytes back when the length fits, so it can be used inside an
  // expression.
  EXPECT_EQ(requireLength(Bytes(3), 3, "x").size(), 3u);
  EXPECT_CRYPTO_FAILURE(requireLength(Bytes(3), 4, "kdfSalt"), "field \"kdfSalt\" has the wrong length");
}

TEST(FieldReaders, Base64FormsOfOtherWriters) {
  // Standard, URL-safe, URL-safe without padding, and percent-encoded, where %2B, %2F and %3D
  // stand for +, / and =. The characters +, / and 8 have the values 62, 63 and 60, that is 111110
  // 111111 111100; the first 16 bits are 0xfb 0xff.
  const char* forms[] = {"+/8=", "-_8=", "-_8", "%2B%2F8%3D"};
  for (const char* form : forms) {
    Json object = {{"k", form}};
    EXPECT_EQ(requireBase64(object, "k"), (Bytes{0xfb, 0xff})) << form;
  }
  // In order: a lone character, data after the padding, a character outside the alphabet, and
  // padding at the front. Leniency about the alphabet and missing padding does not extend to
  // these.
  for (const char* bad : {"Z", "Zg=a", "Zm*v", "=Zg="}) {
    Json object = {{"k", bad}};
    EXPECT_CRYPTO_FAILURE(requireBase64(object, "k"), "field \"k\" is not valid base64");
  }
}

TEST(WrappedKey, WrapAndUnwrap) {
  GuardedKey kek = GuardedKey::random();
  GuardedKey key = GuardedKey::random();
  Wrapped first = wrapKey(key, kek);
  Wrapped second = wrapKey(key, kek);
  EXPECT_EQ(first.n.size(), 24u);
  // 48 is the 16-byte tag plus the 32 key bytes.
  EXPECT_EQ(first.c.size(), 48u);
  // Wrapping the same key twice has to give another nonce and so another ciphertext; equal values
  // would mean a reused nonce.
  EXPECT_NE(first.n, second.n);
  EXPECT_NE(first.c, second.c);
  EXPECT_TRUE(unwrapKey(first, kek).equals(key));
  EXPECT_TRUE(unwrapKey(second, kek).equals(key));
  // Wrapping and unwrapping only borrow both keys, which stay usable by their owner.
  EXPECT_FALSE(kek.isDisposed());
  EXPECT_FALSE(key.isDisposed());
  // JSON round trip, keys in order.
  Json json = first.toJson();
  // The exact text matters: it is the form that fromText reads without the JSON parser.
  EXPECT_EQ(compactJson(json),
            "{\"n\":\"" + base64Encode(first.n) + "\",\"c\":\"" + base64Encode(first.c) + "\"}");
  EXPECT_EQ(Wrapped::fromJson(json), first);
}

TEST(WrappedKey, EmptyKeyFromATagOnlyCiphertext) {
  GuardedKey kek = GuardedKey::random();
  Wrapped wrapped = wrapKey(GuardedKey::fromBytes(Bytes{}), kek);
  // An empty key leaves just the tag, the shortest ciphertext that can be unwrapped. unwrapKey
  // still gives libsodium a valid output pointer, as its buffer has one spare byte.
  ASSERT_EQ(wrapped.c.size(), 16u);
  EXPECT_EQ(unwrapKey(wrapped, kek).length(), 0u);
}

TEST(WrappedKey, Failures) {
  GuardedKey kek = GuardedKey::random();
  Wrapped good = wrapKey(GuardedKey::random(), kek);
  struct Case {
    size_t n;
    size_t c;
  };
  // A nonce one byte short, a nonce one byte long, and a ciphertext one byte shorter than the tag.
  // The contents do not matter, since the sizes are checked before decrypting.
  for (Case c : {Case{23, 48}, Case{25, 48}, Case{24, 15}}) {
    Wrapped bad{Bytes(c.n), Bytes(c.c)};
    EXPECT_CRYPTO_FAILURE(unwrapKey(bad, kek), "wrapped key is malformed");
  }
  // A wrong key of the right length fails only at the tag, while a key of 31 bytes is refused
  // before libsodium is called; the messages differ accordingly.
  EXPECT_CRYPTO_FAILURE(unwrapKey(good, GuardedKey::random()), "key unwrap failed");
  EXPECT_CRYPTO_FAILURE(unwrapKey(good, GuardedKey::random(31)), "key unwrap received a malformed key");
  EXPECT_CRYPTO_FAILURE(wrapKey(GuardedKey::random(), GuardedKey::random(16)),
                        "key wrap received a malformed key");
  Wrapped altered = good;
  // Index 20 lies behind the 16-byte tag, in the encrypted key bytes. One flipped bit there has to
  // fail authentication instead of giving a slightly different key.
  altered.c[20] ^= 1;
  EXPECT_CRYPTO_FAILURE(unwrapKey(altered, kek), "key unwrap failed");
}

// The compact form is read directly; every other text reads as the full JSON reader reads it.
TEST(WrappedKey, FromTextAcceptsAndRefusesAsTheJsonReader) {
  Bytes n(24);
  // The values run from 0 to 23 * 11 = 253, so all of them fit a byte and no two are equal.
  for (size_t i = 0; i < n.size(); ++i)
    n[i] = static_cast<uint8_t>(i * 11);
  const Wrapped good{n, Bytes(47, 0xfb)};  // "+/v7…+w==": both signs and padding
  const std::string N = base64Encode(good.n);
  const std::string C = base64Encode(good.c);
  // Other spellings of C that only the JSON path can read: the URL-safe letters here, and below
  // the optional JSON escape of a slash.
  std::string urlSafe = C;
  std::replace(urlSafe.begin(), urlSafe.end(), '+', '-');
  std::replace(urlSafe.begin(), urlSafe.end(), '/', '_');
  std::string escaped;
  for (char ch : C)
    escaped += ch == '/' ? std::string("\\/") : std::string(1, ch);
  // "+w" is 111110 110000: the first 8 bits are 0xfb and the last 4 are spare. "+x" differs only
  // in the spare bits, so both spellings have to give this byte.
  const Wrapped oneByte{n, Bytes{0xfb}};
  struct Case {
    std::string text;
    std::optional<Wrapped> wrapped;  // nothing and no failure: not a JSON object
    std::string failure;
  };
  // Rows with a value come first: the compact form itself, then variations in spacing, field
  // order, extra fields, a trailing newline, escapes, letters and padding. Rows with neither value
  // nor failure are not JSON objects, and rows with a failure are objects with a missing or bad
  // field. A new row has to fit one of these three groups, because the loop below picks its checks
  // by them.
  const std::vector<Case> cases = {
      {compactJson(good.toJson()), good, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"" + C + "\"}", good, ""},
      {"{ \"n\": \"" + N + "\", \"c\": \"" + C + "\" }", good, ""},
      {"{\"c\":\"" + C + "\",\"n\":\"" + N + "\"}", good, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"" + C + "\",\"v\":1}", good, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"" + C + "\"}\n", good, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"" + escaped + "\"}", good, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"" + urlSafe + "\"}", good, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"" + C.substr(0, C.size() - 1) + "\"}", good, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"+w==\"}", oneByte, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"+x==\"}", oneByte, ""},  // stray low bits, as the strict reader allows
      {"{\"n\":\"\",\"c\":\"\"}", Wrapped{}, ""},
      {"", std::nullopt, ""},
      {"[]", std::nullopt, ""},
      {"\"" + N + "\"", std::nullopt, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"" + C + "\"", std::nullopt, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"" + C + "\"}}", std::nullopt, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"" + C + "\"\"}", std::nullopt, ""},
      {"{\"n\":\"" + N + "\",\"c\":\"\xff\"}", std::nullopt, ""},
      {"{\"c\":\"" + C + "\"}", std::nullopt, "field \"n\" is missing or has the wrong type"},
      {"{\"n\":\"" + N + "\"}", std::nullopt, "field \"c\" is missing or has the wrong type"},
      {"{\"n\":1,\"c\":\"" + C + "\"}", std::nullopt, "field \"n\" is missing or has the wrong type"},
      {"{\"n\":\"A===\",\"c\":\"" + C + "\"}", std::nullopt, "field \"n\" is not valid base64"},
      {"{\"n\":\"" + N + "\",\"c\":\"A\"}", std::nullopt, "field \"c\" is not valid base64"},
      {"{\"n\":\"" + N + "\",\"c\":\"AB=C\"}", std::nullopt, "field \"c\" is not valid base64"},
      {"{\"n\":\"" + N + "\",\"c\":\"" + C + "AAAA\"}", std::nullopt, "field \"c\" is not valid base64"},
      {"{\"n\":\"" + N + "\",\"c\":\"AAAA AAAA\"}", std::nullopt, "field \"c\" is not valid base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.failure.empty()) {
      EXPECT_CRYPTO_FAILURE(Wrapped::fromText(c.text), c.failure);
      auto json = parseJson(c.text);
      // A field failure presupposes a JSON object. ASSERT_TRUE ends the test here, before an empty
      // optional would be dereferenced on the next line.
      ASSERT_TRUE(json && json->is_object());
      EXPECT_CRYPTO_FAILURE(Wrapped::fromJson(*json), c.failure);
      continue;
    }
    EXPECT_EQ(Wrapped::fromText(c.text), c.wrapped);
    auto json = parseJson(c.text);
    // Rows with a failure have already left the loop body, so here the text is an object exactly
    // when a value is expected.
    EXPECT_EQ(json && json->is_object(), c.wrapped.has_value());
    if (c.wrapped) {
      EXPECT_EQ(Wrapped::fromJson(*json), *c.wrapped);
    }
  }
}

// One scratch serves several unwraps in a row, so the wipe after one use must not spoil the next.
TEST(KeyScratch, UnwrapsLikeUnwrapKeyAndWipesAfterEachUse) {
  GuardedKey kek = GuardedKey::random();
  GuardedKey key = GuardedKey::random();
  Wrapped wrapped = wrapKey(key, kek);
  // The blob is sealed with the guarded key and opened below with the raw bytes in the scratch,
  // which succeeds only if the unwrapped key is the same.
  Bytes blob = sealBlob(toBytes("meta"), key, "files/f/meta");
  KeyScratch scratch;
  const uint8_t* where = nullptr;
  for (int round = 0; round < 3; ++round) {
    Bytes plain = scratch.withUnwrapped(wrapped, kek, [&](ByteView bytes) {
      EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), key.extractBytes());
      where = bytes.data();
      return openBlob(blob, bytes, "files/f/meta");
    });
    EXPECT_EQ(plain, toBytes("meta"));
    EXPECT_EQ(Bytes(where, where + 32), Bytes(32, 0));  // the scratch stays readable, and wiped
  }
  // A use that throws leaves the key wiped too.
  EXPECT_CRYPTO_FAILURE(
      scratch.withUnwrapped(wrapped, kek, [&](ByteView bytes) { return openBlob(blob, bytes, "other"); }),
      "sealed blob failed authentication");
  // The context "other" is not the one the blob was sealed with, so openBlob threw inside the
  // callback, when the scratch already held the key.
  EXPECT_EQ(Bytes(where, where + 32), Bytes(32, 0));
  // The failures of unwrapKey, and keys longer than the scratch.
  auto never = [](ByteView) { return 0; };
  EXPECT_CRYPTO_FAILURE(scratch.withUnwrapped(Wrapped{Bytes(23), Bytes(48)}, kek, never),
                        "wrapped key is malformed");
  EXPECT_CRYPTO_FAILURE(scratch.withUnwrapped(wrapped, GuardedKey::random(), never), "key unwrap failed");
  EXPECT_CRYPTO_FAILURE(scratch.withUnwrapped(wrapped, GuardedKey::random(31), never),
                        "key unwrap received a malformed key");
  // The limit is inclusive: kCapacity + 1 bytes are refused, and kCapacity bytes still fit.
  Wrapped longer = wrapKey(GuardedKey::random(KeyScratch::kCapacity + 1), kek);
  EXPECT_CRYPTO_FAILURE(scratch.withUnwrapped(longer, kek, never), "wrapped key is too long");
  Wrapped longest = wrapKey(GuardedKey::random(KeyScratch::kCapacity), kek);
  EXPECT_EQ(scratch.withUnwrapped(longest, kek, [](ByteView bytes) { return bytes.size(); }),
            KeyScratch::kCapacity);
}

TEST(KeyScratch, RewrapsUnderAnotherKeyWithAFreshNonceAndLeavesNoKeyBehind) {
  GuardedKey from = GuardedKey::random();
  GuardedKey to = GuardedKey::random();
  GuardedKey key = GuardedKey::random();
  const Wrapped wrapped = wrapKey(key, from);
  KeyScratch scratch;
  const uint8_t* where = nullptr;
  // This use only records where the scratch keeps its bytes, so the wipe after each rewrap can be
  // checked.
  scratch.withUnwrapped(wrapped, from, [&](ByteView bytes) { return where = bytes.data(); });
  const int64_t live = GuardedKey::liveCount();
  const Wrapped once = scratch.rewrap(wrapped, from, to);
  const Wrapped twice = scratch.rewrap(wrapped, from, to);
  // An equal count shows that rewrap leaves no guarded key alive; it does not show whether one
  // existed in between.
  EXPECT_EQ(GuardedKey::liveCount(), live);
  EXPECT_EQ(Bytes(where, where + 32), Bytes(32, 0));
  EXPECT_NE(once.n, twice.n);
  for (const Wrapped& each : {once, twice})
    EXPECT_EQ(unwrapKey(each, to).extractBytes(), key.extractBytes());
  // wrapKeyBytes takes bytes from any buffer, and its result has to unwrap like that of wrapKey.
  EXPECT_EQ(unwrapKey(wrapKeyBytes(key.extractBytes(), to), to).extractBytes(), key.extractBytes());
  // The failures of unwrapKey, then of wrapKey, and the scratch wiped after each.
  EXPECT_CRYPTO_FAILURE(scratch.rewrap(wrapped, to, to), "key unwrap failed");
  EXPECT_CRYPTO_FAILURE(scratch.rewrap(wrapped, from, GuardedKey::random(16)),
                        "key wrap received a malformed key");
  EXPECT_EQ(Bytes(where, where + 32), Bytes(32, 0));
}

TEST(WrappedKey, FromJsonMessages) {
  EXPECT_CRYPTO_FAILURE(Wrapped::fromJson(Json{{"n", 5}, {"c", "AAAA"}}),
                        "field \"n\" is missing or has the wrong type");
  EXPECT_CRYPTO_FAILURE(Wrapped::fromJson(Json{{"n", "!!"}, {"c", "AAAA"}}),
                        "field \"n\" is not valid base64");
  EXPECT_CRYPTO_FAILURE(Wrapped::fromJson(Json{{"n", "AAAA"}}),
                        "field \"c\" is missing or has the wrong type");
  // Other keys are ignored and no lengths are checked.
  Wrapped w = Wrapped::fromJson(Json{{"x", 1}, {"c", "AAAA"}, {"n", "AA"}});
  // "AA" holds 12 bits, one byte and 4 spare bits, and "AAAA" holds three bytes. Both are far too
  // short for a real wrapped key, which unwrapKey would refuse as malformed.
  EXPECT_EQ(w.n.size(), 1u);
  EXPECT_EQ(w.c.size(), 3u);
}

TEST(KdfParamsTest, RangesAndForms) {
  auto json = [](int64_t ops, int64_t mem) {
    return Json{{"alg", "argon2id13"}, {"opsLimit", ops}, {"memLimit", mem}};
  };
  // Each pair breaks a single bound by one step: opsLimit may be 1 to 16, and memLimit 8192 to
  // 1073741824 bytes. The two reads after the loop sit exactly on these bounds.
  for (auto [ops, mem] : {std::pair<int64_t, int64_t>{0, 8192}, {17, 8192}, {1, 8191}, {1, 1073741825}}) {
    EXPECT_CRYPTO_FAILURE(KdfParams::fromJson(json(ops, mem)), "key derivation parameters out of range");
  }
  EXPECT_EQ(KdfParams::fromJson(json(16, 1073741824)), (KdfParams{"argon2id13", 16, 1073741824}));
  EXPECT_EQ(KdfParams::fromJson(json(1, 8192)), (KdfParams{"argon2id13", 1, 8192}));
  // Any algorithm text is read; derivation refuses it later.
  Json other = json(3, 8192);
  other["alg"] = "scrypt";
  KdfParams scrypt = KdfParams::fromJson(other);
  EXPECT_EQ(scrypt.alg, "scrypt");
  EXPECT_CRYPTO_FAILURE(checkKdfAlgorithm(scrypt), "unsupported key derivation algorithm");
  EXPECT_NO_THROW(checkKdfAlgorithm(primaryKdfParams()));
  // 3.0 is a whole number but a floating-point JSON value, so it is refused by type before the
  // range matters.
  EXPECT_CRYPTO_FAILURE(
      KdfParams::fromJson(Json{{"alg", "argon2id13"}, {"opsLimit", 3.0}, {"memLimit", 8192}}),
      "field \"opsLimit\" is missing or has the wrong type");
  EXPECT_CRYPTO_FAILURE(KdfParams::fromJson(Json{{"opsLimit", 3}, {"memLimit", 8192}}),
                        "field \"alg\" is missing or has the wrong type");

  EXPECT_EQ(compactJson(primaryKdfParams().toJson()),
            R"({"alg":"argon2id13","opsLimit":3,"memLimit":268435456})");
  EXPECT_EQ(primaryKdfParams().toString(), "KdfParams(argon2id13, ops 3, mem 256 MiB)");
  // The text shows whole mebibytes rounded down: 268435456 / 1048576 is 256, while 100000 /
  // 1048576 is below one and shows as 0.
  EXPECT_EQ((KdfParams{"argon2id13", 1, 100000}).toString(), "KdfParams(argon2id13, ops 1, mem 0 MiB)");
  // The low-memory form uses 64 MiB, a quarter of the primary 256 MiB, with 4 operations instead
  // of 3.
  EXPECT_EQ(lowMemoryKdfParams(), (KdfParams{"argon2id13", 4, 67108864}));
  EXPECT_NE(primaryKdfParams(), lowMemoryKdfParams());
}

}  // namespace
}  // namespace ombrel::crypto

/*
 * Turns batches of ops into signed, sealed bytes stored under a key, and judges such bytes when
 * they are read back. For writing, signAndSealBatches signs each body together with its object
 * key, splices the signature into the JSON text and seals the result. For reading, judgeBatch
 * takes opened bytes, cuts the signature out again to recover the signed body, parses it and
 * compares it with the key it was found under before it checks the signature. Signatures cover
 * exact bytes, not JSON values, so both directions must agree on the layout of the suffix and of
 * the signed message. SodiumSyncSigning supplies the device's signer, loading or creating its key
 * on first use.
 */
#include "core_sync/src/oplog/op_batch.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core_base/src/base64.h"
#include "core_base/src/json_depth.h"
#include "core_base/src/log.h"
#include "core_base/src/utf16.h"
#include "core_crypto/src/sodium.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/oplog/library_locked.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

namespace ombrel::sync {
namespace {

// Sets this system's signatures apart from any other use of a device key; never changes.
constexpr std::string_view kSignatureDomain = "ombrel-sig/1\n";
static_assert(kSignatureDomain.size() == 13);

// Matched byte for byte when the signature is taken off, so a space or another member order here
// would make signed batches read as unsigned.
constexpr std::string_view kSigOpen = ",\"sig\":\"";
constexpr std::string_view kSigClose = "\"}";
constexpr size_t kSignatureBytes = 64;
constexpr size_t kSignatureText = 88;
// 8 + 88 + 2 = 98 bytes; 88 is the padded base64 length of 64 bytes (22 groups of 4). The fixed
// length lets a reader find the signature by counting back from the end.
constexpr size_t kSuffixBytes = kSigOpen.size() + kSignatureText + kSigClose.size();

// Compares `text` with the bytes starting at `at`; the caller must ensure at + text.size() stays
// within `bytes`, as nothing here checks it.
bool endsWith(ByteView bytes, size_t at, std::string_view text) {
  return std::equal(text.begin(), text.end(), bytes.begin() + at,
                    [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

// Returns the position after the copied bytes, so calls can be chained. An empty source may have a
// null pointer, which memcpy must not be given even for size 0.
uint8_t* copyInto(uint8_t* at, const void* from, size_t size) {
  if (size > 0) std::memcpy(at, from, size);
  return at + size;
}

class Signer final : public DeviceSigner {
 public:
  explicit Signer(crypto::DeviceSigningKey key) : key_(std::move(key)) {}
  Bytes sign(ByteView message) const override { return key_.sign(message); }
  const Bytes& publicKey() const override { return key_.publicKey(); }
  void whileReadable(const std::function<void()>& work) const override {
    crypto::GuardedKey::ReadScope readable(key_.secretKey());
    work();
  }

 private:
  crypto::DeviceSigningKey key_;
};

}  // namespace

// The returned view points into `bytes` and lasts only as long as they do. The size limit comes
// first, so oversized input is refused before any scan of its text.
std::string_view checkedBucketJsonText(ByteView bytes, size_t maxBytes, int maxDepth) {
  if (bytes.size() > maxBytes) throw storage::FormatError("json too large");
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!isValidUtf8(text)) throw storage::FormatError("malformed utf-8");
  // The parser would follow any nesting; count it first, outside strings.
  if (jsonNestsDeeperThan(text, maxDepth)) throw storage::FormatError("json nested too deeply");
  if (text.find('\0') != std::string_view::npos) throw storage::FormatError("malformed json");
  return text;
}

Json parseBucketJson(ByteView bytes, size_t maxBytes, int maxDepth) {
  auto json = parseJson(checkedBucketJsonText(bytes, maxBytes, maxDepth));
  if (!json) throw storage::FormatError("malformed json");
  return std::move(*json);
}

Json OpBatch::toJson() const {
  Json out = Json::object();
  out["v"] = v;
  out["deviceId"] = deviceId;
  out["seq"] = seq;
  out["createdMs"] = createdMs;
  Json list = Json::array();
  for (const auto& op : ops)
    list.push_back(op->toJson());
  out["ops"] = std::move(list);
  return out;
}

std::string OpBatch::key() const {
  return opBatchKey(deviceId, seq);
}

OpBatch OpBatch::parse(ByteView bytes) {
  Json json = parseBucketJson(bytes);
  if (!json.is_object()) throw storage::FormatError("batch");
  auto ops = json.find("ops");
  if (ops == json.end() || !ops->is_array()) throw storage::FormatError("batch without ops");
  OpBatch batch;
  detail::readMember(json, "v", batch.v);
  detail::readMember(json, "deviceId", batch.deviceId);
  detail::readMember(json, "seq", batch.seq);
  detail::readMember(json, "createdMs", batch.createdMs);
  batch.ops.reserve(ops->size());
  // Elements that are not objects are skipped, so the batch can hold fewer ops than the array; a
  // malformed op throws out of decode and fails the whole batch.
  for (const auto& element : *ops)
    if (element.is_object()) batch.ops.push_back(OpCodec::decode(element));
  return batch;
}

OpBatch OpBatch::forPush(std::string deviceId, int64_t seq, int64_t createdMs, std::vector<OpPtr> ops) {
  if (seq < 0 || seq > kMaxBatchSeq) throw std::out_of_range("batch sequence outside the op key's width");
  OpBatch batch;
  batch.deviceId = std::move(deviceId);
  batch.seq = seq;
  batch.createdMs = createdMs;
  batch.ops = std::move(ops);
  return batch;
}

// Zero padding makes keys of one device sort as text in sequence order: 42 gives
// "ops/<device>/000000000042". A sequence of more than 12 digits would give a key that parseOpKey
// refuses, hence the range check in forPush.
std::string opBatchKey(const std::string& deviceId, int64_t seq) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%012lld", static_cast<long long>(seq));
  return "ops/" + deviceId + "/" + digits;
}

std::optional<std::pair<std::string, int64_t>> parseOpKey(std::string_view key) {
  if (key.substr(0, 4) != "ops/") return std::nullopt;
  auto slash = key.rfind('/');
  // A slash before index 4 is the one in "ops/" itself, meaning there is no device part. Exactly
  // 12 digits also keep the sum below from overflowing an int64_t.
  if (slash < 4 || key.size() - slash - 1 != 12) return std::nullopt;
  std::string_view device = key.substr(4, slash - 4);
  if (device.empty() || device.find('/') != std::string_view::npos) return std::nullopt;
  int64_t seq = 0;
  for (char c : key.substr(slash + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    seq = seq * 10 + (c - '0');
  }
  return std::make_pair(std::string(device), seq);
}

// Layout: domain, context, newline, body. With the object key as context, a batch copied to
// another key no longer verifies. Signer and verifier both build the message here, so changing it
// invalidates existing signatures.
Bytes signedMessage(std::string_view context, ByteView body) {
  // Filled by offset: GCC's overflow check misreads chained inserts of text into bytes at -O3.
  Bytes message(kSignatureDomain.size() + context.size() + 1 + body.size());
  uint8_t* at = message.data();
  at = copyInto(at, kSignatureDomain.data(), kSignatureDomain.size());
  at = copyInto(at, context.data(), context.size());
  *at++ = '\n';
  copyInto(at, body.data(), body.size());
  return message;
}

// The closing brace gives way to the suffix, which brings its own: the 7 bytes {"v":2} become 6 +
// 98 = 104.
Bytes appendSignature(ByteView body, ByteView signature) {
  // An empty object is refused because the suffix starts with a comma, which needs a member before
  // it.
  if (body.size() < 3 || body.back() != '}') throw std::invalid_argument("body: not a JSON object");
  if (signature.size() != kSignatureBytes) throw std::invalid_argument("signature: not 64 bytes");
  std::string text = base64Encode(signature);
  Bytes out(body.size() - 1 + kSuffixBytes);
  uint8_t* at = copyInto(out.data(), body.data(), body.size() - 1);
  at = copyInto(at, kSigOpen.data(), kSigOpen.size());
  at = copyInto(at, text.data(), text.size());
  copyInto(at, kSigClose.data(), kSigClose.size());
  return out;
}

namespace {

// Where the signature member of signed bytes starts, and the signature it carries.
std::optional<std::pair<size_t, Bytes>> signatureIn(ByteView bytes) {
  size_t length = bytes.size();
  // The shortest body, 3 bytes, signs to 2 + 98 = 100. The check also keeps the subtraction below
  // from wrapping around.
  if (length < 100) return std::nullopt;
  size_t suffix = length - kSuffixBytes;
  if (!endsWith(bytes, length - kSigClose.size(), kSigClose) || !endsWith(bytes, suffix, kSigOpen))
    return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()) + suffix + kSigOpen.size(),
                        kSignatureText);
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
  // 88 characters also decode to 65 or 66 bytes; only exactly 64 is a signature.
  auto signature = base64Decode(text);
  if (!signature || signature->size() != kSignatureBytes) return std::nullopt;
  return std::make_pair(suffix, std::move(*signature));
}

}  // namespace

// Rebuilds the body as it was signed: of 104 bytes the first 6 are kept and the brace is put back,
// giving the original 7. Empty when the bytes do not end in a well-formed signature; nothing is
// verified here.
std::optional<DetachedSignature> detachSignature(ByteView bytes) {
  auto found = signatureIn(bytes);
  if (!found) return std::nullopt;
  const size_t suffix = found->first;
  DetachedSignature out;
  out.body.resize(suffix + 1);
  copyInto(out.body.data(), bytes.data(), suffix);
  out.body[suffix] = '}';
  out.signature = std::move(found->second);
  return out;
}

// Does the same in place for the object that starts at `from` and runs to the end of `bytes`. What
// precedes `from` is untouched, and without a signature `bytes` stays as it was.
std::optional<Bytes> detachSignatureAt(Bytes& bytes, size_t from) {
  if (from > bytes.size()) return std::nullopt;
  auto found = signatureIn(ByteView(bytes).subspan(from));
  if (!found) return std::nullopt;
  const size_t end = from + found->first;
  bytes.resize(end + 1);
  bytes[end] = '}';
  return std::move(found->second);
}

// Serialises once and signs that very text, so the bytes returned are the bytes signed.
Bytes signOpLine(const Json& map, std::string_view context, const DeviceSigner& signer) {
  std::string text = compactJson(map);
  ByteView body(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return appendSignature(body, signer.sign(signedMessage(context, body)));
}

// Results are in the order of `batches`; an exception from any of them discards them all. Each key
// serves twice, as signing context and for sealing, so the batch must be stored under exactly that
// key.
std::vector<Bytes> signAndSealBatches(const std::vector<BatchBody>& batches, const DeviceSigner& signer,
                                      const SodiumSyncCrypto& crypto) {
  std::vector<Bytes> sealed;
  sealed.reserve(batches.size());
  // Both keys are made readable once around the whole loop, not once per batch.
  signer.whileReadable([&] {
    crypto.whileOpLogKeyReadable([&] {
      for (const auto& batch : batches) {
        Bytes signature = signer.sign(signedMessage(batch.key, batch.body));
        sealed.push_back(crypto.sealOpLog(appendSignature(batch.body, signature), batch.key));
      }
    });
  });
  return sealed;
}

bool verifyDetached(ByteView message, ByteView signature, ByteView publicKey) {
  // libsodium takes these two as bare pointers and reads fixed lengths, so a shorter buffer would
  // be read past its end.
  if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  crypto::ensureSodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), publicKey.data()) == 0;
}

SodiumSyncSigning::SodiumSyncSigning(std::string deviceId, DeviceSecrets& secrets, bool mayCreateKey)
    : deviceId_(std::move(deviceId)), secrets_(secrets), mayCreateKey_(mayCreateKey) {
  if (deviceId_.empty()) throw LibraryLocked();
}

SodiumSyncSigning::~SodiumSyncSigning() {
  dispose();
}

// The lock is held through load(), so concurrent first callers share one key instead of each
// generating their own. If load() throws, signer_ stays empty and the next call tries again.
std::shared_ptr<const DeviceSigner> SodiumSyncSigning::signer() {
  std::lock_guard lock(mutex_);
  if (!signer_) signer_ = load();
  return signer_;
}

std::shared_ptr<const DeviceSigner> SodiumSyncSigning::load() {
  auto seed = secrets_.readSigningSeed(deviceId_);
  if (seed) {
    auto key = crypto::DeviceSigningKey::fromSeed(*seed);
    sodium_memzero(seed->data(), seed->size());
    return std::make_shared<Signer>(std::move(key));
  }
  if (!mayCreateKey_) throw SigningUnavailable();
  auto key = crypto::DeviceSigningKey::generate();
  Bytes copy = key.seedBytes();
  try {
    // The seed is stored before the signer is handed out: if storing fails, no signature exists
    // from a key that would be lost. The copy is wiped on either path.
    secrets_.writeSigningSeed(deviceId_, copy);
  } catch (...) {
    sodium_memzero(copy.data(), copy.size());
    throw;
  }
  sodium_memzero(copy.data(), copy.size());
  logMessage(LogLevel::info, "sync", "made this device's signing key");
  return std::make_shared<Signer>(std::move(key));
}

// An exception counts as a failed verification, so callers need only handle the bool.
bool SodiumSyncSigning::verify(ByteView message, ByteView signature, ByteView publicKey) const {
  try {
    return verifyDetached(message, signature, publicKey);
  } catch (...) {
    return false;
  }
}

// Drops only this object's reference: a signer already handed out lives until its last holder lets
// go, and a later signer() call loads the key again.
void SodiumSyncSigning::dispose() {
  std::lock_guard lock(mutex_);
  signer_.reset();
}

// Unreadable JSON or a malformed op throws FormatError instead of giving a verdict. Only an accept
// carries the batch; refuse and wait carry a reason.
BatchJudgement judgeBatch(std::string_view objectKey, ByteView opened, const std::optional<SigningPin>& pin,
                          const BatchCheckOptions& options) {
  auto refuse = [](std::string reason) {
    return BatchJudgement{BatchVerdict::refuse, std::nullopt, std::move(reason)};
  };
  auto where = parseOpKey(objectKey);
  if (!where) return refuse("not an op key");
  auto detached = detachSignature(opened);
  OpBatch batch = OpBatch::parse(detached ? ByteView(detached->body) : opened);
  // The key is where the reader found the batch; the body only claims.
  if (batch.deviceId != where->first) return refuse("batch names another device");
  if (batch.seq != where->second) return refuse("batch names another sequence");
  // Signed batches are format 2 and unsigned ones format 1, so stripping the signature from a
  // format 2 batch does not turn it into a valid unsigned one.
  if (batch.v != (detached ? 2 : 1)) return refuse("batch format does not match its signature");
  // The limit is inclusive: with a limit of 5, sequence 5 goes on to the checks below and 6 is
  // refused.
  if (options.trustedLimit && batch.seq > *options.trustedLimit) return refuse("device revoked");
  if (!detached) {
    // With signedFromSeq 10, an unsigned batch 9 counts as before signing and 10 does not. A pin
    // without signedFromSeq rules out unsigned batches altogether.
    bool beforeSigning = !pin || (pin->signedFromSeq && batch.seq < *pin->signedFromSeq);
    if (options.acceptUnsignedForTests && beforeSigning)
      return BatchJudgement{BatchVerdict::accept, std::move(batch), {}};
    return refuse("unsigned batch");
  }
  // Without a pin the signature can be neither confirmed nor rejected, so the answer is wait, and
  // the batch can be judged again once the key is known.
  if (!pin) return BatchJudgement{BatchVerdict::wait, std::nullopt, "device key not known"};
  if (!verifyDetached(signedMessage(objectKey, detached->body), detached->signature, pin->key))
    return refuse("signature does not verify");
  return BatchJudgement{BatchVerdict::accept, std::move(batch), {}};
}

}  // namespace ombrel::sync

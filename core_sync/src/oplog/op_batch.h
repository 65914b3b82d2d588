#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_sync/src/oplog/op.h"

namespace ombrel::sync {

// JSON read from the bucket (batches, records, manifests) is bounded before it is parsed.
inline constexpr size_t kMaxBucketJsonBytes = 64u << 20;
inline constexpr int kMaxBucketJsonDepth = 64;
// Parses UTF-8 JSON of at most `maxBytes` bytes and `maxDepth` nested arrays and objects; throws
// storage::FormatError ("json too large", "json nested too deeply", "malformed utf-8", "malformed json").
Json parseBucketJson(ByteView bytes, size_t maxBytes = kMaxBucketJsonBytes,
                     int maxDepth = kMaxBucketJsonDepth);
// The bounds of parseBucketJson checked before any parser sees the text, which is answered as text; for
// readers that scan it themselves. A NUL byte, which no JSON text holds raw, is "malformed json".
std::string_view checkedBucketJsonText(ByteView bytes, size_t maxBytes = kMaxBucketJsonBytes,
                                       int maxDepth = kMaxBucketJsonDepth);

// Sequence numbers must fit the op key's 12 digits so the key parses back to the same number.
inline constexpr int64_t kMaxBatchSeq = 999'999'999'999;

// One numbered batch of a device's ops.
struct OpBatch {
  int64_t v = 1;  // 1 unsigned, 2 signed body
  std::string deviceId;
  int64_t seq = 0;
  int64_t createdMs = 0;
  std::vector<OpPtr> ops;

  Json toJson() const;
  std::string key() const;
  // Throws storage::FormatError ("batch", "batch without ops", the op errors, the JSON limits).
  static OpBatch parse(ByteView bytes);
  // A batch this device is about to push; refuses a sequence outside the op key's width.
  static OpBatch forPush(std::string deviceId, int64_t seq, int64_t createdMs, std::vector<OpPtr> ops);
};

// "ops/<device>/<seq, 12 digits>"; a longer sequence is written in full.
std::string opBatchKey(const std::string& deviceId, int64_t seq);
// The device and sequence of an op key as the pull finds it; nothing for any other key.
std::optional<std::pair<std::string, int64_t>> parseOpKey(std::string_view key);

// The bytes a signature covers: domain line, context, line feed, body.
Bytes signedMessage(std::string_view context, ByteView body);
// Throws std::invalid_argument ("body: not a JSON object", "signature: not 64 bytes").
Bytes appendSignature(ByteView body, ByteView signature);
struct DetachedSignature {
  Bytes body;
  Bytes signature;
};
// Nothing when the bytes carry no well-formed signature member (then the whole bytes are the body).
std::optional<DetachedSignature> detachSignature(ByteView bytes);
// The same in place over `bytes` from `from` on: they become the body and the signature is answered. For a
// reader that opened them behind signedMessage(context, {}), which is then the whole signed message.
// Nothing, with the bytes as they were, when they carry no well-formed signature.
std::optional<Bytes> detachSignatureAt(Bytes& bytes, size_t from);

// This device's signer.
class DeviceSigner {
 public:
  virtual ~DeviceSigner() = default;
  virtual Bytes sign(ByteView message) const = 0;  // CryptoFailure "signing failed"
  virtual const Bytes& publicKey() const = 0;
  // Runs `work` (a run of signatures) with the key kept readable once instead of once per signature.
  virtual void whileReadable(const std::function<void()>& work) const { work(); }
};

// Body = compact JSON of the map; signed over (context, body).
Bytes signOpLine(const Json& map, std::string_view context, const DeviceSigner& signer);

class SodiumSyncCrypto;

// One batch body as the push writes it, under its object key.
struct BatchBody {
  std::string key;
  Bytes body;
};
// Signs each body over its key and seals the signed object under the op-log key, as the push stores it.
// The device key and the op-log key become readable once for the run instead of once per batch; each
// batch goes through on its own, so the run holds no more than one batch's bytes at a time.
std::vector<Bytes> signAndSealBatches(const std::vector<BatchBody>& batches, const DeviceSigner& signer,
                                      const SodiumSyncCrypto& crypto);

// libsodium's detached Ed25519 check; false for keys that are not 32 bytes or signatures not 64.
bool verifyDetached(ByteView message, ByteView signature, ByteView publicKey);

// No signing key on this device and none may be made (a headless session).
class SigningUnavailable : public std::runtime_error {
 public:
  SigningUnavailable() : std::runtime_error("SigningUnavailable") {}
};

class SyncSigning {
 public:
  virtual ~SyncSigning() = default;
  virtual std::shared_ptr<const DeviceSigner> signer() = 0;
  virtual bool verify(ByteView message, ByteView signature, ByteView publicKey) const = 0;
  virtual void dispose() = 0;
};

// Where this device's 32-byte signing seed is kept (the keychain).
class DeviceSecrets {
 public:
  virtual ~DeviceSecrets() = default;
  virtual std::optional<Bytes> readSigningSeed(const std::string& deviceId) = 0;
  virtual void writeSigningSeed(const std::string& deviceId, ByteView seed) = 0;
};

class SodiumSyncSigning final : public SyncSigning {
 public:
  // Throws LibraryLocked without a device id.
  SodiumSyncSigning(std::string deviceId, DeviceSecrets& secrets, bool mayCreateKey);
  ~SodiumSyncSigning() override;

  // Loads (or makes, when allowed) the key once; concurrent callers share the load; a failed load is
  // forgotten so the next call tries again.
  std::shared_ptr<const DeviceSigner> signer() override;
  bool verify(ByteView message, ByteView signature, ByteView publicKey) const override;
  void dispose() override;

 private:
  std::shared_ptr<const DeviceSigner> load();

  std::string deviceId_;
  DeviceSecrets& secrets_;
  bool mayCreateKey_;
  // Held through a load, so concurrent callers wait for the same one.
  std::mutex mutex_;
  std::shared_ptr<const DeviceSigner> signer_;
};

// What a reader does with one batch object: apply it, refuse it for good, or wait for the device's key.
enum class BatchVerdict { accept, refuse, wait };

// The signing key the library knows for a device.
struct SigningPin {
  Bytes key;
  std::optional<int64_t> signedFromSeq;
};

struct BatchJudgement {
  BatchVerdict verdict = BatchVerdict::refuse;
  std::optional<OpBatch> batch;  // with accept only
  std::string reason;            // why it was refused or waits; empty when accepted
};

struct BatchCheckOptions {
  // Test-only: take unsigned batches as the history before signing began. Never set in the app.
  bool acceptUnsignedForTests = false;
  // The last trusted sequence of a revoked device: later batches are refused.
  std::optional<int64_t> trustedLimit;
};

// Judges a batch object as opened from `objectKey`. Signatures are mandatory: an unsigned batch, a
// signature that does not verify under the pinned key, a body that names another device, sequence or
// format than its key, or a sequence past a revoked device's limit is refused; a signed batch of a
// device whose key is not known yet waits. Malformed bodies throw storage::FormatError.
BatchJudgement judgeBatch(std::string_view objectKey, ByteView opened, const std::optional<SigningPin>& pin,
                          const BatchCheckOptions& options = {});

}  // namespace ombrel::sync

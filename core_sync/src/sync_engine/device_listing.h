#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/oplog/revocations.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/sync_engine/push_outcome.h"
#include "core_sync/src/sync_engine/sync_engine.h"

namespace ombrel::sync {

class OpWriter;

// The normalised ETag, or "<size>:<modified ms>" ("null" without a time) when the store gives none.
std::string tagOf(const storage::ObjectInfo& info);
// UTF-8 JSON that must be an object; storage::FormatError "not a JSON object" otherwise.
Json decodeJsonObject(ByteView bytes);
std::string revocationNoticeKey(const std::string& targetId, const std::string& byId);

// This device was revoked itself and may not revoke others.
class DeviceRemoved : public std::runtime_error {
 public:
  DeviceRemoved() : std::runtime_error("DeviceRemoved") {}
  std::string message() const { return what(); }
};

// The steps of the engine these steps lean on; the engine implements them.
class DeviceTrustHost {
 public:
  virtual ~DeviceTrustHost() = default;
  // Cached until clearRevocationCache.
  virtual const RevocationState& revocationState() = 0;
  virtual void clearRevocationCache() = 0;
  virtual std::optional<SigningPin> pinOf(const std::string& deviceId) = 0;
  // Pins a device's key from a revocation or its record when it has none; never throws.
  virtual void ensureDeviceKnown(const std::string& deviceId) = 0;
  // The engine's verdict on an opened batch of `deviceId` found at `key`, without any trusted limit.
  virtual BatchJudgement judge(const std::string& deviceId, const std::string& key, ByteView opened) = 0;
  // Notice name → tag of the version last dealt with; kept for the engine's life.
  virtual std::map<std::string, std::string>& noticeTags() = 0;
  // This device's signer once it is loaded; none before (or without a signing service).
  virtual std::shared_ptr<const DeviceSigner> loadedSigner() = 0;
  // The round lock of the library; `body` runs once every earlier body has finished.
  virtual void underRoundLock(const std::function<void()>& body) = 0;
  virtual void recordIdentity() = 0;
  virtual void publishSigningKey() = 0;
  // Pushes the outbox; the round lock is already held.
  virtual PushOutcome push() = 0;
};

struct DeviceListingDeps {
  db::LibraryDb& db;
  storage::ObjectStore& store;
  const SodiumSyncCrypto& crypto;
  std::string deviceId;
  // None: notices are neither read nor verified.
  SyncSigning* signing = nullptr;
  std::function<int64_t()> nowMs;
  DeviceTrustHost& host;
};

// The "devices/" area of the home store for the pull: records, heads and revocation notices; this
// device's own notices; the scan of a revoked device's later batches for revocations; notes on devices
// that join the library; and the revocation the user asks for.
class DeviceListingSteps {
 public:
  explicit DeviceListingSteps(DeviceListingDeps deps);

  // None when the listing failed; the failure goes into `errors` as "device listing: <brief>".
  std::optional<DeviceListing> listDevices(std::vector<std::string>& errors);

  // Reads each notice whose tag changed since it was last dealt with.
  void readRevocationNotices(const std::map<std::string, std::string>& notices);
  // True when this version of the notice is dealt with; false to read it again next round.
  bool readRevocationNotice(const std::string& name);
  // Writes the notice of a revocation this device made; store failures reach the caller.
  void publishRevocation(const DeviceRevoked& op);
  // Writes again this device's notices that the listing did not show.
  void republishRevocations(const std::vector<std::string>& listedNames);

  // Records the revocations a revoked device made in its batches after `limit`; nothing else of those
  // batches is used.
  void scanRevokedLog(const std::string& deviceId, int64_t limit);
  void noteRevokedBeyond(const std::string& deviceId, int64_t last, int64_t limit);
  void checkRevokedBeyond();
  // `seen` in order; devices without a row get one, and after the baseline a "newDevice:" note.
  void noteNewDevices(const std::vector<std::string>& seen, int64_t now);

  // The written op, or none when this device had already revoked the target.
  OpPtr revokeDevice(OpWriter& writer, const std::string& target);

 private:
  void putNotice(const std::string& targetId, const std::string& hlcText, int64_t seenSeq,
                 const std::optional<std::string>& targetKey, const std::optional<int64_t>& targetSignedFrom,
                 const DeviceSigner& signer);
  int64_t cursorSeqOf(const std::string& deviceId);

  DeviceListingDeps deps_;
};

}  // namespace ombrel::sync

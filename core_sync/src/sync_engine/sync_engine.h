#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/json.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/history_check/history_check.h"
#include "core_sync/src/oplog/hlc.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/oplog/revocations.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator.h"
#include "core_sync/src/sync_engine/pin.h"
#include "core_sync/src/sync_engine/snapshot_writer.h"
#include "core_sync/src/sync_engine/sync_report.h"
#include "core_sync/src/write_back/write_back.h"

namespace ombrel::sync {

// This device loaded a signing key that differs from the one already pinned or published for it.
class SigningKeyChanged : public std::runtime_error {
 public:
  SigningKeyChanged() : std::runtime_error("SigningKeyChanged") {}
};

// The "devices/" area as one listing found it.
struct DeviceListing {
  std::map<std::string, std::string> heads;        // device id -> normalised ETag of its head
  std::map<std::string, std::string> notices;      // "<target>/<by>" -> tag
  std::map<std::string, std::string> recordEtags;  // device id -> tag of its record
  std::set<std::string> records;
};

class SyncEngine;
class EngineHosts;
class OpWriter;
class SnapshotApplier;

// Steps of the round that the device listing, revocation, snapshot and janitor code provides;
// SyncEngine::wiredSteps() joins them all, as the app's engine runs. A step left empty is skipped: without a
// listing every pull lists the op log in full, without snapshots a hole in a log is reported as a gap.
struct SyncEngineSteps {
  // Lists "devices/"; adds "device listing: ..." and answers nothing when it fails.
  std::function<std::optional<DeviceListing>(SyncEngine&, SyncReport&)> listDevices;
  std::function<void(SyncEngine&, const std::map<std::string, std::string>& notices)> readRevocationNotices;
  std::function<void(SyncEngine&, const std::vector<std::string>& listedNotices)> republishRevocations;
  std::function<void(SyncEngine&, const std::vector<std::string>& seen, int64_t nowMs)> noteNewDevices;
  // A revoked device's log after its trusted limit is only read for revocations.
  std::function<void(SyncEngine&, const std::string& deviceId, int64_t limit)> scanRevokedLog;
  std::function<void(SyncEngine&, const std::string& deviceId, int64_t last, int64_t limit)>
      noteRevokedBeyond;
  std::function<void(SyncEngine&)> checkRevokedBeyond;

  // Loads the newest snapshot into a fresh index (or resumes a load); errors go to the caller.
  std::function<void(SyncEngine&)> bootstrapFromSnapshot;
  // The manifest of the newest usable snapshot, or nothing when there is none.
  std::function<std::optional<Json>(SyncEngine&)> newestSnapshotManifest;
  // Wipes and reloads the library from the newest usable snapshot; false when there is none.
  std::function<bool(SyncEngine&)> rebuildFromSnapshot;
  // The maintenance tail: true when a snapshot was written; objects deleted; old multipart uploads.
  std::function<bool(SyncEngine&)> maybeWriteSnapshot;
  std::function<int64_t(SyncEngine&)> runJanitor;
  std::function<void(SyncEngine&)> sweepMultipart;
};

// Fixed numbers of the engine.
struct SyncTuning {
  int prefetchDepth = 8;
  int64_t snapshotMinOps = 500;
  int64_t snapshotStaleOps = 50;
  int64_t snapshotMaxAgeMs = 604'800'000;
  int64_t snapshotMinIntervalMs = 86'400'000;
  int snapshotFilesPercent = 5;
  int snapshotsKept = 2;
  int snapshotPageRows = 500;
  int snapshotChunkRows = 5000;
  size_t pushBatchMaxOps = 200;
  size_t pushBatchMaxBytes = 524'288;
  int64_t multipartMaxAgeMs = 604'800'000;
  int64_t multipartMinAgeMs = 3'600'000;
  int64_t multipartSweepIntervalMs = 86'400'000;
  int64_t fullListingIntervalMs = 540'000;
  // How long a device's newest batch must have stayed unreadable and unchanged before it is refused;
  // far beyond the life of any write that may still be filling it in.
  int64_t unreadableBatchWaitMs = 3'600'000;
};

// Everything an engine is built from. The references must outlive the engine.
struct SyncEngineParts {
  db::LibraryDb* db = nullptr;
  storage::ObjectStore* store = nullptr;
  const SodiumSyncCrypto* crypto = nullptr;
  std::string deviceId;
  std::optional<std::string> libraryId;
  HlcClock* clock = nullptr;
  BatchReplicator* replicator = nullptr;
  // This device's signing; without one nothing is signed and no key is published. Other devices' data is
  // judged against their pinned keys either way.
  SyncSigning* signing = nullptr;
  std::function<int64_t()> nowMs;  // epoch ms; the system clock when empty
  bool headless = false;
  std::function<std::optional<std::string>()> buildNumber;
  SyncEngineSteps steps;
  SyncTuning tuning;
  // Loads snapshot rows; when null the replicator must be the index replicator, which then does it.
  SnapshotApplier* snapshotApplier = nullptr;
};

// Carries all sync work of one unlocked library against its home store. Every operation of one library
// runs under one round lock, shared by every engine over the same index object. Calls block; none may come
// from the index's database thread.
class SyncEngine {
 public:
  // Throws LibraryLocked without a device id.
  explicit SyncEngine(SyncEngineParts parts);
  ~SyncEngine();

  // Every step of a full round joined to this engine's own device listing, snapshot reader, writer and
  // policy, janitor and multipart sweep (see hosts()).
  static SyncEngineSteps wiredSteps();
  // The device listing, snapshot, janitor, history check and write back of this engine, built on first use.
  EngineHosts& hosts();

  SyncReport push();
  SyncReport pull();
  // The bodies of push and pull, for callers already under the round lock.
  SyncReport pushInRound();
  SyncReport pullInRound();

  // Runs `body` after every earlier body of this library has finished; a failing body fails only its caller.
  // A body may take it again on its own thread (the history check's reads of the engine's caches do).
  template <class F>
  auto underRoundLock(F&& body) -> decltype(body()) {
    std::lock_guard lock(*roundLock_);
    return body();
  }

  // The first call of this engine stores the library identity (IdentityMismatch when the index holds
  // other ids; then every later call checks again).
  void recordIdentity();
  void reportPhase(SyncPhase phase);
  void setOnProgress(std::function<void(const SyncProgress&)> listener) { onProgress_ = std::move(listener); }
  const RevocationState& revocationState();
  void clearRevocationCache() { revocationCache_.reset(); }
  // Revoked writers other than this device.
  std::set<std::string> removedWriters();
  // Empties the library tables; inside the caller's transaction.
  static void wipeLibrary(db::DbContext& context);

  // Compares the home store's history with this device's; takes the round lock only to read local state.
  HistoryReport checkHistory(std::function<int64_t(int64_t bound)> random = nullptr,
                             const std::function<void(int64_t done, int64_t total)>& onBatches = nullptr);
  // Puts this device's copy of the library back into the home store, under the round lock.
  WriteBackReport writeBack(const std::string& deviceName,
                            const std::function<void(const WriteBackProgress&)>& onProgress = nullptr);
  // Revokes another device under the round lock: the op written, or none when this device already had.
  OpPtr revokeDevice(OpWriter& writer, const std::string& target);

  // Snapshots, inside a round: the writer, the policy (true when it wrote) and the pruning.
  std::optional<SnapshotWriteResult> writeSnapshot(const SnapshotWriteOptions& options = {});
  bool maybeWriteSnapshot();
  int64_t pruneSnapshots();

  // Device records and heads.
  void writeHead(int64_t seq);
  void publishSigningKey();
  void writeDeviceRecord(std::optional<int64_t> createdMs, const std::string& name,
                         const std::string& platform);
  void refreshDeviceRecord(const std::string& name);
  void readDeviceRecord(const std::string& deviceId);
  void ensureDeviceKnown(const std::string& deviceId);
  void refuseDeviceRecord(const std::string& deviceId);

  // Verdicts and pins.
  std::optional<Pin> pinOf(const std::string& deviceId);
  void forgetPin(const std::string& deviceId) { pins_.erase(deviceId); }
  BatchJudgement judge(const std::string& deviceId, const std::string& objectKey, ByteView opened);
  bool isOwnBatch(int64_t seq);
  int64_t ownLogTip(int64_t after);
  void countRefusedBatch(db::DbContext& context, const std::string& deviceId);
  void countRefusedRecord(db::DbContext& context, const std::string& deviceId);

  // Push.
  int64_t lastOwnSeq();
  std::vector<std::vector<db::OutboxRow>> outboxBatches(const std::vector<db::OutboxRow>& rows) const;
  static std::vector<OpPtr> opsOfRows(const std::vector<db::OutboxRow>& rows);
  Bytes batchBytes(const OpBatch& batch);

  // Listing helpers.
  std::vector<std::string> knownDevices();
  std::vector<std::string> opLogDevices(SyncReport& report);

  // Pulling one device's log: true when a hole is covered by the newest snapshot (rebuild wanted).
  bool pullDevice(const std::string& deviceId, SyncReport& report, bool firstPass);
  // Whether an unreadable batch that is its writer's newest has stayed so, unchanged, long enough that
  // nothing is still writing it. Remembers the first look.
  bool stayedUnreadable(const std::string& key, const storage::ObjectInfo& info);
  std::set<std::string> countPending(const std::vector<std::string>& devices);
  void noteRemoteHlc(const Hlc& hlc);
  const std::map<std::string, int64_t>& newestSnapshotCursors();
  // True when this device has not applied all that the newest snapshot covers of some log.
  bool behindNewestSnapshot();

  db::LibraryDb& db() { return db_; }
  storage::ObjectStore& store() { return store_; }
  const SodiumSyncCrypto& crypto() const { return crypto_; }
  const std::string& deviceId() const { return deviceId_; }
  HlcClock& clock() { return clock_; }
  BatchReplicator& replicator() { return replicator_; }
  SyncSigning* signing() const { return signing_; }
  const std::shared_ptr<const DeviceSigner>& signer() const { return signer_; }
  const SyncTuning& tuning() const { return tuning_; }
  SyncRoundTally& tally() { return tally_; }
  int64_t nowMs() const { return nowMs_(); }
  bool headless() const { return headless_; }
  std::map<std::string, std::string>& headTags() { return headTags_; }
  std::map<std::string, std::string>& recordTags() { return recordTags_; }
  std::map<std::string, std::string>& noticeTags() { return noticeTags_; }
  void forceFullListing() { forceFullListing_ = true; }

 private:
  bool rebuild();
  void publishHeadIfBehind();
  void rememberHeadTags(const std::optional<DeviceListing>& listing, const std::set<std::string>& fine,
                        const std::set<std::string>& unchanged, bool troubled, bool fullListing, int64_t now);
  bool snapshotLoadPending();

  db::LibraryDb& db_;
  storage::ObjectStore& store_;
  const SodiumSyncCrypto& crypto_;
  std::string deviceId_;
  std::optional<std::string> libraryId_;
  HlcClock& clock_;
  BatchReplicator& replicator_;
  SyncSigning* signing_;
  std::shared_ptr<const DeviceSigner> signer_;
  std::optional<RevocationState> revocationCache_;
  std::map<std::string, std::optional<Pin>> pins_;
  std::map<std::string, std::string> recordTags_;
  std::map<std::string, std::string> noticeTags_;
  std::function<int64_t()> nowMs_;
  bool identityRecorded_ = false;
  std::optional<std::map<std::string, int64_t>> snapshotCursors_;
  bool headless_;
  std::function<std::optional<std::string>()> buildNumber_;
  std::function<void(const SyncProgress&)> onProgress_;
  SyncRoundTally tally_;
  SyncTuning tuning_;
  SyncEngineSteps steps_;
  std::map<std::string, std::string> headTags_;
  std::optional<int64_t> lastFullListingMs_;
  struct UnreadableSighting {
    std::string tag;
    int64_t firstMs = 0;
  };
  // Newest batches found unreadable: key to the tag they had and when that tag was first seen.
  std::map<std::string, UnreadableSighting> unreadable_;
  bool forceFullListing_ = true;
  std::shared_ptr<std::recursive_mutex> roundLock_;
  SnapshotApplier* snapshotApplier_;
  std::once_flag hostsMade_;
  std::unique_ptr<EngineHosts> hosts_;
};

}  // namespace ombrel::sync

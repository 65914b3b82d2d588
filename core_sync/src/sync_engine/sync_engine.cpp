/*
 * Sets up a library's sync engine and routes its work: push and pull run under a lock shared by
 * engines over the same index object, while listing, snapshot, janitor and history work goes to
 * the EngineHosts built on first use. wiredSteps ties the steps of a round to those hosts. The
 * code also decides whether this device may write a snapshot, by comparing its cursors with those
 * of the newest one. Revocation state and the identity check are remembered per engine.
 */
#include "core_sync/src/sync_engine/sync_engine.h"

#include <chrono>

#include "core_base/src/clock.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/device_revocations_g.h"
#include "core_sync/src/janitor/janitor.h"
#include "core_sync/src/oplog/library_identity.h"
#include "core_sync/src/oplog/library_locked.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/sync_engine/engine_hosts.h"
#include "core_sync/src/sync_engine/engine_util.h"
#include "core_sync/src/sync_engine/snapshot_policy.h"
#include "core_sync/src/sync_engine/snapshot_reader.h"

namespace ombrel::sync {

namespace {

// "sync rounds": one lock per index object, forgotten when no engine over that index is left.
std::shared_ptr<std::recursive_mutex> roundLockOf(const db::LibraryDb* db) {
  static std::mutex registryMutex;
  // Holds weak pointers, so the engines alone keep a lock alive. Expired entries are dropped on
  // each call, which keeps the map from growing as indexes come and go.
  static std::map<const db::LibraryDb*, std::weak_ptr<std::recursive_mutex>> locks;
  std::lock_guard guard(registryMutex);
  for (auto it = locks.begin(); it != locks.end();)
    it = it->second.expired() ? locks.erase(it) : std::next(it);
  auto& entry = locks[db];
  auto lock = entry.lock();
  if (!lock) {
    lock = std::make_shared<std::recursive_mutex>();
    entry = lock;
  }
  return lock;
}

int64_t systemNowMs() {
  return epochMsOf(std::chrono::system_clock::now());
}

}  // namespace

// db, store, crypto, clock and replicator are dereferenced here and must not be null; signing and
// snapshotApplier are kept as pointers.
SyncEngine::SyncEngine(SyncEngineParts parts)
    : db_(*parts.db),
      store_(*parts.store),
      crypto_(*parts.crypto),
      deviceId_(std::move(parts.deviceId)),
      libraryId_(std::move(parts.libraryId)),
      clock_(*parts.clock),
      replicator_(*parts.replicator),
      signing_(parts.signing),
      nowMs_(parts.nowMs ? std::move(parts.nowMs) : std::function<int64_t()>(systemNowMs)),
      headless_(parts.headless),
      buildNumber_(std::move(parts.buildNumber)),
      tuning_(parts.tuning),
      steps_(std::move(parts.steps)),
      roundLock_(roundLockOf(parts.db)),
      snapshotApplier_(parts.snapshotApplier) {
  if (deviceId_.empty()) throw LibraryLocked();
}

// Defined here because the header only forward-declares EngineHosts, and destroying the unique_ptr
// needs the complete type.
SyncEngine::~SyncEngine() = default;

// If building the hosts throws, call_once does not count it as done and the next call tries again.
EngineHosts& SyncEngine::hosts() {
  // The history check may come from another thread than the rounds.
  std::call_once(hostsMade_, [this] { hosts_ = std::make_unique<EngineHosts>(*this, snapshotApplier_); });
  return *hosts_;
}

// The lambdas capture nothing and get the engine as an argument, so the steps can be made before
// the engine exists and put into its SyncEngineParts.
SyncEngineSteps SyncEngine::wiredSteps() {
  SyncEngineSteps steps;
  steps.listDevices = [](SyncEngine& engine, SyncReport& report) {
    return engine.hosts().listing().listDevices(report.errors);
  };
  steps.readRevocationNotices = [](SyncEngine& engine, const std::map<std::string, std::string>& notices) {
    engine.hosts().listing().readRevocationNotices(notices);
  };
  steps.republishRevocations = [](SyncEngine& engine, const std::vector<std::string>& listed) {
    engine.hosts().listing().republishRevocations(listed);
  };
  steps.noteNewDevices = [](SyncEngine& engine, const std::vector<std::string>& seen, int64_t now) {
    engine.hosts().listing().noteNewDevices(seen, now);
  };
  steps.scanRevokedLog = [](SyncEngine& engine, const std::string& deviceId, int64_t limit) {
    engine.hosts().listing().scanRevokedLog(deviceId, limit);
  };
  steps.noteRevokedBeyond = [](SyncEngine& engine, const std::string& deviceId, int64_t last, int64_t limit) {
    engine.hosts().listing().noteRevokedBeyond(deviceId, last, limit);
  };
  steps.checkRevokedBeyond = [](SyncEngine& engine) { engine.hosts().listing().checkRevokedBeyond(); };
  steps.bootstrapFromSnapshot = [](SyncEngine& engine) { engine.hosts().reader().bootstrapFromSnapshot(); };
  steps.newestSnapshotManifest = [](SyncEngine& engine) -> std::optional<Json> {
    auto head = engine.hosts().reader().newestSnapshotHead();
    if (!head) return std::nullopt;
    return std::move(head->map);
  };
  steps.rebuildFromSnapshot = [](SyncEngine& engine) {
    return engine.hosts().reader().rebuildFromSnapshot();
  };
  steps.maybeWriteSnapshot = [](SyncEngine& engine) { return engine.maybeWriteSnapshot(); };
  steps.runJanitor = [](SyncEngine& engine) { return engine.hosts().janitor().run().deleted; };
  steps.sweepMultipart = [](SyncEngine& engine) {
    const SyncTuning& tuning = engine.tuning();
    sync::sweepMultipart(engine.db(), engine.store(), engine.nowMs(),
                         MultipartSweepTuning{tuning.multipartMaxAgeMs, tuning.multipartMinAgeMs,
                                              tuning.multipartSweepIntervalMs});
  };
  return steps;
}

HistoryReport SyncEngine::checkHistory(std::function<int64_t(int64_t)> random,
                                       const std::function<void(int64_t, int64_t)>& onBatches) {
  return hosts().historyCheck().checkHistory(std::move(random), onBatches);
}

WriteBackReport SyncEngine::writeBack(const std::string& deviceName,
                                      const std::function<void(const WriteBackProgress&)>& onProgress) {
  return hosts().writeBackJob().writeBack(deviceName, onProgress);
}

OpPtr SyncEngine::revokeDevice(OpWriter& writer, const std::string& target) {
  return hosts().listing().revokeDevice(writer, target);
}

// Writes whether or not a snapshot is due, and without asking behindNewestSnapshot;
// maybeWriteSnapshot makes both checks.
std::optional<SnapshotWriteResult> SyncEngine::writeSnapshot(const SnapshotWriteOptions& options) {
  return hosts().writer().write(options);
}

// False can mean not due, behind the newest snapshot, or that the writer had nothing to write or
// no signer. Store failures come out as exceptions.
bool SyncEngine::maybeWriteSnapshot() {
  // Filled by position, so the order must match the members of SnapshotPolicyTuning; swapping two
  // thresholds of the same type would still compile.
  SnapshotPolicyTuning policy{tuning_.snapshotMinOps, tuning_.snapshotStaleOps, tuning_.snapshotMaxAgeMs,
                              tuning_.snapshotMinIntervalMs, tuning_.snapshotFilesPercent};
  if (!snapshotDue(db_, nowMs(), policy)) return false;
  if (behindNewestSnapshot()) return false;
  return hosts().writer().write().has_value();
}

bool SyncEngine::behindNewestSnapshot() {
  // The janitor deletes the batches that the snapshots in the bucket cover, and a device that loads the
  // newest one goes on after its cursors. A newer snapshot whose cursor for some log lies before the
  // newest one's would leave that hole uncovered ("pull: gap" for every device that loads it). A device
  // is behind when its own batches landed without an answer, or when a listing came back short: it
  // writes none until it has applied what the newest snapshot covers.
  std::map<std::string, int64_t> newest;
  try {
    newest = newestSnapshotCursors();
  } catch (const storage::StoreException&) {
    // A store failure says nothing about what the newest snapshot covers, so it goes to the caller
    // instead of counting as "not behind".
    throw;
  } catch (...) {
    engine::rethrowIfFatal(std::current_exception());
    // An unreadable newest snapshot covers nothing for anybody: a readable one is better than none.
    return false;
  }
  if (newest.empty()) return false;
  auto own = cursorKeys(db_);
  // With newest cursors A at 12 and B at 7, a device at A 15 and B 6 is behind because of B; at B
  // 7 it would not be. A cursor that is missing, does not parse or names another device counts as
  // behind. This device's own log gets no exception, and logs that only this device knows do not
  // matter.
  for (const auto& [device, seq] : newest) {
    auto cursor = own.find(device);
    std::optional<std::pair<std::string, int64_t>> parsed;
    if (cursor != own.end()) parsed = parseOpKey(cursor->second);
    if (!parsed || parsed->first != device || parsed->second < seq) return true;
  }
  return false;
}

int64_t SyncEngine::pruneSnapshots() {
  // The sync:: is needed: inside the class the plain name finds this member, which takes no
  // arguments.
  return sync::pruneSnapshots(store_, removedWriters(), serverNowMs(store_, nowMs()), tuning_.snapshotsKept);
}

SyncReport SyncEngine::push() {
  return underRoundLock([&] { return pushInRound(); });
}

SyncReport SyncEngine::pull() {
  return underRoundLock([&] { return pullInRound(); });
}

void SyncEngine::recordIdentity() {
  if (identityRecorded_) return;
  if (libraryId_) LibraryIdentity::record(db_, deviceId_, *libraryId_);
  // Set only after record() has returned, so a mismatch that throws is checked again on the next
  // call.
  identityRecorded_ = true;
}

// Does nothing without a listener. Whatever the listener throws is dropped, so it cannot break off
// the round.
void SyncEngine::reportPhase(SyncPhase phase) {
  if (!onProgress_) return;
  try {
    onProgress_(tally_.toProgress(phase));
  } catch (...) {
    // The listener's trouble is not the round's.
  }
}

// Reads the revocations once and answers from the cache until clearRevocationCache, so a change to
// them shows only after that call. The reference returned must not be used past it either.
const RevocationState& SyncEngine::revocationState() {
  if (!revocationCache_) revocationCache_ = revocationStateOf(db_.allRevocations());
  return *revocationCache_;
}

std::set<std::string> SyncEngine::removedWriters() {
  std::set<std::string> writers;
  // Only the device ids matter here; the limits are ignored. This device is left out even if it is
  // revoked itself, so pruning does not treat its snapshots as a removed writer's.
  for (const auto& [device, limit] : revocationState().trustedLimits())
    if (device != deviceId_) writers.insert(device);
  return writers;
}

void SyncEngine::wipeLibrary(db::DbContext& context) {
  sync::wipeLibrary(context);
}

// Goes by the presence of the entry alone, whatever its value.
bool SyncEngine::snapshotLoadPending() {
  return db::getKv(db_, "snapshotLoadKey").has_value();
}

}  // namespace ombrel::sync

#include "core_sync/src/sync_engine/sync_engine.h"

#include <chrono>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/library_identity.h"
#include "core_sync/src/oplog/library_locked.h"

namespace ombrel::sync {

namespace {

// "sync rounds": one lock per index object, forgotten when no engine over that index is left.
std::shared_ptr<std::mutex> roundLockOf(const db::LibraryDb* db) {
  static std::mutex registryMutex;
  static std::map<const db::LibraryDb*, std::weak_ptr<std::mutex>> locks;
  std::lock_guard guard(registryMutex);
  for (auto it = locks.begin(); it != locks.end();)
    it = it->second.expired() ? locks.erase(it) : std::next(it);
  auto& entry = locks[db];
  auto lock = entry.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    entry = lock;
  }
  return lock;
}

int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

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
      roundLock_(roundLockOf(parts.db)) {
  if (deviceId_.empty()) throw LibraryLocked();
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
  identityRecorded_ = true;
}

void SyncEngine::reportPhase(SyncPhase phase) {
  if (!onProgress_) return;
  try {
    onProgress_(tally_.toProgress(phase));
  } catch (...) {
    // The listener's trouble is not the round's.
  }
}

const RevocationState& SyncEngine::revocationState() {
  if (!revocationCache_) revocationCache_ = revocationStateOf(db_.allRevocations());
  return *revocationCache_;
}

std::set<std::string> SyncEngine::removedWriters() {
  std::set<std::string> writers;
  for (const auto& [device, limit] : revocationState().trustedLimits())
    if (device != deviceId_) writers.insert(device);
  return writers;
}

void SyncEngine::wipeLibrary(db::DbContext& context) {
  for (const char* table : {"file_collections", "files", "collections", "library_settings", "persons",
                            "face_assignments", "unknown_ops", "file_stores", "placement_rules",
                            "deleted_contents", "leaving_copies", "sync_cursors"})
    context.execute(std::string("DELETE FROM \"") + table + "\"", {}, {table});
  for (const char* key :
       {"lastSnapshotKey", "opsSinceSnapshot", "ownOpsSinceSnapshot", "snapshotLoadKey", "snapshotLoadNext"})
    context.execute("DELETE FROM \"kv\" WHERE \"key\" = ?", {db::DbValue(std::string(key))});
}

bool SyncEngine::snapshotLoadPending() {
  return db::getKv(db_, "snapshotLoadKey").has_value();
}

}  // namespace ombrel::sync

/*
 * Decides when a new snapshot is worth writing and clears old ones from the store. The first part
 * weighs the op counters and stamps kept in kv against the tuning. The second lists the store,
 * derives a cutoff from the sound stamp groups and deletes by the id in each object's key.
 */
#include "core_sync/src/sync_engine/snapshot_policy.h"

#include <algorithm>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/listing.h"

namespace ombrel::sync {

bool snapshotDue(db::LibraryDb& db, int64_t nowMs, const SnapshotPolicyTuning& tuning) {
  int64_t pending = db::readKvInt(db, "opsSinceSnapshot") + db::readKvInt(db, "ownOpsSinceSnapshot");
  if (pending <= 0) return false;
  auto newest = db::getKv(db, "newestAppliedHlc");
  if (!newest) return false;
  std::optional<SnapshotRef> last;
  if (auto key = db::getKv(db, "lastSnapshotKey")) last = SnapshotRef::parse(*key);
  // The last snapshot already carries the newest applied stamp.
  if (last && last->hlc.toString() == *newest) return false;
  int64_t lastMs = db::readKvInt(db, "lastSnapshotMs", -1);
  // A clock that went back does not block.
  if (lastMs >= 0 && nowMs >= lastMs && nowMs - lastMs < tuning.minIntervalMs) return false;
  // The cheap test comes first, so files are counted only once minOps is reached. With the
  // defaults, 20,000 live files need max(500, 1,000) = 1,000 ops.
  if (pending >= tuning.minOps &&
      pending >= std::max(tuning.minOps, db::liveFileCount(db) * tuning.filesPercent / 100))
    return true;
  // Fewer ops suffice once the last snapshot is older than maxAgeMs, or when none is known.
  if (pending >= tuning.staleOps) return !last || nowMs - last->hlc.wallMs() > tuning.maxAgeMs;
  return false;
}

bool maybeWriteSnapshot(db::LibraryDb& db, SnapshotWriter& writer, int64_t nowMs,
                        const SnapshotPolicyTuning& tuning) {
  if (!snapshotDue(db, nowMs, tuning)) return false;
  return writer.write().has_value();
}

int64_t pruneSnapshots(storage::ObjectStore& store, const std::set<std::string>& removedWriters,
                       int64_t serverNow, int kept) {
  auto groups = withoutRefused(listSnapshots(store), removedWriters);
  std::vector<SnapshotGroup> sound;
  bool anyFuture = false;
  for (auto& group : groups) {
    if (isFutureStamp(group.front().hlc, serverNow))
      anyFuture = true;
    else
      sound.push_back(std::move(group));
  }
  std::optional<Hlc> floor;
  // With kept = 2 and three sound groups, the second one's stamp is the floor; only strictly older
  // stamps go.
  if (kept > 0 && static_cast<int64_t>(sound.size()) > kept) floor = sound[kept - 1].front().hlc;
  // A stamp far ahead of the store's time would otherwise stay the newest for ever.
  bool pruneFuture = anyFuture && static_cast<int64_t>(sound.size()) >= kept;
  if (!floor && !pruneFuture && removedWriters.empty()) return 0;

  std::vector<std::string> doomed;
  for (const auto& object : listAllObjects(store, kSnapshotPrefix)) {
    auto id = snapshotIdOf(object.key);
    if (!id) continue;
    auto tilde = id->find('~');
    if (tilde != std::string::npos && tilde + 1 < id->size() && removedWriters.count(id->substr(tilde + 1))) {
      doomed.push_back(object.key);
      continue;
    }
    auto stamp = Hlc::tryParse(tilde == std::string::npos ? *id : id->substr(0, tilde));
    // An id whose stamp does not parse cannot be ordered, so its objects stay.
    if (!stamp) continue;
    if ((floor && stamp->compareTo(*floor) < 0) || (pruneFuture && isFutureStamp(*stamp, serverNow)))
      doomed.push_back(object.key);
  }
  if (doomed.empty()) return 0;
  store.deleteMany(doomed);
  return static_cast<int64_t>(doomed.size());
}

}  // namespace ombrel::sync

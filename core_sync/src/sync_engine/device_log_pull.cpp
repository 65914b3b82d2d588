/*
 * Pulls one device's op log from the object store and applies it in sequence order, with later
 * batches already downloading on async tasks. Each opened batch gets a verdict: it is applied
 * through the replicator, refused with the cursor moved past it, or left in place by an exception
 * so that it can be read again. The stored cursor decides where a pull begins, and the trusted
 * limit of a revoked device decides where it ends. A separate counting pass walks the same
 * listings without downloading anything and feeds the progress tally.
 */
#include <deque>
#include <future>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/sync_engine/device_listing.h"
#include "core_sync/src/sync_engine/engine_util.h"
#include "core_sync/src/sync_engine/snapshot_common.h"
#include "core_sync/src/sync_engine/sync_engine.h"

namespace ombrel::sync {

namespace {

// Keys counted between two progress reports while counting what is pending.
constexpr int64_t kCountReportEvery = 1000;

// A batch whose download has already started. Downloads may finish in any order, but entries are
// applied from the front. Destroying a std::async future waits for its task, so leaving pullDevice
// by an exception still lets the running downloads end before the queue is gone.
struct Queued {
  std::string key;
  std::future<Bytes> sealed;
  int64_t seq = 0;
  storage::ObjectInfo info;  // as listed
};

// Where a log was left: `cursor` is the key the listing resumes from, and `last` is its sequence
// number, 0 when there is no cursor or it does not parse.
struct LogPosition {
  std::optional<std::string> cursor;
  int64_t last = 0;
};

LogPosition positionOf(db::LibraryDb& db, const std::string& deviceId) {
  LogPosition position;
  position.cursor = db::syncCursorOf(db, deviceId);
  if (position.cursor)
    if (auto parsed = parseOpKey(*position.cursor)) position.last = parsed->second;
  return position;
}

}  // namespace

// Returns true only for a gap on the first pass that the newest snapshot covers; a finished pull,
// a reached limit and a reported gap all return false.
bool SyncEngine::pullDevice(const std::string& deviceId, SyncReport& report, bool firstPass) {
  LogPosition position = positionOf(db_, deviceId);
  int64_t last = position.last;
  // Jumps in this device's own log are accepted up to lastOwnSeq. With own = 10 and last = 3, a
  // listed 7 is queued; for another device own is 0, so the same jump is a gap.
  int64_t own = deviceId == deviceId_ ? db::readKvInt(db_, "lastOwnSeq", 0) : 0;
  std::optional<int64_t> limit;
  if (deviceId != deviceId_) {
    // The limit is copied out because applying a batch that revokes a device clears the cache this
    // reference points into.
    const auto& limits = revocationState().trustedLimits();
    if (auto found = limits.find(deviceId); found != limits.end()) limit = found->second;
  }
  // The cursor may already be past the limit, for example last = 8 with a limit of 5, when batches
  // 6 to 8 were dealt with earlier.
  if (limit && *limit < last && steps_.noteRevokedBeyond)
    steps_.noteRevokedBeyond(*this, deviceId, last, *limit);

  std::deque<Queued> queue;
  // `settled`: the log lists a later batch of this device, so this one is no longer being written.
  auto applyOldest = [&](bool settled) {
    Queued entry = std::move(queue.front());
    queue.pop_front();
    // Whatever is still queued is a later batch of the same device, which settles this one even
    // when the caller passed false.
    settled = settled || !queue.empty();
    // A failed download is rethrown here, outside the try, so it is never mistaken for an
    // unreadable batch and the cursor stays put.
    Bytes sealed = entry.sealed.get();
    BatchJudgement judgement;
    try {
      Bytes opened = crypto_.openOpLog(sealed, entry.key);
      judgement = judge(deviceId, entry.key, opened);
    } catch (...) {
      auto error = std::current_exception();
      engine::rethrowIfFatal(error);
      // A batch that does not open or parse can never become valid once its writer has moved on (keys are
      // written once): refusing it lets the later batches through. The newest one may still be arriving
      // on a store that writes in place, so it stops the device and is read again next round, until it
      // has stayed unreadable and unchanged for so long that no write can still be filling it in.
      if (engine::isStoreFailure(error)) throw;
      if (!settled && !stayedUnreadable(entry.key, entry.info)) throw;
      judgement = BatchJudgement{BatchVerdict::refuse, std::nullopt, "unreadable batch"};
    }
    unreadable_.erase(entry.key);
    // Thrown before the cursor moves, so the next pull meets the same batch again.
    if (judgement.verdict == BatchVerdict::wait) throw engine::Unverified();
    if (judgement.verdict == BatchVerdict::refuse) {
      int64_t now = nowMs();
      db_.call([&](db::DbContext& context) {
        // The refusal count and the cursor change in one transaction; apart, an interruption
        // between them could count the same batch twice.
        context.transaction([&] {
          if (deviceId != deviceId_) {
            context.execute("INSERT OR IGNORE INTO \"devices\" (\"id\") VALUES (?)", {db::DbValue(deviceId)});
            context.execute(
                "UPDATE \"devices\" SET \"first_seen_ms\" = ? WHERE \"id\" = ? AND \"first_seen_ms\" = 0",
                {db::DbValue(now), db::DbValue(deviceId)});
          }
          countRefusedBatch(context, deviceId);
          auto cursor = context.select("SELECT \"last_key\" FROM \"sync_cursors\" WHERE \"device_id\" = ?",
                                       {db::DbValue(deviceId)});
          // The cursor only moves forward. Keys are compared as text, so this relies on key order
          // following sequence order.
          if (cursor.empty() || db::convertText(cursor.front()["last_key"]) < entry.key)
            context.execute(
                "INSERT INTO \"sync_cursors\" (\"device_id\", \"last_key\") VALUES (?, ?) ON CONFLICT "
                "(\"device_id\") DO UPDATE SET \"last_key\" = excluded.\"last_key\"",
                {db::DbValue(deviceId), db::DbValue(entry.key)});
        });
      });
      report.refused += 1;
      tally_.recordBatch(deviceId, 0);
      return;
    }
    const OpBatch& batch = *judgement.batch;
    std::optional<Hlc> newest;
    bool revokes = false;
    for (const auto& op : batch.ops) {
      clock_.observe(op->hlc);
      if (!newest || op->hlc > *newest) newest = op->hlc;
      if (dynamic_cast<const DeviceRevoked*>(op.get())) revokes = true;
    }
    int64_t count = replicator_.applyBatch(batch, entry.key);
    if (revokes) clearRevocationCache();
    report.applied += count;
    if (deviceId != deviceId_ && newest) noteRemoteHlc(*newest);
    tally_.recordBatch(deviceId, count);
    reportPhase(SyncPhase::catchingUp);
  };
  // `laterListed`: the listing went on past the queued batches.
  auto drain = [&](bool laterListed) {
    while (!queue.empty())
      applyOldest(laterListed);
  };

  for (const auto& object : listAllObjects(store_, "ops/" + deviceId + "/", position.cursor)) {
    auto parsed = parseOpKey(object.key);
    // The listing may hold keys that do not parse or are not past `last`; those are skipped
    // without counting as gaps.
    if (!parsed || parsed->first != deviceId || parsed->second <= last) continue;
    int64_t seq = parsed->second;
    if (limit && seq > *limit) {
      // With a limit of 5, batches up to 5 are applied first; from 6 on, the log is only handed to
      // the scan.
      drain(true);
      if (steps_.scanRevokedLog) steps_.scanRevokedLog(*this, deviceId, *limit);
      return false;
    }
    if (seq != last + 1 && seq > own) {
      drain(true);
      const auto& cursors = newestSnapshotCursors();
      auto covered = cursors.find(deviceId);
      // With last = 4 and 7 listed next, batch 5 is missing. A snapshot cursor of 5 or more for
      // this device covers it; a cursor of 4 does not, and the gap is reported.
      if (firstPass && covered != cursors.end() && covered->second >= last + 1) return true;
      report.errors.push_back("pull: gap");
      return false;
    }
    tally_.fetchedByDevice.add(deviceId);
    storage::ObjectStore* store = &store_;
    std::string key = object.key;
    // The task owns a copy of the key, since it can outlive this loop iteration.
    queue.push_back(
        Queued{key, std::async(std::launch::async, [store, key] { return store->get(key); }), seq, object});
    // Counts what is queued, not what is applied; the stored cursor follows only when a batch is
    // dealt with.
    last = seq;
    // Bounds the downloads held at once: at a depth of 3, the third entry makes the oldest one
    // apply, leaving two.
    if (static_cast<int>(queue.size()) >= tuning_.prefetchDepth) applyOldest(false);
  }
  // No later batch was listed, so the final entry stays unsettled and may still be incomplete.
  drain(false);
  return false;
}

// Tells whether an unreadable batch has kept the same tag for the full wait. With a wait of 1000
// ms, a first look at 5000 and another at 5600 give 600; a store time of 4500 at server time 5600
// gives 1100, which is enough.
bool SyncEngine::stayedUnreadable(const std::string& key, const storage::ObjectInfo& info) {
  int64_t now = nowMs();
  std::string tag = tagOf(info);
  auto [sighting, first] = unreadable_.try_emplace(key, UnreadableSighting{tag, now});
  // The first look returns false even when the store's time is old, so giving up takes at least
  // two looks.
  if (first || sighting->second.tag != tag) {
    // First look, or bytes arrived since the last one: the wait starts again.
    sighting->second = UnreadableSighting{tag, now};
    return false;
  }
  int64_t unchangedMs = now - sighting->second.firstMs;
  // The store's own time tells how long ago the last byte landed, also across restarts of this engine.
  if (info.modifiedMs) unchangedMs = std::max(unchangedMs, serverNowMs(store_, now) - *info.modifiedMs);
  return unchangedMs >= tuning_.unreadableBatchWaitMs;
}

void SyncEngine::noteRemoteHlc(const Hlc& hlc) {
  std::string text = hlc.toString();
  db_.call([&](db::DbContext& context) { raiseKvIn(context, "newestRemoteHlc", text); });
}

const std::map<std::string, int64_t>& SyncEngine::newestSnapshotCursors() {
  if (!snapshotCursors_) {
    std::optional<Json> manifest;
    if (steps_.newestSnapshotManifest) manifest = steps_.newestSnapshotManifest(*this);
    // A missing manifest is cached as an empty map, so it is not asked for again until the cache
    // is reset.
    snapshotCursors_ = manifest ? cursorsFromJson(*manifest) : std::map<std::string, int64_t>{};
  }
  return *snapshotCursors_;
}

// Returns the devices proven to have nothing new. Without a progress listener nothing is counted
// and the set is empty, which therefore means "not known" rather than "all have news".
std::set<std::string> SyncEngine::countPending(const std::vector<std::string>& devices) {
  std::set<std::string> nothingNew;
  if (!onProgress_) return nothingNew;
  tally_.counting = true;
  for (const auto& deviceId : devices) {
    int64_t count = 0;
    bool complete = true;
    try {
      LogPosition position = positionOf(db_, deviceId);
      std::optional<int64_t> limit;
      if (deviceId != deviceId_) {
        const auto& limits = revocationState().trustedLimits();
        if (auto found = limits.find(deviceId); found != limits.end()) limit = found->second;
      }
      for (const auto& object : listAllObjects(store_, "ops/" + deviceId + "/", position.cursor)) {
        auto parsed = parseOpKey(object.key);
        if (!parsed || parsed->first != deviceId || parsed->second <= position.last) continue;
        if (limit && parsed->second > *limit) {
          // Batches past the limit are not counted, yet they keep the device out of the result
          // because pullDevice still has to scan them.
          complete = false;
          break;
        }
        if (++count % kCountReportEvery == 0) {
          tally_.listedByDevice.set(deviceId, count);
          reportPhase(SyncPhase::checking);
        }
      }
    } catch (...) {
      engine::rethrowIfFatal(std::current_exception());
      // A listing that failed proves nothing, so a count of 0 must not pass for "nothing new".
      complete = false;
    }
    tally_.listedByDevice.set(deviceId, count);
    if (count == 0 && complete) nothingNew.insert(deviceId);
  }
  tally_.counting = false;
  if (tally_.batchesApplied < tally_.expectedBatches()) reportPhase(SyncPhase::catchingUp);
  return nothingNew;
}

}  // namespace ombrel::sync

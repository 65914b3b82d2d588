/*
 * Completes the home store from this device's library: it pushes the outbox, reads the heads
 * there, puts back own batches the store lacks, writes a snapshot, and ends with the head and
 * device record. The whole sequence runs inside one underRoundLock call, and each stage relies on
 * the one before it. What the heads say decides both the floor for restoring and whether a
 * snapshot is written at all. A refusal is thrown and ends the run, while a skip is only noted in
 * the report and leaves out just the snapshot.
 */
#include "core_sync/src/write_back/write_back.h"

#include <set>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/face_assignments_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/library_settings_g.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/src/db/tables/persons_g.h"
#include "core_sync/src/db/tables/unknown_ops_g.h"
#include "core_sync/src/oplog/listing.h"

namespace ombrel::sync {
namespace {

std::vector<db::OutboxRow> outboxRowsOf(db::LibraryDb& db, int64_t seq) {
  return db.call([&](db::DbContext& context) {
    std::vector<db::OutboxRow> rows;
    for (const auto& row : context.select(
             "SELECT * FROM \"outbox\" WHERE \"uploaded_seq\" = ? ORDER BY \"id\" ASC", {db::DbValue(seq)}))
      rows.push_back(db.outbox().map(row));
    return rows;
  });
}

// One tick after `stamp` with `node` as its issuer; none past the widest text form.
std::optional<Hlc> tickAfter(const Hlc& stamp, const std::string& node) {
  // A counter with room left is raised, so (1000, 4) becomes (1000, 5). A full counter starts
  // again at 0 in the next millisecond, which still sorts above the given stamp.
  if (stamp.counter() < kHlcMaxCounter) return Hlc(stamp.wallMs(), stamp.counter() + 1, node);
  if (stamp.wallMs() >= kHlcMaxWallMs) return std::nullopt;
  return Hlc(stamp.wallMs() + 1, 0, node);
}

}  // namespace

std::string writeBackSkipName(WriteBackSkip skip) {
  return skip == WriteBackSkip::behindSnapshot ? "behindSnapshot" : "noHlcAbove";
}

std::string writeBackRefusalName(WriteBackRefusal refusal) {
  switch (refusal) {
    case WriteBackRefusal::nothingHere:
      return "nothingHere";
    case WriteBackRefusal::pushFailed:
      return "pushFailed";
    case WriteBackRefusal::libraryChanged:
      return "libraryChanged";
  }
  return "unknown";
}

std::string WriteBackReport::toString() const {
  return "WriteBackReport(pushed " + std::to_string(pushed) + ", restored " + std::to_string(restored) +
         ", lost " + std::to_string(lost) + ", chunks " + std::to_string(chunks) + ", files " +
         std::to_string(files) + ", skipped " + (skipped ? writeBackSkipName(*skipped) : "null") + ")";
}

WriteBack::WriteBack(WriteBackDeps deps) : deps_(std::move(deps)) {}

WriteBackReport WriteBack::writeBack(const std::string& deviceName,
                                     const std::function<void(const WriteBackProgress&)>& onProgress) {
  auto step = [&](WriteBackStep at, int64_t done = 0, int64_t total = 0) {
    if (!onProgress) return;
    try {
      onProgress(WriteBackProgress{at, done, total});
    } catch (...) {
      // The listener's troubles are not the write back's.
    }
  };
  WriteBackHost& host = deps_.host;
  WriteBackReport report;
  host.underRoundLock([&] {
    host.recordIdentity();
    // Checked before anything is pushed, since a library still waiting for its snapshot or freshly
    // made has no complete copy to give.
    if (host.snapshotLoadPending() || host.isFreshIndex())
      throw WriteBackRefused(WriteBackRefusal::nothingHere);

    step(WriteBackStep::pushing);
    PushOutcome pushed = host.push();
    if (!pushed.errors.empty()) throw WriteBackRefused(WriteBackRefusal::pushFailed);
    report.pushed = pushed.pushed;

    step(WriteBackStep::readingBucket);
    auto outcomes = readHeads(host, listSnapshots(deps_.store), nullptr);
    bool behind = behindSnapshot(outcomes, localCursors(deps_.db));
    int64_t floor = ownFloor(outcomes);

    // This runs even when the device is behind a snapshot, because own batches are still worth
    // putting back when no snapshot may be written.
    auto [lost, restored] = restoreOwnBatches(
        floor, [&](int64_t done, int64_t total) { step(WriteBackStep::restoringOwnBatches, done, total); });
    report.lost = lost;
    report.restored = restored;

    if (behind) report.skipped = WriteBackSkip::behindSnapshot;
    if (!report.skipped) {
      auto keyHlc = writeBackKeyHlc();
      if (!keyHlc) {
        report.skipped = WriteBackSkip::noHlcAbove;
      } else {
        int64_t estimate = estimateChunks();
        int64_t before = db::liveFileCount(deps_.db);
        step(WriteBackStep::writingSnapshot, 0, estimate);
        SnapshotWriteRequest request;
        request.keyHlc = *keyHlc;
        request.prune = false;
        // The estimate can be too low, so the total grows with n and done never passes it.
        request.onChunk = [&](int64_t n) { step(WriteBackStep::writingSnapshot, n, std::max(n, estimate)); };
        // The margin is a tenth of the count but at least 10 files: from 1000 files, 900 pass and
        // 899 stop the write; from 50 files, 40 pass and 39 stop it. The count is captured by
        // value before the write begins.
        request.beforeManifest = [before](int64_t written) {
          // A copy that lost more than a tenth of the files since the count would replace a better one.
          if (written < before - std::max(before / 10, int64_t{10}))
            throw WriteBackRefused(WriteBackRefusal::libraryChanged);
        };
        // When the host wrote nothing, the snapshot fields keep their defaults and skipped stays
        // empty.
        if (auto written = host.writeSnapshot(request)) {
          report.snapshotKey = written->key;
          report.chunks = written->chunks;
          report.files = written->files;
        }
      }
    }

    step(WriteBackStep::writingDeviceRecord);
    host.writeHead(db::readKvInt(deps_.db, "lastOwnSeq", 0));
    host.refreshDeviceRecord(deviceName);
    deps_.db.putKv("deviceRecordWrittenMs", std::to_string(deps_.nowMs()));
  });
  return report;
}

// Groups without a single readable head are dropped first, so the floor comes from the second
// group that has one, not simply the second listed. If groups 1 and 3 have heads and 2 has none,
// group 3 decides. With fewer than two such groups, or when this device is not in the floor, the
// result is 0 and every own seq above 0 is considered.
int64_t WriteBack::ownFloor(const std::vector<std::vector<HeadOutcome>>& outcomes) const {
  std::vector<std::vector<CursorMap>> groups;
  for (const auto& group : outcomes) {
    std::vector<CursorMap> maps;
    for (const auto& outcome : group)
      if (outcome.head) maps.push_back(outcome.head->cursors);
    if (!maps.empty()) groups.push_back(std::move(maps));
  }
  if (groups.size() < 2) return 0;
  for (const auto& [device, seq] : cursorFloor(groups[1]))
    if (device == deps_.deviceId) return seq;
  return 0;
}

// Compares three sources: seqs in the store, seqs the local outbox marks as pushed, and the last
// own seq. With floor 3, last own seq 8, stored {4, 5} and pushed {5, 7}, seq 7 is to be put back.
// Of the five seqs 4 to 8, three are known, so 6 and 8 count as lost.
std::pair<int64_t, int64_t> WriteBack::restoreOwnBatches(
    int64_t floor, const std::function<void(int64_t done, int64_t total)>& onBatch) {
  const std::string& self = deps_.deviceId;
  std::set<int64_t> inBucket;
  for (const auto& object : listAllObjects(deps_.store, "ops/" + self + "/")) {
    auto where = parseOpKey(object.key);
    if (where && where->first == self) inBucket.insert(where->second);
  }
  std::set<int64_t> candidates;
  std::vector<int64_t> toRestore;
  for (int64_t seq : pushedSeqs(deps_.db)) {
    if (seq <= floor) continue;
    candidates.insert(seq);
    if (!inBucket.count(seq)) toRestore.push_back(seq);
  }

  int64_t restored = 0;
  int64_t total = static_cast<int64_t>(toRestore.size());
  for (int64_t i = 0; i < total; ++i) {
    int64_t seq = toRestore[static_cast<size_t>(i)];
    auto rows = outboxRowsOf(deps_.db, seq);
    std::vector<OpPtr> ops = deps_.host.opsOfRows(rows);
    if (ops.empty()) continue;
    // The batch is rebuilt under its old seq, so its key is the one the store lacks, and that key
    // also goes into the sealing.
    OpBatch batch = OpBatch::forPush(self, seq, rows.front().createdMs(), std::move(ops));
    std::string key = batch.key();
    Bytes sealed = deps_.crypto.sealOpLog(deps_.host.batchBytes(batch), key);
    bool written = putIfAbsent(key, sealed);
    if (onBatch) onBatch(i + 1, total);
    if (written) ++restored;
  }

  // A set holds a seq found in both sources once, so the loop below takes each off the lost count
  // a single time.
  std::set<int64_t> known = inBucket;
  known.insert(candidates.begin(), candidates.end());
  int64_t lastOwn = deps_.host.lastOwnSeq();
  int64_t lost = std::max<int64_t>(0, lastOwn - floor);
  for (auto it = known.upper_bound(floor); it != known.end() && *it <= lastOwn; ++it)
    --lost;
  return {lost, restored};
}

// A failed precondition means the object exists and is an ordinary false. A store that can't do
// conditional puts gets a lookup followed by a plain put. Other store errors pass through to the
// caller.
bool WriteBack::putIfAbsent(const std::string& key, ByteView bytes) {
  storage::PutOptions options;
  options.ifNoneMatch = true;
  try {
    deps_.store.put(key, bytes, options);
    return true;
  } catch (const storage::PreconditionFailed&) {
    return false;
  } catch (const storage::UnsupportedCondition&) {
    if (deps_.store.head(key)) return false;
    deps_.store.put(key, bytes);
    return true;
  }
}

// The snapshot's key stamp must not sort below a stored one. If the newest stored stamp is (1000,
// 4) and the newest applied one is (900, 0) or equal to it, the key is one tick on, (1000, 5); if
// the applied one is newer, it is used as it is. With no stamp on either side the result is none,
// and the caller skips the snapshot.
std::optional<Hlc> WriteBack::writeBackKeyHlc() {
  std::optional<Hlc> applied;
  if (auto text = db::getKv(deps_.db, "newestAppliedHlc")) applied = Hlc::tryParse(*text);
  std::optional<Hlc> newest;
  for (const auto& object : listAllObjects(deps_.store, "snapshots/")) {
    auto id = snapshotIdOf(object.key);
    if (!id) continue;
    auto stamp = Hlc::tryParse(id->substr(0, id->find('~')));
    if (stamp && (!newest || *stamp > *newest)) newest = stamp;
  }
  if (newest && !(applied && *applied > *newest)) return tickAfter(*newest, deps_.deviceId);
  return applied;
}

int64_t WriteBack::estimateChunks() {
  db::LibraryDb& db = deps_.db;
  int64_t rows = 0;
  for (const db::Table* table :
       {static_cast<const db::Table*>(&db.collections()),
        static_cast<const db::Table*>(&db.fileCollections()), static_cast<const db::Table*>(&db.files()),
        static_cast<const db::Table*>(&db.unknownOps()),
        static_cast<const db::Table*>(&db.librarySettingRows()), static_cast<const db::Table*>(&db.persons()),
        static_cast<const db::Table*>(&db.faceAssignments())})
    rows += db::rowCount(db, *table);
  // Rounds up: 5000 rows give 1 chunk, 12001 give 3, and an empty library gives 0.
  return (rows + kChunkRows - 1) / kChunkRows;
}

}  // namespace ombrel::sync

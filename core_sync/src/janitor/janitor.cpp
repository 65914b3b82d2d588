/*
 * Deletes op batches from the store once two snapshot generations cover them, and separately
 * aborts stale multipart uploads. Janitor::run passes a chain of gates, each with its own outcome,
 * before it deletes anything. On the way cursorsOf reads one snapshot, floorOf folds a group into
 * one map of device to seq, and the older group's seqs become the limits for deleteCovered.
 * sweepMultipart is independent and keeps its own interval stamp in kv. In both, the local clock
 * decides whether the interval has passed, while the age of stored objects is measured against
 * serverNowMs.
 */
#include "core_sync/src/janitor/janitor.h"

#include <utility>

#include "core_storage/src/common/public_access.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/sync_engine/snapshot_common.h"

namespace ombrel::sync {

const char* janitorOutcomeName(JanitorOutcome outcome) {
  switch (outcome) {
    case JanitorOutcome::disabled:
      return "disabled";
    case JanitorOutcome::throttled:
      return "throttled";
    case JanitorOutcome::tooFewSnapshots:
      return "tooFewSnapshots";
    case JanitorOutcome::snapshotUnreadable:
      return "snapshotUnreadable";
    case JanitorOutcome::behindSnapshot:
      return "behindSnapshot";
    case JanitorOutcome::collected:
      return "collected";
  }
  return "";
}

std::string JanitorReport::toString() const {
  return std::string("JanitorReport(") + janitorOutcomeName(outcome) + ", deleted " +
         std::to_string(deleted) + ")";
}

bool isJanitorEnabled(db::LibraryDb& db) {
  auto value = db::getKv(db, "janitorEnabled");
  // A missing entry means enabled. Other texts, such as "no" or "False", leave it on too.
  return !value || (*value != "0" && *value != "false");
}

std::map<std::string, std::string> cursorKeys(db::LibraryDb& db) {
  return db.call([](db::DbContext& context) {
    std::map<std::string, std::string> keys;
    for (const auto& row : context.select("SELECT device_id, last_key FROM sync_cursors")) {
      auto* device = std::get_if<std::string>(&row.at(0));
      auto* last = std::get_if<std::string>(&row.at(1));
      // A row whose key is not text is skipped, so run later sees that device as one without a
      // cursor.
      if (device && last) keys[*device] = *last;
    }
    return keys;
  });
}

Janitor::Janitor(db::LibraryDb& db, storage::ObjectStore& store, const crypto::SodiumSyncCrypto& crypto,
                 std::function<int64_t()> clock, std::function<std::set<std::string>()> removedWriters,
                 JanitorOptions options)
    : db_(db),
      store_(store),
      crypto_(crypto),
      clock_(std::move(clock)),
      removedWriters_(std::move(removedWriters)),
      options_(std::move(options)) {}

// None and an exception lead to different ends: floorOf skips a refused snapshot, while a throw
// makes run stop with snapshotUnreadable.
std::optional<CursorMap> Janitor::cursorsOf(const SnapshotRef& ref) {
  Bytes opened = crypto_.openOpLog(store_.get(ref.key), ref.key);
  if (verifier_) {
    auto body = verifier_(ref, opened);
    if (!body) return std::nullopt;
    // The cursors are parsed from the body the verifier hands back, not from the bytes as opened.
    opened = std::move(*body);
  }
  SnapshotCursors read = readSnapshotCursors(opened);
  // The count is compared with siblingCount before the store is asked: a manifest that names 5
  // chunks with 4 siblings fails without that request.
  if (ref.isManifest && (!read.chunks || *read.chunks > ref.siblingCount ||
                         !snapshotChunksListed(store_, ref.key, *read.chunks)))
    throw storage::FormatError("snapshot chunks missing");
  return read.cursors;
}

std::optional<CursorMap> Janitor::floorOf(const SnapshotGroup& group) {
  std::vector<CursorMap> maps;
  for (const auto& ref : group)
    if (auto cursors = cursorsOf(ref)) maps.push_back(std::move(*cursors));
  // None differs from an empty map here: none does not count towards the two floors run needs, an
  // empty map does.
  if (maps.empty()) return std::nullopt;
  return cursorFloor(maps);
}

JanitorReport Janitor::run() {
  int64_t now = clock_();
  if (!isJanitorEnabled(db_)) return {JanitorOutcome::disabled, 0};
  int64_t last = db::readKvInt(db_, "lastJanitorMs", -1);
  // A stamp in the future does not throttle: with last 1000 and now 400 the difference is -600, so
  // the run goes ahead and overwrites the stamp. The -1 stands for no earlier run.
  if (last >= 0 && now - last >= 0 && now - last < options_.intervalMs) return {JanitorOutcome::throttled, 0};
  // Written first: a run that fails later still counts for the interval.
  db_.putKv("lastJanitorMs", std::to_string(now));

  int64_t serverNow = serverNowMs(store_, now);
  auto listed =
      withoutRefused(listSnapshots(store_), removedWriters_ ? removedWriters_() : std::set<std::string>{});
  // A snapshot this device found broken covers nothing; a future stamp does not make a generation newest.
  std::vector<SnapshotGroup> groups;
  for (auto& group : futureGroupsLast(std::move(listed), serverNow)) {
    SnapshotGroup usable;
    for (auto& ref : group)
      if (!isSnapshotBroken(db_, ref.key)) usable.push_back(std::move(ref));
    // A group left with no usable snapshot drops out, and the next one moves up to count towards
    // the two.
    if (!usable.empty()) groups.push_back(std::move(usable));
  }
  if (groups.size() < 2) return {JanitorOutcome::tooFewSnapshots, 0};

  // Readers refuse snapshots their writers did not sign, so those cover nothing here either.
  std::vector<CursorMap> floors;
  try {
    for (const auto& group : groups) {
      // Older groups are not fetched once two floors are there. If the first group is refused
      // entirely, the floors come from the second and third.
      if (floors.size() == 2) break;
      if (auto floor = floorOf(group)) floors.push_back(std::move(*floor));
    }
  } catch (const std::exception&) {
    return {JanitorOutcome::snapshotUnreadable, 0};
  }
  if (floors.size() < 2) return {JanitorOutcome::tooFewSnapshots, 0};
  CursorMap newest = std::move(floors[0]);
  CursorMap older = std::move(floors[1]);
  if (older.empty()) return {JanitorOutcome::collected, 0};

  auto mine = cursorKeys(db_);
  // This loop ends before the first delete, so one device that is behind stops the whole run with
  // the batches untouched.
  for (const auto& [device, seq] : older) {
    auto cursor = mine.find(device);
    if (cursor == mine.end()) return {JanitorOutcome::behindSnapshot, 0};
    auto parsed = parseOpKey(cursor->second);
    // The cursor must be a key of the same device at or past the covered seq: for seq 40, a cursor
    // at 39 stops the run and one at 40 passes.
    if (!parsed || parsed->first != device || parsed->second < seq)
      return {JanitorOutcome::behindSnapshot, 0};
  }

  std::map<std::string, int64_t> newestByDevice(newest.begin(), newest.end());
  int64_t deleted = 0;
  for (const auto& [device, seq] : older) {
    // The older seq is the limit, as both generations reach it. With older 40 and newest 55,
    // batches up to 40 may go; a device missing from the newest, or at 30 there, is skipped.
    auto inNewest = newestByDevice.find(device);
    if (inNewest != newestByDevice.end() && inNewest->second >= seq)
      deleted += deleteCovered(device, seq, serverNow);
  }
  return {JanitorOutcome::collected, deleted};
}

// Works one step behind the listing: an eligible batch is held, and is gathered when a later batch
// of the device turns up. With old batches 1 to 4 and upTo 9, 1 to 3 go and 4 stays; with upTo 2,
// batch 3 releases 2 and then ends the walk.
int64_t Janitor::deleteCovered(const std::string& device, int64_t upTo, int64_t serverNow) {
  const std::string prefix = options_.opPrefix + device + "/";
  std::vector<std::string> gathered;
  int64_t deleted = 0;
  auto flush = [&] {
    if (gathered.empty()) return;
    store_.deleteMany(gathered);
    deleted += static_cast<int64_t>(gathered.size());
    gathered.clear();
  };
  // A device's newest batch stays: if the answer to its put was lost, the device puts that key again later
  // and must find it taken, not write new ops under a number the others have already passed.
  std::optional<std::string> held;
  // Page by page, so the listing stops at the first batch beyond the covered one.
  std::optional<std::string> marker;
  while (true) {
    storage::ListPage page = store_.list(prefix, storage::ListOptions{marker});
    for (const auto& object : page.objects) {
      if (object.key.compare(0, prefix.size(), prefix) != 0) continue;
      auto parsed = parseOpKey(object.key);
      // Keys that are not batches of this device are passed over before the held one is looked at,
      // so a stray object cannot release it.
      if (!parsed || parsed->first != device) continue;
      if (held) {
        gathered.push_back(*held);
        held.reset();
        if (gathered.size() >= options_.batchSize) flush();
      }
      if (parsed->second > upTo) {
        flush();
        return deleted;
      }
      // A young batch is skipped without ending the walk, but it has already released the one
      // before it: with 5 old and 6 young, 5 is deleted and 6 stays.
      if (options_.minAgeMs > 0 && object.modifiedMs && serverNow - *object.modifiedMs < options_.minAgeMs)
        continue;
      held = object.key;
    }
    if (!page.truncated || page.objects.empty()) break;
    std::string next = page.objects.back().key;
    // A store that repeats a page would keep this loop running forever, so the last key must sort
    // after the previous marker.
    if (marker && storage::compareObjectKeys(next, *marker) <= 0)
      throw storage::StoreException("listing truncated without a way forward");
    marker = next;
  }
  // The listing ended at or below upTo; whatever is still held is left in the store.
  flush();
  return deleted;
}

std::set<std::string> multipartIdsInQueue(db::LibraryDb& db) {
  return db.call([](db::DbContext& context) {
    std::set<std::string> ids;
    for (const auto& row : context.select(
             "SELECT multipart_upload_id AS m FROM upload_queue WHERE multipart_upload_id IS NOT NULL"))
      if (auto* id = std::get_if<std::string>(&row.at(0))) ids.insert(*id);
    return ids;
  });
}

namespace {

// The id in "files/<id>/original".
std::optional<std::string> originalFileIdOf(std::string_view key) {
  constexpr std::string_view kHead = "files/";
  constexpr std::string_view kTail = "/original";
  // The <= also rejects an empty id: "files//original" has 15 characters, exactly head plus tail,
  // while "files/a/original" has 16 and gives "a".
  if (key.size() <= kHead.size() + kTail.size() || key.substr(0, kHead.size()) != kHead ||
      key.substr(key.size() - kTail.size()) != kTail)
    return std::nullopt;
  std::string_view id = key.substr(kHead.size(), key.size() - kHead.size() - kTail.size());
  if (id.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

}  // namespace

int64_t sweepMultipart(db::LibraryDb& db, storage::ObjectStore& store, int64_t nowMs,
                       const MultipartSweepTuning& tuning) {
  auto* lister = storage::publicAccessOf(store);
  if (!lister) return 0;
  int64_t last = db::readKvInt(db, "lastMultipartSweepMs", -1);
  if (last >= 0 && nowMs - last >= 0 && nowMs - last < tuning.intervalMs) return 0;
  // Written before the work, so a sweep that fails midway also waits for the next interval.
  db.putKv("lastMultipartSweepMs", std::to_string(nowMs));
  int64_t serverNow = serverNowMs(store, nowMs);
  int64_t aborted = 0;
  try {
    auto queued = multipartIdsInQueue(db);
    std::vector<std::pair<storage::PendingMultipart, std::string>> candidates;
    for (const auto& upload : lister->listMultipartUploads("")) {
      if (upload.key.rfind("files/", 0) != 0 && upload.key.rfind("links/", 0) != 0) continue;
      // An upload the queue still holds is left alone whatever its age, as is one without a start
      // time, which neither limit can judge.
      if (!upload.initiatedMs || queued.count(upload.uploadId)) continue;
      if (*upload.initiatedMs <= serverNow - tuning.maxAgeMs) {
        store.abortMultipartUpload(upload.key, upload.uploadId);
        ++aborted;
        continue;
      }
      // With the default limits, an upload of 8 days was aborted above, one of 30 minutes is left,
      // and an original of 2 days becomes a candidate. A link of 2 days waits for the upper limit.
      if (*upload.initiatedMs > serverNow - tuning.minAgeMs) continue;
      if (auto fileId = originalFileIdOf(upload.key)) candidates.emplace_back(upload, *fileId);
    }
    if (!candidates.empty()) {
      std::vector<std::string> fileIds;
      for (const auto& [upload, fileId] : candidates)
        fileIds.push_back(fileId);
      // This device's queue has moved on from these uploads; files it does not know wait for the age limit.
      auto known = db::queuedFileIds(db, fileIds);
      for (const auto& [upload, fileId] : candidates) {
        if (!known.count(fileId)) continue;
        store.abortMultipartUpload(upload.key, upload.uploadId);
        ++aborted;
      }
    }
  } catch (const storage::StoreException&) {
  }
  // Also reached after a caught store failure, so the aborts done before it are still counted.
  return aborted;
}

}  // namespace ombrel::sync

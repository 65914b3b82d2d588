/*
 * Finds the files that still need their text read, counts the progress and stores results in the
 * local index. A version 1 row in ml_text marks a file as dealt with, even when its body is null
 * after a refusal, so it is not offered again. Both ways of storing a text, from this device's
 * engine or from a shard, leave an existing row as it is.
 */
#include "features/search/text_scan/text_scan_queries.h"

#include <utility>

namespace ombrel::search {

namespace {

using sync::db::DbContext;
using sync::db::DbValue;

// The trash condition is kept from choosing the index: the newest-first walk must use the capture order.
constexpr const char* kTextEligible =
    "f.deleted_hlc IS NULL AND +f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' AND "
    "f.pair_role IS NULL AND f.kind IN ('image', 'raw', 'video')";

}  // namespace

std::vector<std::string> textScanCandidates(sync::db::LibraryDb& db, const std::set<std::string>& skip,
                                            int64_t limit) {
  return db.call([&](DbContext& context) {
    std::vector<std::string> ids;
    // Skipped ids are dropped after the query, so the query asks for that many more: a limit of 50
    // with 3 skipped fetches up to 53 rows, and 50 remain even if all three are among them.
    auto rows = context.select(std::string("SELECT f.id FROM files f WHERE ") + kTextEligible +
                                   " AND NOT EXISTS (SELECT 1 FROM ml_text t WHERE t.file_id = f.id AND "
                                   "t.version = 1) ORDER BY f.capture_ms DESC LIMIT ?",
                               {DbValue(limit + static_cast<int64_t>(skip.size()))});
    for (auto& row : rows) {
      std::string id = sync::db::convertText(row["id"]);
      if (skip.count(id)) continue;
      // When fewer skipped ids turned up than allowed for, the surplus rows are cut here.
      if (static_cast<int64_t>(ids.size()) >= limit) break;
      ids.push_back(std::move(id));
    }
    return ids;
  });
}

CandidatePage textScanCandidatesAfter(sync::db::LibraryDb& db, const std::set<std::string>& skip,
                                      const std::optional<CandidateCursor>& after, int64_t limit) {
  return db.call([&](DbContext& context) {
    // The condition is the same as in the walk above, but skip, cursor and limit are handed on to
    // the shared helper.
    return sync::db::candidatesAfter(
        context,
        std::string("SELECT f.id, f.capture_ms FROM files f WHERE ") + kTextEligible +
            " AND NOT EXISTS (SELECT 1 FROM ml_text t WHERE t.file_id = f.id AND t.version = 1)",
        skip, after, limit);
  });
}

// Asks the walk's own condition about a single file. The two must stay in step, or a file could
// pass here that the walk would not offer.
bool isTextScanCandidate(sync::db::LibraryDb& db, const std::string& fileId) {
  return db.call([&](DbContext& context) {
    return !context
                .select(
                    std::string("SELECT 1 FROM files f WHERE f.id = ? AND ") + kTextEligible +
                        " AND NOT EXISTS (SELECT 1 FROM ml_text t WHERE t.file_id = f.id AND t.version = 1)",
                    {DbValue(fileId)})
                .empty();
  });
}

TextScanCounts readTextScanCounts(sync::db::LibraryDb& db) {
  return db.call([](DbContext& context) { return readTextScanCountsIn(context); });
}

TextScanCounts readTextScanCountsIn(DbContext& context) {
  // The left join keeps files without a row, and count(t.file_id) passes over their nulls. One
  // file with "Hi", one refused and one unread give total 3, done 2, with text 1.
  auto rows = context.select(std::string("SELECT count(*) AS total, count(t.file_id) AS done, "
                                         "count(CASE WHEN t.body IS NOT NULL AND t.body <> '' THEN 1 END) "
                                         "AS with_text FROM files f LEFT JOIN ml_text t ON t.file_id = f.id "
                                         "AND t.version = 1 WHERE ") +
                             kTextEligible);
  TextScanCounts counts;
  if (rows.empty()) return counts;
  counts.total = sync::db::convertInteger(rows.front()["total"], "total");
  counts.done = sync::db::convertInteger(rows.front()["done"], "done");
  counts.withText = sync::db::convertInteger(rows.front()["with_text"], "with_text");
  return counts;
}

void saveFileText(sync::db::LibraryDb& db, const std::string& fileId,
                  const std::optional<std::string>& body) {
  db.call([&](DbContext& context) {
    // A refusal is stored with a null body and as shipped already, so it does not wait for a
    // shard. An empty text is a real result and starts unshipped.
    context.execute("INSERT OR IGNORE INTO ml_text (file_id, version, body, shipped) VALUES (?, 1, ?, ?)",
                    {DbValue(fileId), body ? DbValue(*body) : DbValue(), DbValue(int64_t{body ? 0 : 1})});
  });
}

void deleteTextsOfDeletedFiles(sync::db::LibraryDb& db) {
  db.call([&](DbContext& context) {
    // Goes by deleted_hlc alone, so files that are only in the trash keep their texts.
    context.execute(
        "DELETE FROM ml_text WHERE file_id IN (SELECT id FROM files WHERE deleted_hlc IS NOT NULL)");
  });
}

// Both bounds are tested after the shard is added, so the one that crosses them is kept: 7 MiB
// held and 2 MiB more gives 9 MiB and true. The caller then has to take and write them.
bool TakenShards::add(TakenShard shard) {
  constexpr size_t kMostShards = 10;
  constexpr size_t kMostBytes = size_t(8) << 20;
  for (const auto& entry : shard.entries)
    bytes_ += entry.fileId.size() + entry.body.size();
  shards_.push_back(std::move(shard));
  return shards_.size() >= kMostShards || bytes_ >= kMostBytes;
}

std::vector<TakenShard> TakenShards::take() {
  // Reset together with the list; otherwise the next small shard would at once report a full
  // batch.
  bytes_ = 0;
  return std::exchange(shards_, {});
}

void applyShardTexts(sync::db::LibraryDb& db, const std::vector<TakenShard>& shards) {
  db.call([&](DbContext& context) {
    // A shard's key commits together with its texts, so a failed write does not leave a shard
    // recorded as taken in without them.
    context.transaction([&] {
      for (const auto& shard : shards) {
        for (const auto& entry : shard.entries)
          context.execute(
              "INSERT OR IGNORE INTO ml_text (file_id, version, body, shipped) VALUES (?, 1, ?, 1)",
              {DbValue(entry.fileId), DbValue(entry.body)});
        // Recorded even when the shard had no entries or all its files already had a text.
        context.execute("INSERT OR IGNORE INTO ml_shards (key) VALUES (?)", {DbValue(shard.key)});
      }
    });
  });
}

}  // namespace ombrel::search

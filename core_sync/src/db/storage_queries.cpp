/*
 * Answers the storage questions of a library: usage by kind, year and source, the largest files,
 * local copies, freeable bytes and what an album selection holds. Functions ending in In run on a
 * DbContext the caller already has, so several can share one; most have a twin that opens it with
 * db.call. Sums over file sizes are taken as floating point and brought back to integers by
 * clampFigure. Grouped rows become UsageSlice values, which are then added up in memory by kind,
 * year or source.
 */
#include "core_sync/src/db/storage_queries.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/src/db/view_queries.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel::sync::db {
namespace {

// The first placeholder is the failed status inside SUM, where the comparison counts as 1 or 0;
// then come two source kinds and two excluded statuses. The separate operation_id IS NULL test is
// needed because NULL NOT IN a filled list is NULL, which would drop rows without an operation.
constexpr const char* kQueuedPlainSql =
    "SELECT collection_id, COUNT(*) AS n, COALESCE(SUM(size_bytes), 0) AS b, COALESCE(SUM(status = ?), 0) AS "
    "f FROM "
    "upload_queue WHERE source_kind IN (?, ?) AND status NOT IN (?, ?) AND (operation_id IS NULL OR "
    "operation_id NOT "
    "IN (SELECT id FROM upload_operations WHERE cancelled_ms IS NOT NULL)) GROUP BY collection_id";

// Sizes below 0 read as 0, summed in floating point with TOTAL, which never overflows.
constexpr const char* kOriginalSum = "TOTAL(MAX(original_bytes, 0))";
constexpr const char* kThumbSum = "TOTAL(MAX(thumb_s_bytes, 0) + MAX(thumb_l_bytes, 0))";
// The column names are unqualified, so this suits queries where files is the only table having
// them; the joined queries spell the test out with their own alias.
constexpr const char* kLive = "deleted_hlc IS NULL AND created_hlc <> ''";
constexpr const char* kMediaKind = "(kind IS NULL OR kind IN ('image', 'video', 'raw'))";

// The capture's calendar year: in its own offset when one within ±18 h is stored, else in local time;
// none when SQLite cannot place it.
constexpr const char* kCaptureYear =
    "CASE WHEN capture_ms IS NULL THEN NULL "
    "WHEN tz_offset_min BETWEEN -1080 AND 1080 THEN "
    "CAST(strftime('%Y', (capture_ms + tz_offset_min * 60000) / 1000, 'unixepoch') AS INTEGER) "
    "ELSE CAST(strftime('%Y', capture_ms / 1000, 'unixepoch', 'localtime') AS INTEGER) END";

// Expects the columns n, o and t as sliceColumns names them. Nulls read as 0, and a negative count
// is raised to 0.
UsageSlice sliceOf(const ResultRow& row) {
  return {std::max<int64_t>(optionalInteger(row["n"], "n").value_or(0), 0),
          clampFigure(isNull(row["o"]) ? 0.0 : convertReal(row["o"], "o")),
          clampFigure(isNull(row["t"]) ? 0.0 : convertReal(row["t"], "t"))};
}

// The count leaves out rows with a pair_role while the sums take in every row: three files of
// which one has a role give n = 2 with the bytes of all three.
std::string sliceColumns() {
  return std::string("COALESCE(SUM(pair_role IS NULL), 0) AS n, ") + kOriginalSum + " AS o, " + kThumbSum +
         " AS t";
}

// Returns a reference into stats, so the caller can add to it directly. A trashed "file" has no
// slice of its own and lands in trashedOther; raw and null kinds fall to other. An empty optional
// equals none of the literals, so null needs no separate test.
UsageSlice& kindSlice(StorageStats& stats, const std::optional<std::string>& kind, bool trashed) {
  if (trashed) {
    if (kind == "image") return stats.trashedImages;
    if (kind == "video") return stats.trashedVideos;
    return stats.trashedOther;
  }
  if (kind == "image") return stats.images;
  if (kind == "file") return stats.files;
  if (kind == "video") return stats.videos;
  return stats.other;
}

bool isMediaKind(const std::optional<std::string>& kind) {
  // A null kind counts as media, as in the SQL conditions here. Testing it first also keeps the
  // dereferences from touching an empty optional.
  return !kind || *kind == "image" || *kind == "video" || *kind == "raw";
}

}  // namespace

int64_t clampFigure(double value) {
  if (!(value > 0)) return 0;  // NaN too
  // The bound is tested before the cast, because converting a double outside the int64_t range is
  // undefined. Infinity stops here too; 12.7 goes on and becomes 12.
  if (value >= static_cast<double>(kMaxFigure)) return kMaxFigure;
  return static_cast<int64_t>(value);
}

// There is no test on deletion, so collections with deleted_hlc set come back as well.
std::vector<CollectionRow> fileFoldersIn(LibraryDb& db, DbContext& context) {
  std::vector<CollectionRow> rows;
  for (const auto& row :
       context.select("SELECT * FROM collections WHERE kind IN ('file_folder', 'file_root')"))
    rows.push_back(db.collections().map(row));
  return rows;
}

std::vector<CollectionRow> fileFolders(LibraryDb& db) {
  return db.call([&](DbContext& context) { return fileFoldersIn(db, context); });
}

std::vector<QueuedPlainFiles> queuedPlainFilesIn(DbContext& context) {
  std::vector<QueuedPlainFiles> out;
  // The values bind in the order their placeholders stand in the text, so the failed status of the
  // SELECT list goes first.
  for (const auto& row : context.select(
           kQueuedPlainSql, {DbValue(queue_status::failed), DbValue("plain_file"), DbValue("folder_file"),
                             DbValue(queue_status::done), DbValue(queue_status::duplicate)}))
    out.push_back({convertText(row["collection_id"]), convertInteger(row["n"], "n"),
                   convertInteger(row["b"], "b"), convertInteger(row["f"], "f")});
  return out;
}

std::vector<QueuedPlainFiles> queuedPlainFiles(LibraryDb& db) {
  return db.call([](DbContext& context) { return queuedPlainFilesIn(context); });
}

// Rows come back chunk by chunk in whatever order SQLite finds them, not in the order of ids, and
// an id without a row is simply missing.
std::vector<UploadQueueRow> queueRowsByIds(LibraryDb& db, const std::vector<int64_t>& ids) {
  std::vector<UploadQueueRow> rows;
  if (ids.empty()) return rows;
  db.call([&](DbContext& context) {
    for (const auto& chunk : chunksOf(ids)) {
      std::vector<DbValue> args(chunk.begin(), chunk.end());
      for (const auto& row : context.select(
               "SELECT * FROM upload_queue WHERE id IN (" + placeholders(chunk.size()) + ")", args))
        rows.push_back(db.uploadQueue().map(row));
    }
  });
  return rows;
}

std::set<std::string> folderIdsOfFiles(LibraryDb& db, const std::vector<std::string>& fileIds) {
  // DISTINCT works only within one chunk; the set removes folders that turn up again in another.
  std::set<std::string> folders;
  if (fileIds.empty()) return folders;
  db.call([&](DbContext& context) {
    for (const auto& chunk : chunksOf(fileIds)) {
      // The kind comes before the file ids because its placeholder stands before the IN list.
      std::vector<DbValue> args{DbValue("file_folder")};
      args.insert(args.end(), chunk.begin(), chunk.end());
      for (const auto& row : context.select("SELECT DISTINCT m.collection_id FROM file_collections m JOIN "
                                            "collections c ON c.id = m.collection_id "
                                            "WHERE c.kind = ? AND m.removed = 0 AND m.file_id IN (" +
                                                placeholders(chunk.size()) + ")",
                                            args))
        folders.insert(convertText(row["collection_id"]));
    }
  });
  return folders;
}

// Trashed files still count here, since kLive does not look at trashed_ms. The query has no GROUP
// BY, so one row covers all files and its count is not used.
StorageUsage storageUsage(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    auto rows = context.select(std::string("SELECT ") + kOriginalSum + " AS o, " + kThumbSum +
                               " AS t FROM files WHERE " + kLive);
    StorageUsage usage;
    if (rows.empty()) return usage;
    auto slice = sliceOf(rows.front());
    usage.originalBytes = slice.originalBytes;
    usage.thumbBytes = slice.thumbBytes;
    return usage;
  });
}

std::optional<CaptureEdge> edgeIn(DbContext& context, SortOrder order) {
  std::string sql =
      "SELECT f.capture_ms, f.tz_offset_min\n  FROM files f\n  WHERE f.deleted_hlc IS NULL AND f.created_hlc "
      "<> ''\n"
      "  AND f.pair_role IS NULL AND f.hidden = 0\n  AND f.capture_ms IS NOT NULL AND (f.kind IS NULL OR "
      "f.kind IN "
      "('image', 'video', 'raw'))\n  ORDER BY f.capture_ms ";
  // Ascending order puts the oldest capture first, descending the newest, and LIMIT 1 keeps just
  // that row. Only these two fixed words are joined into the text.
  sql += order == SortOrder::ascending ? "ASC" : "DESC";
  sql += "\n  LIMIT 1";
  auto rows = context.select(sql);
  if (rows.empty()) return std::nullopt;
  return CaptureEdge{convertInteger(rows.front()["capture_ms"], "capture_ms"),
                     optionalInteger(rows.front()["tz_offset_min"], "n")};
}

std::optional<CaptureEdge> edge(LibraryDb& db, SortOrder order) {
  return db.call([&](DbContext& context) { return edgeIn(context, order); });
}

// Only the SQL text of the visibility condition is used, so it must hold no placeholders of its
// own: the limit is the one value bound. Equal sizes are ordered by id, which keeps the list the
// same from call to call.
std::vector<LargeFile> largestFilesIn(LibraryDb& db, DbContext& context, int64_t limit) {
  std::string sql =
      "SELECT id, kind, original_bytes, file_name, capture_ms, tz_offset_min, duration_ms FROM files WHERE " +
      isMainTimelineVisible(db.files()).sql +
      " AND original_bytes > 0 ORDER BY original_bytes DESC, id ASC LIMIT ?";
  std::vector<LargeFile> files;
  for (const auto& row : context.select(sql, {DbValue(limit)}))
    files.push_back({convertText(row["id"]), optionalText(row["kind"]),
                     std::min(convertInteger(row["original_bytes"], "bytes"), kMaxFigure),
                     optionalText(row["file_name"]), optionalInteger(row["capture_ms"], "n"),
                     optionalInteger(row["tz_offset_min"], "n"), optionalInteger(row["duration_ms"], "n")});
  return files;
}

std::vector<LargeFile> largestFiles(LibraryDb& db, int64_t limit) {
  return db.call([&](DbContext& context) { return largestFilesIn(db, context, limit); });
}

// One grouped query feeds both splits. Each group of year, kind and trashed state is added to its
// kind's slice, and media kinds are added again to a year or to undated, so the two splits overlap
// and must not be summed together. Trashed media count in their year as well.
StorageStats storageStatsIn(LibraryDb& db, DbContext& context) {
  StorageStats stats;
  std::map<int64_t, UsageSlice> photoYears;
  std::map<int64_t, UsageSlice> videoYears;
  {
    // The inner SELECT works out the year and the trashed flag for each row, so the outer one can
    // group by them under plain names.
    std::string sql = "SELECT year, kind, trashed, " + sliceColumns() + " FROM (SELECT " + kCaptureYear +
                      " AS year, kind, trashed_ms IS NOT NULL AS trashed, pair_role, original_bytes, "
                      "thumb_s_bytes, thumb_l_bytes FROM files WHERE " +
                      kLive + ") GROUP BY year, kind, trashed";
    for (const auto& row : context.select(sql)) {
      auto kind = optionalText(row["kind"]);
      bool trashed = optionalInteger(row["trashed"], "trashed").value_or(0) != 0;
      auto slice = sliceOf(row);
      kindSlice(stats, kind, trashed) += slice;
      // Kinds outside the media ones, such as "file", stay out of the years and of undated.
      if (!isMediaKind(kind)) continue;
      auto year = optionalInteger(row["year"], "year");
      if (!year) {
        stats.undated += slice;
      } else if (kind == "video") {
        videoYears[*year] += slice;
      } else {
        photoYears[*year] += slice;
      }
    }
  }
  // Merges both maps by year, in ascending order: photos in 2019 and 2021 with videos in 2021 give
  // two entries, and 2019 keeps a default video slice.
  std::map<int64_t, YearUsage> years;
  for (const auto& [year, slice] : photoYears)
    years[year].photos = slice;
  for (const auto& [year, slice] : videoYears)
    years[year].videos = slice;
  for (auto& [year, usage] : years) {
    usage.year = year;
    stats.years.push_back(usage);
  }
  stats.largest = largestFilesIn(db, context, 20);
  stats.oldest = edgeIn(context, SortOrder::ascending);
  stats.newest = edgeIn(context, SortOrder::descending);
  return stats;
}

StorageStats storageStats(LibraryDb& db) {
  return db.call([&](DbContext& context) { return storageStatsIn(db, context); });
}

// Assigns each file to one collection in SQL, then finds the source above that collection in
// memory. As a file has a single chosen collection, it lands in exactly one of files, albumsOnly
// or a source, and its bytes are not counted twice across them.
StorageBreakdown storageBreakdownIn(LibraryDb& db, DbContext& context) {
  struct Group {
    std::optional<std::string> collection;
    std::optional<std::string> kind;
    UsageSlice slice;
  };
  std::vector<Group> groups;
  std::vector<CollectionRow> collections;
  {
    // A file's chosen collection: its primary one while that is a live membership, else the smallest live
    // one.
    const std::string membership =
        "FROM file_collections m JOIN collections c ON c.id = m.collection_id WHERE m.file_id = f.id AND "
        "m.removed = 0 AND c.deleted_hlc IS NULL AND c.created_hlc <> ''";
    // The membership text is used twice: first limited to the primary collection, then with MIN
    // over all live memberships. A file whose primary is no longer live, but which is in "b" and
    // "c", gets "b". One without a live membership gets NULL.
    std::string sql =
        "SELECT chosen, kind, " + sliceColumns() + " FROM (SELECT COALESCE((SELECT m.collection_id " +
        membership +
        " AND m.collection_id = f.primary_collection_id LIMIT 1), (SELECT MIN(m.collection_id) " +
        membership +
        ")) AS chosen, f.kind AS kind, f.pair_role AS pair_role, f.original_bytes AS "
        "original_bytes, f.thumb_s_bytes AS thumb_s_bytes, f.thumb_l_bytes AS thumb_l_bytes FROM "
        "files f WHERE f.deleted_hlc IS NULL AND f.created_hlc <> '') GROUP BY chosen, kind";
    for (const auto& row : context.select(sql))
      groups.push_back({optionalText(row["chosen"]), optionalText(row["kind"]), sliceOf(row)});
    for (const auto& row : context.select("SELECT * FROM collections"))
      collections.push_back(db.collections().map(row));
  }
  // The pointers lead into collections, so that vector must not grow or move while byId is in use.
  std::map<std::string, const CollectionRow*> byId;
  for (const auto& row : collections)
    byId[row.id()] = &row;
  CollectionTree tree(collections);
  std::map<std::string, std::optional<std::string>> sourceMemo;
  // Looks for a source among the steps of the path to the collection, then the collection itself,
  // and takes the first it meets. A null or unknown id gives none.
  auto sourceOf = [&](const std::optional<std::string>& id) -> std::optional<std::string> {
    if (!id || !byId.count(*id)) return std::nullopt;
    auto memo = sourceMemo.find(*id);
    if (memo != sourceMemo.end()) return memo->second;
    auto path = tree.pathTo(*id);
    path.push_back(*id);
    std::optional<std::string> found;
    for (const auto& step : path) {
      auto it = byId.find(step);
      if (it != byId.end() && it->second->kind() == "source") {
        found = step;
        break;
      }
    }
    // Misses are remembered too, so a collection without a source is walked only once even when
    // several kinds share it.
    sourceMemo[*id] = found;
    return found;
  };
  StorageBreakdown breakdown;
  std::map<std::string, SourceUsage> sources;
  for (const auto& group : groups) {
    // Tested before any source is looked up: general files are totalled apart, even when their
    // collection lies under a source.
    if (group.kind == "file") {
      breakdown.files += group.slice;
      continue;
    }
    auto source = sourceOf(group.collection);
    if (!source) {
      breakdown.albumsOnly += group.slice;
      continue;
    }
    auto& usage = sources[*source];
    usage.usage += group.slice;
    // The video bytes are a share of usage, which already includes them, not an amount on top of
    // it.
    if (group.kind == "video") usage.videoBytes = addFigures(usage.videoBytes, group.slice.bytes());
  }
  for (auto& [id, usage] : sources) {
    usage.collectionId = id;
    // at cannot throw here: sourceOf returns only ids it has found in byId.
    usage.name = byId.at(id)->name();
    breakdown.sources.push_back(std::move(usage));
  }
  std::sort(breakdown.sources.begin(), breakdown.sources.end(), sourceOrder);
  return breakdown;
}

StorageBreakdown storageBreakdown(LibraryDb& db) {
  return db.call([&](DbContext& context) { return storageBreakdownIn(db, context); });
}

// Adds up the sizes of backed-up local files under a folder. The path must come without a trailing
// slash, as one is added here.
int64_t freeableBytesIn(DbContext& context, const std::string& folderPath) {
  // Paths compare byte by byte: everything below "<path>/" sorts from that text up to "<path>0".
  std::string low = folderPath + "/";
  // "0" is the character right after "/" in ASCII. For "/a/b" the range runs from "/a/b/" up to
  // but not including "/a/b0", so "/a/b/c.jpg" is in, while "/a/bc.jpg" and "/a/b 2/c.jpg" are
  // out.
  std::string high = folderPath + "0";
  // A copy counts only while its hash equals the file's; a null hash on either side fails that
  // test. The sum runs over source_items, so two copies of one file under the folder count twice.
  // Entries with a freedFile: key in kv are left out.
  std::string sql =
      "SELECT TOTAL(MAX(f.size_bytes, 0)) AS b FROM source_items s JOIN files f ON f.id = s.file_id WHERE "
      "s.source_kind = ? AND s.source_id >= ? AND s.source_id < ? AND s.backed_up_ms IS NOT NULL AND "
      "s.content_hash = f.content_hash AND f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.created_hlc "
      "<> '' AND f.meta_json IS NOT NULL AND f.original_bytes > 0 AND (f.kind IS NULL OR f.kind IN ('image', "
      "'video', 'raw')) AND NOT EXISTS (SELECT 1 FROM kv WHERE kv.key = ? || s.source_id)";
  auto rows =
      context.select(sql, {DbValue("macos_file"), DbValue(low), DbValue(high), DbValue("freedFile:")});
  if (rows.empty() || isNull(rows.front()["b"])) return 0;
  return clampFigure(convertReal(rows.front()["b"], "b"));
}

int64_t freeableBytes(LibraryDb& db, const std::string& folderPath) {
  return db.call([&](DbContext& context) { return freeableBytesIn(context, folderPath); });
}

namespace {

// A file's device copies that are still here: of a local kind, with the same content, not freed.
constexpr const char* kLocalCopiesFrom =
    " FROM source_items s JOIN files f ON f.id = s.file_id LEFT JOIN kv a ON a.key = ? || s.source_id LEFT "
    "JOIN kv b ON b.key = ? || s.source_id WHERE s.source_kind IN (?, ?, ?, ?) AND s.content_hash = "
    "f.content_hash AND a.key IS NULL AND b.key IS NULL";

// The order follows the placeholders of kLocalCopiesFrom: two kv key prefixes, then four source
// kinds. There, each LEFT JOIN with its IS NULL test keeps just the copies that have no such key.
// The vector is built once and shared by both queries.
const std::vector<DbValue>& localCopiesArgs() {
  static const std::vector<DbValue> args{DbValue("freedFile:"),  DbValue("freedAsset:"),
                                         DbValue("macos_file"),  DbValue("folder_file"),
                                         DbValue("apple_photo"), DbValue("android_asset")};
  return args;
}

// The files with a device copy here by rowid, which the list reads beside each row: a bit each over
// their span, as a library's rowids run densely, else (spread out by hand) a sorted list, never more
// memory than that list.
class RowSet {
 public:
  // Takes rows in any order and with duplicates, which occur when a file has several copies. An
  // empty input leaves both containers empty, and contains then answers false.
  explicit RowSet(std::vector<int64_t> rows) {
    if (rows.empty()) return;
    auto [low, high] = std::minmax_element(rows.begin(), rows.end());
    first_ = *low;
    // Subtracted as unsigned, since the distance between two far apart int64_t values can overflow
    // a signed one.
    const auto span = static_cast<uint64_t>(*high) - static_cast<uint64_t>(*low);
    // The list costs 64 bits a row, so a bit per rowid pays while the span is at most about 64
    // times the row count. 1000 rows over rowids 1 to 64000 give 63999 / 64 = 999 and use bits; 5
    // rows over a span of 10000 give 156 and use the list.
    if (span / 64 <= rows.size()) {
      bits_.assign(span + 1, false);
      for (int64_t row : rows)
        bits_[static_cast<uint64_t>(row) - static_cast<uint64_t>(first_)] = true;
      return;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    sorted_ = std::move(rows);
  }
  bool contains(int64_t row) const {
    if (!bits_.empty()) {
      // A row below first_ wraps round to a huge number, so the single test against size rejects
      // rows on either side of the span, and it must come before the bit is read.
      const auto at = static_cast<uint64_t>(row) - static_cast<uint64_t>(first_);
      return at < bits_.size() && bits_[at];
    }
    return std::binary_search(sorted_.begin(), sorted_.end(), row);
  }

 private:
  int64_t first_ = 0;
  std::vector<bool> bits_;
  std::vector<int64_t> sorted_;
};

RowSet localCopyRows(DbContext& context) {
  // Rowids match a row without comparing text ids, but they have to be checked against rows of the
  // same snapshot, as sizedItemsIn does.
  static const std::string sql = std::string("SELECT f.rowid") + kLocalCopiesFrom;
  std::vector<int64_t> rows;
  context.eachRow(sql, localCopiesArgs(), [&](const RowView& row) { rows.push_back(row.integer(0)); });
  return RowSet(std::move(rows));
}

}  // namespace

// Gives file ids instead of rowids, for use beyond the snapshot. DISTINCT spares repeated ids when
// a file has several copies.
std::unordered_set<std::string> localCopyIdsIn(DbContext& context) {
  static const std::string sql = std::string("SELECT DISTINCT s.file_id") + kLocalCopiesFrom;
  std::unordered_set<std::string> ids;
  context.eachRow(sql, localCopiesArgs(), [&](const RowView& row) { ids.emplace(row.text(0)); });
  return ids;
}

std::unordered_set<std::string> localCopyIds(LibraryDb& db) {
  return db.call([&](DbContext& context) { return localCopyIdsIn(context); });
}

std::optional<std::string> SizedItem::fileName() const {
  // The flag in has_ tells a missing name from an empty one; the number getters use theirs to tell
  // missing from 0.
  if (!(has_ & hasName)) return std::nullopt;
  return fileName_;
}

std::optional<int64_t> SizedItem::captureMs() const {
  if (!(has_ & hasCapture)) return std::nullopt;
  return captureMs_;
}

std::optional<int64_t> SizedItem::tzOffsetMin() const {
  if (!(has_ & hasOffset)) return std::nullopt;
  return tzOffsetMin_;
}

std::optional<int64_t> SizedItem::durationMs() const {
  if (!(has_ & hasDuration)) return std::nullopt;
  return durationMs_;
}

void SizedItem::setFileName(std::optional<std::string> name) {
  fileName_ = name ? std::move(*name) : std::string();
  // Moving the text out leaves the optional engaged, so testing name again after the move still
  // gives the right flag.
  has_ = static_cast<uint8_t>(name ? has_ | hasName : has_ & ~hasName);
}

void SizedItem::setCaptureMs(std::optional<int64_t> ms) {
  // Without a value the field goes back to 0 and its bit is cleared, so nothing of an earlier
  // value stays behind.
  captureMs_ = ms.value_or(0);
  has_ = static_cast<uint8_t>(ms ? has_ | hasCapture : has_ & ~hasCapture);
}

void SizedItem::setTzOffsetMin(std::optional<int64_t> minutes) {
  // An offset beyond 18 hours either way is treated as missing. The check must come before the
  // cast, as it also ensures that the value fits in int16_t.
  if (minutes && (*minutes < -1080 || *minutes > 1080)) minutes.reset();
  tzOffsetMin_ = static_cast<int16_t>(minutes.value_or(0));
  has_ = static_cast<uint8_t>(minutes ? has_ | hasOffset : has_ & ~hasOffset);
}

void SizedItem::setDurationMs(std::optional<int64_t> ms) {
  durationMs_ = ms.value_or(0);
  has_ = static_cast<uint8_t>(ms ? has_ | hasDuration : has_ & ~hasDuration);
}

// Lists the visible files with a known size, largest first, each marked with whether a copy is on
// this device. The rows are handled one at a time as they are read, without an intermediate list
// of ResultRow.
std::vector<SizedItem> sizedItemsIn(DbContext& context) {
  std::vector<SizedItem> items;
  // Filled at the first row and then reused; if no file matches, the query for the copies never
  // runs.
  std::optional<RowSet> local;
  auto optInt = [](const RowView& row, int column) -> std::optional<int64_t> {
    if (row.isNull(column)) return std::nullopt;
    return row.integer(column);
  };
  context.eachRow(
      "SELECT rowid, id, kind, original_bytes, file_name, capture_ms, tz_offset_min, duration_ms FROM files "
      "WHERE deleted_hlc IS NULL AND created_hlc <> '' AND pair_role IS NULL AND trashed_ms IS NULL AND "
      "archived = 0 AND hidden = 0 AND meta_json IS NOT NULL AND original_bytes > 0 AND (kind IS NULL OR "
      "kind IN ('image', 'video', 'raw', ?))",
      {DbValue("file")}, [&](const RowView& row) {
        // Read while this statement is open, the copies come from the same snapshot as the rows.
        if (!local) local.emplace(localCopyRows(context));
        SizedItem& item = items.emplace_back();
        item.id = row.text(1);
        const std::string_view kind = row.text(2);
        // image and raw both become photo, as do files without a kind.
        item.kind = kind == "video"  ? SizedItem::Kind::video
                    : kind == "file" ? SizedItem::Kind::file
                                     : SizedItem::Kind::photo;
        // Capped like the other figures; the WHERE clause has already dropped sizes of 0 and
        // below.
        item.originalBytes = std::min(row.integer(3), kMaxFigure);
        if (!row.isNull(4)) item.setFileName(std::string(row.text(4)));
        item.setCaptureMs(optInt(row, 5));
        item.setTzOffsetMin(optInt(row, 6));
        item.setDurationMs(optInt(row, 7));
        item.onThisMac = local->contains(row.integer(0));
      });
  // Sorted here rather than by SQLite, whose sorter would copy every row into records and read them back.
  std::sort(items.begin(), items.end(), [](const SizedItem& a, const SizedItem& b) {
    // Equal sizes fall back to the id, since std::sort does not keep the order of equal elements.
    if (a.originalBytes != b.originalBytes) return a.originalBytes > b.originalBytes;
    return a.id < b.id;
  });
  return items;
}

std::vector<SizedItem> sizedItems(LibraryDb& db) {
  return db.call([&](DbContext& context) { return sizedItemsIn(context); });
}

// Splits the media files of the given collections into those that belong to the selection alone
// and those something outside it still holds. The latter are only counted, in keptCount; the
// former are listed with their total bytes, in ascending id order because members is a sorted map.
AlbumContents albumContents(LibraryDb& db, const std::set<std::string>& collectionIds) {
  AlbumContents contents;
  if (collectionIds.empty()) return contents;
  std::string visible = "\"files\".\"deleted_hlc\" IS NULL AND \"files\".\"trashed_ms\" IS NULL AND (" +
                        hasMediaKind(db.files(), true).sql + ")";
  std::vector<std::string> ids(collectionIds.begin(), collectionIds.end());
  // Every membership of every live, untrashed media file that belongs to one of the collections.
  struct Member {
    int64_t bytes = 0;
    std::vector<std::pair<std::string, std::string>> memberships;  // collection id, kind
  };
  std::map<std::string, Member> members;
  db.call([&](DbContext& context) {
    for (const auto& chunk : chunksOf(ids)) {
      std::vector<DbValue> args(chunk.begin(), chunk.end());
      // The inner SELECT picks files by the chosen collections, while the outer join brings in all
      // their memberships, including those outside the selection, which the decision below depends
      // on.
      auto rows = context.select(
          "SELECT \"files\".\"id\" AS file_id, \"files\".\"original_bytes\" AS bytes, m.collection_id AS "
          "collection_id, c.kind AS kind FROM \"files\" JOIN file_collections m ON m.file_id = "
          "\"files\".\"id\" AND "
          "m.removed = 0 LEFT JOIN collections c ON c.id = m.collection_id WHERE \"files\".\"id\" IN (SELECT "
          "file_id "
          "FROM file_collections WHERE removed = 0 AND collection_id IN (" +
              placeholders(chunk.size()) + ")) AND " + visible,
          args);
      for (const auto& row : rows) {
        auto& member = members[convertText(row["file_id"])];
        // Assigned, not added: the file comes once per membership, and again for another chunk
        // that holds one of its collections. The repeated memberships do no harm either, as they
        // only set the same flags again.
        member.bytes = optionalInteger(row["bytes"], "n").value_or(0);
        // A membership whose collection row is missing survives the LEFT JOIN with a null kind. It
        // is stored as empty text and counts neither as album nor as source.
        member.memberships.emplace_back(convertText(row["collection_id"]),
                                        optionalText(row["kind"]).value_or(""));
      }
    }
  });
  for (auto& [fileId, member] : members) {
    bool albumOutside = false;
    bool sourceInside = false;
    bool sourceOutside = false;
    for (const auto& [collectionId, kind] : member.memberships) {
      bool inside = collectionIds.count(collectionId) > 0;
      if (kind == "album" && !inside) albumOutside = true;
      // The conditional picks which of the two flags to set, so a file can end up with both.
      if (kind == "source") (inside ? sourceInside : sourceOutside) = true;
    }
    // With album A chosen, a file also in album B is kept. With source S chosen, one also in
    // source T is kept. A file in chosen album A whose only source is not chosen is listed,
    // because no source of it is inside the selection.
    if (albumOutside || (sourceInside && sourceOutside)) {
      ++contents.keptCount;
    } else {
      contents.fileIds.push_back(fileId);
      contents.bytes += member.bytes;
    }
  }
  return contents;
}

}  // namespace ombrel::sync::db

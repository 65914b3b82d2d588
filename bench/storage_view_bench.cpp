// The storage page's queries against the same statements run raw on a plain connection, in the same run:
// - one storage view (figures by kind and year, by source, largest files, capture edges) on 1,000,000 files
//   in 10,000 collections: at most 1.2 times;
// - the list by size with its local copies on 1,000,000 files and 300,000 source items against the raw
//   selects into vectors: at most 1.3 times, with the resident memory per row printed;
// - filtering that list by kind and place against std::copy_if: at most 1.5 times.
// Files scale down with a count as the first argument (OMBREL_BENCH_FILES likewise).

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/storage_queries.h"
#include "features/settings/storage/largest_list.h"

namespace {

using namespace ombrel;
using sync::db::IndexKey;

// The statements of the storage queries as the index runs them.
constexpr const char* kRawStatements[] = {
    "SELECT year, kind, trashed, COALESCE(SUM(pair_role IS NULL), 0), TOTAL(MAX(original_bytes, 0)), "
    "TOTAL(MAX(thumb_s_bytes, 0) + MAX(thumb_l_bytes, 0)) FROM (SELECT CASE WHEN capture_ms IS NULL THEN "
    "NULL "
    "WHEN tz_offset_min BETWEEN -1080 AND 1080 THEN CAST(strftime('%Y', (capture_ms + tz_offset_min * 60000) "
    "/ "
    "1000, 'unixepoch') AS INTEGER) ELSE CAST(strftime('%Y', capture_ms / 1000, 'unixepoch', 'localtime') AS "
    "INTEGER) END AS year, kind, trashed_ms IS NOT NULL AS trashed, pair_role, original_bytes, "
    "thumb_s_bytes, "
    "thumb_l_bytes FROM files WHERE deleted_hlc IS NULL AND created_hlc <> '') GROUP BY year, kind, trashed",
    "SELECT chosen, kind, COALESCE(SUM(pair_role IS NULL), 0), TOTAL(MAX(original_bytes, 0)), "
    "TOTAL(MAX(thumb_s_bytes, 0) + MAX(thumb_l_bytes, 0)) FROM (SELECT COALESCE((SELECT m.collection_id FROM "
    "file_collections m JOIN collections c ON c.id = m.collection_id WHERE m.file_id = f.id AND m.removed = "
    "0 AND "
    "c.deleted_hlc IS NULL AND c.created_hlc <> '' AND m.collection_id = f.primary_collection_id LIMIT 1), "
    "(SELECT MIN(m.collection_id) FROM file_collections m JOIN collections c ON c.id = m.collection_id WHERE "
    "m.file_id = f.id AND m.removed = 0 AND c.deleted_hlc IS NULL AND c.created_hlc <> '')) AS chosen, "
    "f.kind AS "
    "kind, f.pair_role AS pair_role, f.original_bytes AS original_bytes, f.thumb_s_bytes AS thumb_s_bytes, "
    "f.thumb_l_bytes AS thumb_l_bytes FROM files f WHERE f.deleted_hlc IS NULL AND f.created_hlc <> '') "
    "GROUP BY "
    "chosen, kind",
    "SELECT * FROM collections",
    "SELECT value FROM kv WHERE key = 'sourceCollection:photos:library'",
    "SELECT f.capture_ms, f.tz_offset_min FROM files f WHERE f.deleted_hlc IS NULL AND f.created_hlc <> '' "
    "AND "
    "f.pair_role IS NULL AND f.hidden = 0 AND f.capture_ms IS NOT NULL AND (f.kind IS NULL OR f.kind IN "
    "('image', "
    "'video', 'raw')) ORDER BY f.capture_ms ASC LIMIT 1",
    "SELECT f.capture_ms, f.tz_offset_min FROM files f WHERE f.deleted_hlc IS NULL AND f.created_hlc <> '' "
    "AND "
    "f.pair_role IS NULL AND f.hidden = 0 AND f.capture_ms IS NOT NULL AND (f.kind IS NULL OR f.kind IN "
    "('image', "
    "'video', 'raw')) ORDER BY f.capture_ms DESC LIMIT 1",
};

// Steps a statement to its end and discards the rows. Every column is still fetched as text, so
// the peer pays for handing the values over and not just for finding the rows.
void runRaw(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW)
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
      (void)sqlite3_column_text(stmt, c);
  sqlite3_finalize(stmt);
}

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::benchFiles(argc, argv, 1'000'000);
  // One collection for each hundred files and three source items for each ten files: 1,000,000
  // files give 10,000 and 300,000. The floor of 1 matters below 100 files, where the division
  // gives 0 and the later i % collections would divide by zero.
  const int collections = std::max(1, files / 100);
  const int sources = std::max(1, files * 3 / 10);
  // The process id in the name keeps two runs at the same time out of each other's index.
  auto dir = std::filesystem::temp_directory_path() / ("ombrel-storage-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Both connections to the file, the raw one and the LibraryDb opened after the fill, use this
  // one key.
  const auto key = IndexKey::fromBytes(Bytes(32, 0x5c));
  const std::string path = (dir / "ombrel.enc.sqlite").string();
  sqlite3* raw = bench::openRawIndex(path, key);
  // The whole fill is a single transaction; otherwise each insert would commit on its own. It has
  // to be committed before the LibraryDb opens the same file, or that connection would not see the
  // rows.
  bench::exec(raw, "BEGIN");
  sqlite3_stmt* collection = nullptr;
  sqlite3_prepare_v2(raw, "INSERT INTO collections (id, kind, name, created_hlc) VALUES (?, ?, ?, 'h')", -1,
                     &collection, nullptr);
  // Every tenth collection, from c0 on, is a source and the rest are albums, so 10,000 collections
  // hold 1,000 sources. The ids are bound as SQLITE_TRANSIENT because the string dies with each
  // pass, while the kinds are literals and can be SQLITE_STATIC.
  for (int i = 0; i < collections; ++i) {
    std::string id = "c" + std::to_string(i);
    sqlite3_bind_text(collection, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(collection, 2, i % 10 == 0 ? "source" : "album", -1, SQLITE_STATIC);
    sqlite3_bind_text(collection, 3, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(collection);
    sqlite3_reset(collection);
  }
  sqlite3_stmt* file = nullptr;
  // The measured queries skip rows with an empty created_hlc, and the size lists also skip a null
  // meta_json, so both get placeholder values here. Columns not named, such as tz_offset_min,
  // pair_role and hidden, take the table's defaults.
  sqlite3_prepare_v2(
      raw,
      "INSERT INTO files (id, created_hlc, meta_json, kind, original_bytes, thumb_s_bytes, "
      "thumb_l_bytes, capture_ms, content_hash, primary_collection_id, file_name) VALUES (?, 'h', "
      "'{}', ?, ?, 2000, 40000, ?, ?, ?, ?)",
      -1, &file, nullptr);
  sqlite3_stmt* member = nullptr;
  sqlite3_prepare_v2(raw, "INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)", -1, &member,
                     nullptr);
  sqlite3_stmt* source = nullptr;
  // 'macos_file' is one of the four source kinds that the local copies query accepts.
  sqlite3_prepare_v2(raw,
                     "INSERT INTO source_items (source_kind, source_id, content_hash, file_id, backed_up_ms) "
                     "VALUES ('macos_file', ?, ?, ?, 1)",
                     -1, &source, nullptr);
  for (int i = 0; i < files; ++i) {
    std::string id = "f" + std::to_string(i);
    std::string hash = "h" + std::to_string(i);
    // Files go round the collections in turn: with 10,000 of them, f10005 lands in c5, and each
    // holds 100 files. The same id is bound as the primary collection and as the only membership,
    // so the breakdown's lookup of the primary collection has a membership row to match.
    std::string home = "c" + std::to_string(i % collections);
    std::string name = "IMG_" + std::to_string(i) + ".jpg";
    sqlite3_bind_text(file, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 2, i % 7 == 0 ? "video" : "image", -1, SQLITE_STATIC);
    sqlite3_bind_int64(file, 3, 1'000'000 + (i * 7919) % 9'000'000);
    // Captures are ten minutes apart, so 1,000,000 files run from 2011 into 2030 and the figures
    // by year have some twenty years to group. The product is taken in 64 bits because 999,999 *
    // 600,000 is far beyond an int.
    sqlite3_bind_int64(file, 4, 1'300'000'000'000LL + int64_t{i} * 600'000);
    sqlite3_bind_text(file, 5, hash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 6, home.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 7, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(file);
    sqlite3_reset(file);
    sqlite3_bind_text(member, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(member, 2, home.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(member);
    sqlite3_reset(member);
    // Only the first three tenths of the files get a source item. It carries the file's own
    // content hash, since the local copies query drops an item whose hash differs from its file's.
    if (i < sources) {
      std::string where = "/home/me/Pictures/" + name;
      sqlite3_bind_text(source, 1, where.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(source, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(source, 3, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(source);
      sqlite3_reset(source);
    }
  }
  // sqlite3_close refuses to close a connection that still has statements open, so each one is
  // finalized once the fill is done.
  sqlite3_finalize(collection);
  sqlite3_finalize(file);
  sqlite3_finalize(member);
  sqlite3_finalize(source);
  bench::exec(raw, "COMMIT");
  // The planner's statistics are stored in the index itself. Gathering them before the LibraryDb
  // opens lets both connections choose their plans from the same figures.
  bench::exec(raw, "ANALYZE");

  sync::db::LibraryDb db(path, sync::db::indexOpenHook(key));
  // Read once, before the first measurement, and handed to all three reports as their common
  // starting point.
  const double stolen = bench::stolenSeconds();

  // One storage view.
  auto peerView = bench::measure(bench::CpuOf::process, [&] {
    for (const char* sql : kRawStatements)
      runRaw(raw, sql);
    // The view's largest files, added to the statements above. The id breaks ties, so files of
    // equal size come in a fixed order. The two tests on created_hlc admit the same rows.
    runRaw(
        raw,
        "SELECT id, kind, original_bytes, file_name, capture_ms, tz_offset_min, duration_ms FROM files WHERE "
        "deleted_hlc IS NULL AND trashed_ms IS NULL AND meta_json IS NOT NULL AND NOT (created_hlc = '') AND "
        "pair_role IS NULL AND (kind IS NULL OR kind IN ('image', 'video', 'raw')) AND archived = 0 AND "
        "hidden "
        "= 0 AND created_hlc <> '' AND original_bytes > 0 ORDER BY original_bytes DESC, id ASC LIMIT 20");
  });
  // The cost is taken for the whole process because db.call does its work on the index's own
  // thread, which a count of the calling thread would miss.
  auto oursView = bench::measure(bench::CpuOf::process, [&] {
    db.call([&](sync::db::DbContext& context) {
      (void)sync::db::storageStatsIn(db, context);
      (void)sync::db::storageBreakdownIn(db, context);
      (void)context.select("SELECT value FROM kv WHERE key = 'sourceCollection:photos:library'");
    });
  });
  // Our cost stands before the peer's in the pair. The ratio is ours over the peer's, so lower is
  // better: 600 ms against 500 ms is exactly the 1.2 allowed.
  bench::printRatio({"one storage view of " + bench::groupedCount(files) + " files in " +
                         bench::groupedCount(collections) + " collections",
                     "storageStats and storageBreakdown on the index",
                     "the same statements stepped on a plain connection",
                     bench::RatioOf::oursOverPeer,
                     bench::atMost(1.2),
                     {{"", oursView, peerView}},
                     stolen,
                     {},
                     -1,
                     {}});

  // The list by size.
  struct RawRow {
    // The fields are in the order in which the peer's loop brace-initializes them. The select also
    // returns tz_offset_min and duration_ms, which are stepped over but not kept.
    std::string id, kind;
    int64_t bytes = 0;
    std::string name;
    int64_t capture = 0;
  };
  // Declared outside the measured lambda, so freeing them is not counted in the peer's time.
  std::vector<RawRow> rawRows;
  std::vector<std::string> rawLocal;
  auto peerList = bench::measure(bench::CpuOf::process, [&] {
    sqlite3_stmt* stmt = nullptr;
    // Finds the files that still have a local copy. DISTINCT gives one id for a file with several
    // source items. The two left joins with IS NULL keep only items that have neither a freedFile
    // nor a freedAsset key; the fill writes no such keys.
    sqlite3_prepare_v2(
        raw,
        "SELECT DISTINCT s.file_id FROM source_items s JOIN files f ON f.id = s.file_id LEFT JOIN kv "
        "a ON a.key = 'freedFile:' || s.source_id LEFT JOIN kv b ON b.key = 'freedAsset:' || "
        "s.source_id WHERE s.source_kind IN ('macos_file', 'folder_file', 'apple_photo', "
        "'android_asset') AND s.content_hash = f.content_hash AND a.key IS NULL AND b.key IS NULL",
        -1, &stmt, nullptr);
    // SQLite's text pointer is good only until the next step, so each id is copied into a string
    // at once.
    while (sqlite3_step(stmt) == SQLITE_ROW)
      rawLocal.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    // Unlike the view's top twenty, this has no limit and also admits the kind 'file', so the sort
    // covers the whole list.
    sqlite3_prepare_v2(
        raw,
        "SELECT id, kind, original_bytes, file_name, capture_ms, tz_offset_min, duration_ms FROM "
        "files WHERE deleted_hlc IS NULL AND created_hlc <> '' AND pair_role IS NULL AND trashed_ms "
        "IS NULL AND archived = 0 AND hidden = 0 AND meta_json IS NOT NULL AND original_bytes > 0 "
        "AND (kind IS NULL OR kind IN ('image', 'video', 'raw', 'file')) ORDER BY original_bytes "
        "DESC, id ASC",
        -1, &stmt, nullptr);
    // The query lets a null kind or file name through, but a std::string cannot be built from a
    // null pointer. The loop relies on the fill binding both for every file; a fill that leaves
    // either null needs a check here.
    while (sqlite3_step(stmt) == SQLITE_ROW)
      rawRows.push_back(
          {reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
           reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), sqlite3_column_int64(stmt, 2),
           reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)), sqlite3_column_int64(stmt, 4)});
    sqlite3_finalize(stmt);
  });
  // Reset only after the peer's vectors are filled. They stay in memory, so they belong to the
  // baseline and not to the growth put down to sizedItems.
  bench::resetPeak();
  const double before = bench::peakMb();
  std::shared_ptr<const std::vector<sync::db::SizedItem>> items;
  auto oursList = bench::measure(bench::CpuOf::process, [&] {
    items = std::make_shared<const std::vector<sync::db::SizedItem>>(sync::db::sizedItems(db));
  });
  // Growth of the peak spread over the rows: 150 MB over 1,000,000 rows is 150 bytes each. Being a
  // peak, it includes whatever the query holds only while it builds the list. An empty list gives
  // 0 instead of a division by zero.
  const double perRow =
      items->empty() ? 0 : (bench::peakMb() - before) * 1e6 / static_cast<double>(items->size());
  // Kept in a variable, unlike the other two reports, because the memory note is added before it
  // is printed.
  bench::RatioReport list{"the list by size of " + bench::groupedCount(files) + " files with " +
                              bench::groupedCount(sources) + " source items",
                          "sizedItems with its local copies",
                          "the two selects stepped into vectors on a plain connection",
                          bench::RatioOf::oursOverPeer,
                          bench::atMost(1.3),
                          {{"", oursList, peerList}},
                          stolen,
                          {},
                          -1,
                          {}};
  char note[96];
  std::snprintf(note, sizeof note, "about %.0f bytes resident a row (goal at most 200)", perRow);
  list.notes.push_back(note);
  bench::printRatio(list);

  // Filtering it.
  settings::storage::SizeFilter filter;
  auto oursFilter = bench::measure(bench::CpuOf::process, [&] {
    (void)filter.filtered(items, settings::storage::SizeKind::photos, settings::storage::SizeWhere::here);
  });
  // The peer collects pointers into the list, not copies of its rows, so they hold only as long as
  // items does. Its test spells out the same choice as SizeKind::photos with SizeWhere::here:
  // neither a video nor a plain file, and present on this machine.
  std::vector<const sync::db::SizedItem*> copied;
  auto peerFilter = bench::measure(bench::CpuOf::process, [&] {
    for (const auto& item : *items)
      if (!item.isVideo() && !item.isPlainFile() && item.onThisMac) copied.push_back(&item);
  });
  bench::printRatio({"filtering the list by kind and place",
                     "SizeFilter::filtered",
                     "a copy_if of the same rows into a vector",
                     bench::RatioOf::oursOverPeer,
                     bench::atMost(1.5),
                     {{"", oursFilter, peerFilter}},
                     stolen,
                     {},
                     -1,
                     {}});

  sqlite3_close(raw);
  // The LibraryDb is still open at this point. On POSIX systems removing an open file only takes
  // away its name, and the data goes when the last handle closes.
  std::filesystem::remove_all(dir);
  // The ratios do not affect the exit code: a missed goal shows only in the printed reports.
  return 0;
}

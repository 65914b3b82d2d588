// The feature queries on a 100,000-file library: timeline grid pages and whole-library snapshots, a filtered
// grid, a text search and an album count, each with the plan SQLite chose for it. CPU is the whole
// process's, the database thread's included: steadier than wall time on a shared machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/text_queries.h"

namespace {

using namespace ombrel::sync::db;

// File i is captured i minutes after a fixed start, so 100,000 files cover about 69 days and no
// two share a capture time.
constexpr int kFiles = 100000;
// Texts go to the files with i below this number, so it has to stay at or below kFiles for the
// full count to be inserted.
constexpr int kTexts = 20000;
constexpr int kAlbums = 50;
// Stops right after FROM files, so that each grid query can append its own WHERE, order and limit.
constexpr const char* kGridColumns =
    "SELECT id, capture_ms, tz_offset_min, width, height, kind, duration_ms, favorite, trashed_ms FROM files";

// Owns a filled database in a temporary directory named after the process id, so that two runs at
// once don't share files.
struct Library {
  std::filesystem::path dir;
  std::unique_ptr<LibraryDb> db;
  Library() {
    dir = std::filesystem::temp_directory_path() / ("ombrel-queries-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    db = std::make_unique<LibraryDb>((dir / "ombrel.enc.sqlite").string(),
                                     indexOpenHook(IndexKey::fromBytes(ombrel::Bytes(32, 0x5a))));
    fill();
  }
  ~Library() {
    // The destructor's body runs before the members are destroyed, so the database is closed here
    // by hand; otherwise it would still be open while its directory is deleted.
    db.reset();
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void fill() {
    static const char* kWords[] = {"sunset",   "beach", "receipt", "invoice",
                                   "mountain", "train", "museum",  "menu"};
    db->call([&](DbContext& context) {
      // One transaction holds all 320,050 inserts: 50 albums, three rows for each file and 20,000
      // texts. Committing each insert by itself would make the setup far slower.
      context.transaction([&] {
        for (int a = 0; a < kAlbums; ++a)
          context.execute("INSERT INTO collections (id, kind, name, created_hlc) VALUES (?, 'album', ?, 'h')",
                          {DbValue("album" + std::to_string(a)), DbValue("Album " + std::to_string(a))});
        // Every file gets the same 768 bytes: the content is irrelevant to these queries, but the
        // rows give ml_clip about 77 MB of vectors.
        ombrel::Bytes vec(768, 7);
        for (int i = 0; i < kFiles; ++i) {
          // The fixed prefix has 24 characters and the number 12, so an id takes 36 plus the
          // terminator. Zero padding makes text order equal to number order.
          char id[40];
          std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
          // The remainders spread the flags: 10 gives videos, 17 favorites, 50 archived files and
          // 97 trashed ones. Images get a null duration and files outside the trash a null
          // trashed_ms.
          bool video = i % 10 == 0;
          context.execute(
              "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, width, height, "
              "kind, "
              "duration_ms, favorite, archived, hidden, trashed_ms, original_bytes, file_name) VALUES (?, "
              "'00000001700000-0000-dev', ?, ?, 60, 4000, 3000, ?, ?, ?, ?, 0, ?, 3000000, ?)",
              {DbValue(std::string(id)), DbValue(std::string(R"({"cameraMake":"Acme","cameraModel":"X1"})")),
               DbValue(int64_t{1500000000000} + int64_t{i} * 60000),
               DbValue(std::string(video ? "video" : "image")), video ? DbValue(int64_t{12000}) : DbValue{},
               DbValue(int64_t{i % 17 == 0}), DbValue(int64_t{i % 50 == 0}),
               i % 97 == 0 ? DbValue(int64_t{1}) : DbValue{}, DbValue("IMG_" + std::to_string(i) + ".JPG")});
          // Each file joins exactly one album, so each album has 2,000 members. The archived flag
          // uses the same remainder of 50: all members of album0 are archived, and none of any
          // other album.
          context.execute("INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)",
                          {DbValue(std::string(id)), DbValue("album" + std::to_string(i % kAlbums))});
          context.execute(
              "INSERT INTO ml_clip (file_id, version, vec, scale, scanned_ms, shipped) VALUES (?, 1, ?, "
              "0.01, 1, 1)",
              {DbValue(std::string(id)), DbValue(vec)});
          // Both words come from i: 10 gives "receipt beach no 10". "sunset" is in 4,691 of the
          // 20,000 bodies, as first word, second word or both, while "no" is in every one.
          if (i < kTexts) {
            std::string body =
                std::string(kWords[i % 8]) + " " + kWords[(i / 8) % 8] + " no " + std::to_string(i);
            context.execute("INSERT INTO ml_text (file_id, version, body, shipped) VALUES (?, 1, ?, 1)",
                            {DbValue(std::string(id)), DbValue(body)});
          }
        }
      });
      // Runs after the rows are in, since the planner's statistics describe the tables as they are
      // at this moment. The printed plans and the timings both depend on them.
      context.execute("ANALYZE");
    });
  }
};

// Built on the first call and destroyed at normal exit, which also deletes the directory. The
// first call pays for the whole fill, so it must not happen inside a timed loop.
Library& library() {
  static Library instance;
  return instance;
}

// Only the condition's text is taken, and the queries below bind no values for it.
std::string visible() {
  return isMainTimelineVisible(library().db->files()).sql;
}
std::string firstScreenSql() {
  return std::string(kGridColumns) + " WHERE " + visible() + " ORDER BY capture_ms DESC, id ASC LIMIT 300";
}
// The grid queries before packing: selectPackedGrid wraps them.
std::string snapshotSql() {
  return std::string(kGridColumns) + " WHERE " + visible() + " ORDER BY capture_ms DESC, id ASC";
}
std::string filteredSql() {
  // Favorite videos are the files whose number divides by both 17 and 10, thus by 170: 589 of them
  // before the visibility condition.
  return std::string(kGridColumns) + " WHERE " + visible() +
         " AND favorite = 1 AND kind = 'video' ORDER BY capture_ms DESC, id ASC";
}
std::string albumCountSql() {
  // The one placeholder is the album's id. A file is in a single album here, so the join can't
  // count it twice.
  return "SELECT COUNT(*) FROM files JOIN file_collections m ON m.file_id = files.id WHERE m.collection_id = "
         "? AND "
         "m.removed = 0 AND " +
         isMainTimelineVisible(library().db->files(), true).sql;
}

// EXPLAIN QUERY PLAN returns the planner's steps as rows without running the query; the text of
// each step is in the column "detail".
void printPlan(const char* name, const std::string& sql, const std::vector<DbValue>& args = {}) {
  auto rows = library().db->call(
      [&](DbContext& context) { return context.select("EXPLAIN QUERY PLAN " + sql, args); });
  std::printf("plan of %s:\n", name);
  for (const auto& row : rows)
    std::printf("  %s\n", convertText(row["detail"]).c_str());
}

void BM_FirstScreenGrid(benchmark::State& state) {
  std::string sql = firstScreenSql();
  for (auto _ : state) {
    // Rows become GridFileRow inside the callback, so the mapping is part of the measured time.
    auto rows = library().db->call([&](DbContext& context) {
      std::vector<GridFileRow> grid;
      for (const auto& row : context.select(sql))
        grid.push_back(GridFileRow::fromRow(row));
      return grid;
    });
    benchmark::DoNotOptimize(rows);
  }
}

// Whole rows through the generated mapping, as the trash grid and single-file reads take them.
void BM_FileRowsMapped(benchmark::State& state) {
  auto& db = *library().db;
  for (auto _ : state) {
    auto rows = db.call([&](DbContext& context) {
      std::vector<FileRow> mapped;
      // The loop variable is a mutable reference so that each row can be moved into the mapping.
      for (auto& row : context.select("SELECT * FROM files ORDER BY id LIMIT 2000"))
        mapped.push_back(db.files().map(std::move(row)));
      return mapped;
    });
    benchmark::DoNotOptimize(rows);
  }
}

void BM_WholeLibrarySnapshot(benchmark::State& state) {
  std::string sql = snapshotSql();
  size_t count = 0;
  for (auto _ : state) {
    // Only the packed text leaves the callback; decoding it happens on the benchmark's thread,
    // still within the measured iteration.
    auto text = library().db->call([&](DbContext& context) { return selectPackedGrid(context, sql); });
    auto rows = decodeGridRows(text);
    count = rows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(count);
}

void BM_FilteredGrid(benchmark::State& state) {
  std::string sql = filteredSql();
  for (auto _ : state) {
    auto text = library().db->call([&](DbContext& context) { return selectPackedGrid(context, sql); });
    benchmark::DoNotOptimize(decodeGridRows(text));
  }
}

void BM_TextSearch(benchmark::State& state) {
  auto query = *textSearchFileIds("sunset");
  // The query and its arguments are built once before the loop, so the time covers only running
  // the search.
  std::vector<DbValue> args(query.args.begin(), query.args.end());
  size_t count = 0;
  for (auto _ : state) {
    auto rows = library().db->call([&](DbContext& context) { return context.select(query.sql, args); });
    count = rows.size();
  }
  state.counters["hits"] = static_cast<double>(count);
}

void BM_ShortTermTextSearch(benchmark::State& state) {
  // The worst case for matching: the term is in all 20,000 bodies.
  auto query = *textSearchFileIds("no");
  std::vector<DbValue> args(query.args.begin(), query.args.end());
  for (auto _ : state)
    benchmark::DoNotOptimize(
        library().db->call([&](DbContext& context) { return context.select(query.sql, args); }));
}

void BM_AlbumCount(benchmark::State& state) {
  std::string sql = albumCountSql();
  // album7 holds the files with i % 50 == 7: 2,000 members, none archived and 20 trashed.
  for (auto _ : state)
    benchmark::DoNotOptimize(
        library().db->call([&](DbContext& context) { return context.select(sql, {DbValue("album7")}); }));
}

// Five repetitions are reported only as aggregates such as mean, median and deviation, not one by
// one.
BENCHMARK(BM_FirstScreenGrid)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FileRowsMapped)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WholeLibrarySnapshot)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FilteredGrid)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TextSearch)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ShortTermTextSearch)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AlbumCount)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Fills the library now, before the plans are printed and before any timer runs.
  library();
  printPlan("first screen", firstScreenSql());
  // The plan is taken of the wrapped query, not of the bare grid query, so that it matches what
  // the snapshot benchmark runs.
  printPlan("snapshot", packedGridSql(snapshotSql()));
  printPlan("filtered grid", packedGridSql(filteredSql()));
  auto text = *textSearchFileIds("sunset");
  printPlan("text search", text.sql, {DbValue(text.args[0])});
  printPlan("album count", albumCountSql(), {DbValue("album7")});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

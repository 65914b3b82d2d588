// Album statistics and tag counts on a 100,000-file library (1,000 albums, three tags per file), each against
// the same aggregate run raw on a plain connection to the same index file. The sides take turns over several
// rounds, each leading in turn; medians are compared, by wall time and by the process's CPU-seconds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "features/albums/data/album_stats_queries.h"
#include "features/tags/data/tag_counts.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync::db;

// File i joins album i % kAlbums, so each album gets 100 files. kFiles has to be at least kAlbums,
// or some albums stay empty and the row checks in both statistics benchmarks fail.
constexpr int kFiles = 100000;
constexpr int kAlbums = 1000;
// An odd count, so our side leads one round more than the peer: rounds 1, 3 and 5 against 2 and 4.
constexpr int kRounds = 5;

// The peers: the statistics' and the tags' GROUP BY, as SQL text of their own.
constexpr const char* kRawStats =
    "SELECT fc.collection_id, COUNT(f.id), MAX(f.capture_ms), MIN(CASE WHEN f.capture_ms IS NULL THEN NULL "
    "WHEN "
    "f.tz_offset_min IS NOT NULL THEN f.capture_ms + f.tz_offset_min * 60000 ELSE f.capture_ms + "
    "(CAST(strftime('%s', f.capture_ms / 1000, 'unixepoch', 'localtime') AS INTEGER) - f.capture_ms / 1000) "
    "* "
    "1000 END), MAX(CASE WHEN f.capture_ms IS NULL THEN NULL WHEN f.tz_offset_min IS NOT NULL THEN "
    "f.capture_ms + "
    "f.tz_offset_min * 60000 ELSE f.capture_ms + (CAST(strftime('%s', f.capture_ms / 1000, 'unixepoch', "
    "'localtime') AS INTEGER) - f.capture_ms / 1000) * 1000 END) FROM file_collections fc JOIN files f ON "
    "f.id = "
    "fc.file_id WHERE fc.removed = 0 AND f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS "
    "NOT "
    "NULL AND NOT (f.created_hlc = '') AND f.pair_role IS NULL AND (f.kind IS NULL OR f.kind IN ('image', "
    "'video', 'raw')) AND f.archived = 0 AND f.hidden = 0 GROUP BY fc.collection_id";
// json_each raises an error on malformed JSON; the CASE hands it NULL instead, which yields no
// rows. The type test drops tags that are not strings. Values are grouped exactly as written, so
// "beach" and "Beach" stay two rows.
constexpr const char* kRawTags =
    "SELECT t.value, COUNT(*) FROM files f, json_each(CASE WHEN json_valid(f.meta_json) THEN f.meta_json "
    "END, "
    "'$.tags') t WHERE f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND "
    "f.created_hlc <> '' AND f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 AND (f.kind IS NULL OR "
    "f.kind IN ('image', 'video', 'raw')) AND t.type = 'text' GROUP BY t.value";

// The rows are written, committed and analysed on the raw connection before open() is called.
struct Library : bench::RawLibrary {
  Library() : RawLibrary("ombrel-albums-bench", 0x5a) {
    fill();
    open();
  }

  void fill() {
    // One transaction for all 200,000 inserts; without it each insert would commit by itself.
    bench::exec(raw, "BEGIN");
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* member = nullptr;
    // The fixed 'h' gives a non-empty created_hlc, which both raw queries demand. Columns not
    // named here take the schema's defaults.
    sqlite3_prepare_v2(
        raw,
        "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, kind) VALUES "
        "(?, 'h', ?, ?, ?, 'image')",
        -1, &file, nullptr);
    sqlite3_prepare_v2(raw, "INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)", -1,
                       &member, nullptr);
    // The first two differ only in case, to give the grouping of spellings something to merge.
    // File 13 gets "food", "Beachx" and "t13"; over the library the raw query finds 8 + 8 + 500 =
    // 516 distinct values.
    static const char* kTags[] = {"beach", "Beach", "sunset", "family", "trip", "food", "cat", "dog"};
    for (int i = 0; i < kFiles; ++i) {
      const std::string id = "file" + std::to_string(i);
      const std::string meta = std::string("{\"tags\":[\"") + kTags[i % 8] + "\",\"" + kTags[(i / 8) % 8] +
                               "x\",\"t" + std::to_string(i % 500) + "\"]}";
      // SQLITE_TRANSIENT makes SQLite copy the text, as these strings end with the loop pass.
      sqlite3_bind_text(file, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(file, 2, meta.c_str(), -1, SQLITE_TRANSIENT);
      // One minute apart. The widening comes before the multiplication because the last product,
      // 5,999,940,000, does not fit 32 bits.
      sqlite3_bind_int64(file, 3, 1'500'000'000'000 + int64_t(i) * 60'000);
      // Every third file has no offset and so takes the costlier localtime branch of the
      // statistics query; the others are an hour ahead of UTC.
      if (i % 3 == 0)
        sqlite3_bind_null(file, 4);
      else
        sqlite3_bind_int64(file, 4, 60);
      sqlite3_step(file);
      // A stepped statement must be reset before it is bound again. Reset keeps old bindings, so
      // both branches above bind parameter 4.
      sqlite3_reset(file);
      const std::string album = "album" + std::to_string(i % kAlbums);
      sqlite3_bind_text(member, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(member, 2, album.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(member);
      sqlite3_reset(member);
    }
    sqlite3_finalize(file);
    sqlite3_finalize(member);
    bench::exec(raw, "COMMIT");
    // Run once the tables are full, so the planner's statistics describe the final sizes; they are
    // stored in the index file, where later connections find them.
    bench::exec(raw, "ANALYZE");
  }

  // Every row stepped and its columns read, as a reader of the result would.
  size_t runRaw(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    // Compiled anew on each call, so preparing the statement counts towards the peer's cost.
    sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
    size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // Asking for text also makes SQLite format the integer columns, which the peer pays for too.
      for (int c = 0; c < sqlite3_column_count(statement); ++c)
        benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
      ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
  }
};

Library& library() {
  // Built on the first call and kept until exit, so all four benchmarks read the same rows.
  static Library instance;
  return instance;
}

// One entry per round on each side.
struct Sides {
  std::vector<bench::Cost> ours, peer;
};
Sides stats, tags;

void BM_CollectionStats(benchmark::State& state) {
  for (auto _ : state) {
    bench::CostMeter meter;
    auto result = collectionStats(*library().db);
    // The meter stops before the check, and the result is freed only at the end of the pass, so
    // neither is in the recorded cost.
    stats.ours.push_back(meter.stop());
    if (result.size() != size_t(kAlbums)) state.SkipWithError("wrong album count");
  }
}
void BM_RawStatsGroupBy(benchmark::State& state) {
  for (auto _ : state) {
    bench::CostMeter meter;
    const size_t rows = library().runRaw(kRawStats);
    stats.peer.push_back(meter.stop());
    if (rows != size_t(kAlbums)) state.SkipWithError("wrong album count");
  }
}
void BM_TagCounts(benchmark::State& state) {
  for (auto _ : state) {
    bench::CostMeter meter;
    auto result = loadTagCounts(*library().db);
    tags.ours.push_back(meter.stop());
    benchmark::DoNotOptimize(result);
  }
}
void BM_RawTagGroupBy(benchmark::State& state) {
  for (auto _ : state) {
    bench::CostMeter meter;
    benchmark::DoNotOptimize(library().runRaw(kRawTags));
    tags.peer.push_back(meter.stop());
  }
}

void report(const char* what, const char* ours, const char* peer, const Sides& sides, double goal,
            double stolenBefore) {
  bench::RatioReport out;
  out.what = what;
  out.ours = ours;
  out.peer = peer;
  out.goal = bench::atMost(goal);
  out.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", bench::medianCost(sides.ours),
                      bench::medianCost(sides.peer)});
  out.stolenBefore = stolenBefore;
  bench::printRatio(out);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Built here, or the first benchmark to run would pay for the filling.
  library();
  // Read after the library is built, so the setup is left out; both reports count from this point.
  const double stolenAtStart = bench::stolenSeconds();
  for (int round = 0; round < kRounds; ++round) {
    const bool oursFirst = round % 2 == 0;
    auto add = [&](const char* name, void (*fn)(benchmark::State&)) {
      // A single iteration gives one sample per side and round. Left to itself, the framework
      // would repeat a benchmark to fill its minimum time and add further samples.
      benchmark::RegisterBenchmark((std::string(name) + "/round:" + std::to_string(round + 1)).c_str(), fn)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    };
    if (oursFirst) {
      add("BM_CollectionStats", BM_CollectionStats);
      add("BM_RawStatsGroupBy", BM_RawStatsGroupBy);
      add("BM_TagCounts", BM_TagCounts);
      add("BM_RawTagGroupBy", BM_RawTagGroupBy);
    } else {
      add("BM_RawStatsGroupBy", BM_RawStatsGroupBy);
      add("BM_CollectionStats", BM_CollectionStats);
      add("BM_RawTagGroupBy", BM_RawTagGroupBy);
      add("BM_TagCounts", BM_TagCounts);
    }
  }
  // Registering only queues the benchmarks; they run here in that order, which keeps the sides
  // alternating. The reports need the costs collected by this call.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report("album statistics of 100,000 files in 1,000 albums",
         "collectionStats through the index's database thread",
         "the same GROUP BY stepped on a plain connection to the same file", stats, 1.15, stolenAtStart);
  // The looser goal, 1.2 against 1.15, goes with work the peer does not do: merging spellings and
  // ordering.
  report("tag counts of 100,000 files with three tags each", "loadTagCounts (query, spelling groups, order)",
         "the same json_each GROUP BY stepped on a plain connection, without the grouping of spellings", tags,
         1.2, stolenAtStart);
  return 0;
}

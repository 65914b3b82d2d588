// Today's date in every earlier year of a 1,000,000-file library spread over 100 years: loadOnThisDay (the
// first-capture lookup, the one statement over all years and the matching of each row on its own clock)
// against the same VALUES statement with the same arguments stepped raw on a plain connection to the same
// index file. The sides take turns over several rounds, each leading in turn; medians are compared.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "features/calendar/today/on_this_day.h"
#include "features/calendar/today/on_this_day_query.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync::db;

int kFiles = 1'000'000;
constexpr int kRounds = 7;
// 1 January 1926 00:00 UTC to 1 January 2026: a century of captures, evenly spaced.
constexpr int64_t kFirstMs = -1'388'534'400'000;
constexpr int64_t kCenturyMs = 3'155'760'000'000;
constexpr CivilDate kToday{2026, 6, 15};

struct Library : bench::RawLibrary {
  Library() : RawLibrary("ombrel-on-this-day-bench", 0x3c) {
    fill();
    open();
  }

  // Two in three files carry the offset of the place they were taken; one in forty is a favourite.
  void fill() {
    bench::exec(raw, "BEGIN");
    sqlite3_stmt* file = nullptr;
    sqlite3_prepare_v2(
        raw,
        "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, favorite, kind) "
        "VALUES (?, '00000001700000-0000-dev', '{}', ?, ?, ?, 'image')",
        -1, &file, nullptr);
    const int offsets[] = {-300, 60, 540};
    for (int i = 0; i < kFiles; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
      sqlite3_bind_text(file, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(file, 2, kFirstMs + kCenturyMs / kFiles * i);
      if (i % 3 == 2)
        sqlite3_bind_null(file, 3);
      else
        sqlite3_bind_int(file, 3, offsets[i % 3]);
      sqlite3_bind_int(file, 4, i % 40 == 0 ? 1 : 0);
      sqlite3_step(file);
      sqlite3_reset(file);
    }
    sqlite3_finalize(file);
    bench::exec(raw, "COMMIT");
    bench::exec(raw, "ANALYZE");
  }

  // The statement loadOnThisDay runs for all years, with its arguments, every row stepped and its
  // columns read.
  size_t runRaw(const std::string& sql, const std::vector<YearRange>& ranges) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr);
    int at = 1;
    for (const YearRange& r : ranges) {
      sqlite3_bind_int64(statement, at++, r.year);
      sqlite3_bind_int64(statement, at++, r.startMs - kOnThisDayWidenMs);
      sqlite3_bind_int64(statement, at++, r.endMs + kOnThisDayWidenMs);
    }
    size_t rows = 0;
    int64_t sink = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      sink += sqlite3_column_int64(statement, 0) + sqlite3_column_bytes(statement, 1) +
              sqlite3_column_int64(statement, 2) + sqlite3_column_int64(statement, 3) +
              sqlite3_column_int64(statement, 4);
      ++rows;
    }
    sqlite3_finalize(statement);
    if (sink == 42) std::puts("");
    return rows;
  }
};

}  // namespace

int main(int argc, char** argv) {
  kFiles = bench::benchFiles(argc, argv, kFiles);
  // The device's clock: a zone with summer time, as most users'.
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  Library library;
  const std::vector<YearRange> ranges = onThisDayRanges(kToday, onThisDayFirstYear(kFirstMs));
  const std::string sql = onThisDaySql(ranges.size());
  std::vector<bench::Cost> ours, peer;
  size_t years = 0, files = 0, rows = 0;
  const double stolenBefore = bench::stolenSeconds();
  for (int round = 0; round < kRounds; ++round) {
    const auto runOurs = [&] {
      const bench::CostMeter meter(bench::CpuOf::process);
      const auto result =
          library.db->call([&](DbContext& context) { return loadOnThisDay(context, kToday); });
      ours.push_back(meter.stop());
      years = result.size();
      files = 0;
      for (const auto& year : result)
        files += static_cast<size_t>(year.count);
    };
    const auto runPeer = [&] {
      const bench::CostMeter meter(bench::CpuOf::process);
      rows = library.runRaw(sql, ranges);
      peer.push_back(meter.stop());
    };
    if (round % 2 == 0) {
      runOurs();
      runPeer();
    } else {
      runPeer();
      runOurs();
    }
  }
  bench::RatioReport report;
  report.what = "on this day over " + std::to_string(ranges.size()) + " years of " +
                bench::groupedCount(kFiles) + " files (" + std::to_string(years) + " years, " +
                std::to_string(files) + " files found)";
  report.ours = "loadOnThisDay on the index connection";
  report.peer =
      "its VALUES statement with the same arguments stepped raw (" + std::to_string(rows) + " rows)";
  report.goal = bench::atMost(1.15);
  report.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds, sides in turns",
                         bench::medianCost(ours), bench::medianCost(peer)});
  // Where ours spends beyond the statement: the year ranges on the device's clock, reckoned each run.
  std::vector<bench::Cost> reckoning;
  for (int round = 0; round < kRounds; ++round) {
    const bench::CostMeter meter(bench::CpuOf::process);
    const auto again = onThisDayRanges(kToday, onThisDayFirstYear(kFirstMs));
    reckoning.push_back(meter.stop());
    if (again.size() != ranges.size()) return 1;
  }
  char note[160];
  std::snprintf(note, sizeof note, "of ours, the year ranges alone: %.4f s wall (median)",
                bench::medianCost(reckoning).wall);
  report.notes.push_back(note);
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  return years == 0 ? 1 : 0;
}

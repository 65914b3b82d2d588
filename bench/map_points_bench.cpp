// The map's located files from a 1,000,000-file index: the first MapPoints of watchMapPoints against the
// same rows read by the raw statement on a plain connection to the same index file.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_size.h"
#include "bench/no_edits.h"
#include "bench/ratio_report.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/repository/database_timeline_repository.h"
#include "features/map/clusters/map_points.h"

namespace {

using namespace ombrel;
using sync::db::DbContext;
using sync::db::DbValue;

// Compares how long the repository takes to deliver its first set of map points with stepping a
// similar statement directly into a MapPoints. main() sets the file count, fills a fresh test
// index and then alternates the two ways three times on that one database, keeping the fastest run
// of each. The count has to be set before fillLocated() runs, because the filling loop reads it.
int kFiles = 1'000'000;

// Nine in ten files located: around a home and at trip spots.
void fillLocated(sync::db::LibraryDb& db) {
  db.call([](DbContext& context) {
    // One transaction around all the inserts, so that the database does not commit for each row.
    context.transaction([&] {
      for (int i = 0; i < kFiles; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        const bool located = i % 10 != 0;
        // Most files lie within 0.3 degrees of the home; each seventh is moved by whole degrees.
        // For i = 7 the latitude is 50.7 + 0.0021 - 13 = 37.7021.
        const double lat = 50.7 + (i % 997) * 0.0003 + (i % 7 == 0 ? (i % 40) - 20 : 0);
        const double lon = 7.1 + (i % 991) * 0.0003 + (i % 7 == 0 ? (i % 90) - 45 : 0);
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, capture_ms, kind, lat, lon) VALUES (?, "
            "'00000001700000-0000-dev', '{}', ?, 'image', ?, ?)",
            {DbValue(std::string(id)), DbValue(int64_t{1'700'000'000'000} - int64_t{i} * 60'000),
             located ? DbValue(lat) : DbValue{}, located ? DbValue(lon) : DbValue{}});
      }
    });
    // Run once the rows are in, so the planner's statistics describe the full table for both ways.
    context.execute("ANALYZE");
  });
}

}  // namespace

int main(int argc, char** argv) {
  kFiles = bench::benchFiles(argc, argv, kFiles);
  QCoreApplication app(argc, argv);
  sync::db::fixtures::TestIndex index;
  // The test index keeps ownership, hence the deleter that does nothing. It is declared first and
  // so outlives this pointer and the repository.
  std::shared_ptr<sync::db::LibraryDb> db(index.db.get(), [](auto*) {});
  fillLocated(*db);
  auto repository = std::make_shared<DatabaseTimelineRepository>(
      DatabaseTimelineRepository::Options{db, {}, {}, std::make_shared<bench::NoEdits>()});
  const char* rawSql =
      "SELECT f.id, f.lat, f.lon FROM files f WHERE f.lat IS NOT NULL AND f.lon IS NOT NULL AND "
      "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' "
      "AND "
      "f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 AND (f.kind IS NULL OR f.kind IN ('image', "
      "'video', 'raw')) ORDER BY f.capture_ms DESC, f.id ASC";
  bench::Cost best{}, rawBest{};
  size_t points = 0, rows = 0;
  const double stolenBefore = bench::stolenSeconds();
  for (int run = 0; run < 3; ++run) {
    {
      QEventLoop loop;
      const bench::CostMeter meter(bench::CpuOf::process);
      // The callback uses the loop and the count by reference, and the handle is destroyed before
      // both. The first value has to arrive while exec() runs, since a quit() before it has no
      // effect.
      auto handle = repository->watchMapPoints({[&](const std::shared_ptr<const MapPoints>& value) {
        points = value ? value->size() : 0;
        loop.quit();
      }});
      loop.exec();
      const bench::Cost cost = meter.stop();
      if (best.wall == 0 || cost.wall < best.wall) best = cost;
    }
    const bench::CostMeter meter(bench::CpuOf::process);
    // The points are built and freed inside the call, so both count in the raw time.
    rows = db->call([&](DbContext& context) {
      MapPoints raw;
      context.eachRow(rawSql, {},
                      [&](const sync::db::RowView& row) { raw.add(row.text(0), row.real(1), row.real(2)); });
      return raw.size();
    });
    const bench::Cost cost = meter.stop();
    if (rawBest.wall == 0 || cost.wall < rawBest.wall) rawBest = cost;
  }
  bench::RatioReport report;
  report.what = "the first MapPoints of " + std::to_string(points) + " located files (best of 3)";
  report.ours = "DatabaseTimelineRepository::watchMapPoints until its first value";
  report.peer = "the located-files statement stepped on the database thread into MapPoints (" +
                std::to_string(rows) + " rows)";
  report.goal = bench::atMost(1.3);
  report.ways = {{"", best, rawBest}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  return 0;
}

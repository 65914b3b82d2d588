// The suggestions from cold on a 1,000,000-file library (70 % located, 2,000,000 album and source
// memberships): suggestedMomentsProvider in a fresh container until its first list (the stamps, clustering,
// the place table, naming, the coverage, the filter) against the raw stamps and membership statements
// stepped on the database thread with one pass computing each stamp's local day and the gap to the one
// before, in the same run; the UI thread's longest slice meanwhile; and the heap the coverage holds.
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/ui_thread_slice.h"
#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/calendar/days/capture_day.h"
#include "features/moments/index/moments_providers.h"
#include "features/moments/index/moments_queries.h"
#include "features/upload/providers/upload_providers.h"

namespace {

using namespace ombrel;
using sync::db::DbContext;
using sync::db::DbValue;
namespace bench = ombrel::bench;

int kFiles = 1'000'000;
constexpr int kPerEvent = 91;
constexpr int kRounds = 3;
constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kStartMs = 817'776'000'000;  // December 1995: thirty years of days out

struct City {
  double lat, lon;
};
// Home first; the others are trips.
constexpr City kCities[] = {{52.52, 13.40}, {48.86, 2.35},  {41.39, 2.17},  {45.76, 4.84},  {40.42, -3.70},
                            {51.51, -0.13}, {38.72, -9.14}, {50.08, 14.44}, {47.50, 19.04}, {59.33, 18.07},
                            {55.68, 12.57}, {60.17, 24.94}, {37.98, 23.73}, {43.30, 5.37},  {45.46, 9.19},
                            {41.90, 12.50}, {52.37, 4.90},  {48.21, 16.37}, {53.35, -6.26}, {64.15, -21.94}};

std::string fileIdOf(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
  return id;
}

// One day out a day, 91 photos two minutes apart from nine in the morning; three days in four at home,
// the fourth in another city. Seven photos in ten are located. Every file is in its year's source
// collection, every third day out is an album of its own, and two files in three are in one of fifty
// mixed albums: 2,000,000 memberships at a million files.
int64_t fill(sync::db::LibraryDb& db) {
  return db.call([](DbContext& context) {
    int64_t memberships = 0;
    context.transaction([&] {
      const int events = (kFiles + kPerEvent - 1) / kPerEvent;
      const int years = int(int64_t(events) * kDayMs / (365 * kDayMs)) + 1;
      for (int y = 0; y < years; ++y)
        context.execute("INSERT INTO collections (id, kind, created_hlc) VALUES (?, 'source', 'h')",
                        {DbValue("source-" + std::to_string(y))});
      for (int m = 0; m < 50; ++m)
        context.execute("INSERT INTO collections (id, kind, created_hlc) VALUES (?, 'album', 'h')",
                        {DbValue("mixed-" + std::to_string(m))});
      for (int e = 0; e < events; e += 3)
        context.execute("INSERT INTO collections (id, kind, created_hlc) VALUES (?, 'album', 'h')",
                        {DbValue("day-" + std::to_string(e))});
      const int64_t offsets[] = {60, 120, -240, 330, 0};
      for (int i = 0; i < kFiles; ++i) {
        const int e = i / kPerEvent, j = i % kPerEvent;
        const int64_t capture = kStartMs + int64_t(e) * kDayMs + 9 * 3'600'000 + int64_t(j) * 120'000;
        const City& city = kCities[e % 4 == 0 ? 1 + (e / 4) % 19 : 0];
        const std::string id = fileIdOf(i);
        const bool located = j % 10 < 7;
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, kind, lat, lon) "
            "VALUES "
            "(?, '00000001700000-0000-dev', '{}', ?, ?, 'image', ?, ?)",
            {DbValue(id), DbValue(capture), i % 5 == 4 ? DbValue{} : DbValue(offsets[i % 5]),
             located ? DbValue(city.lat + (j % 7) * 0.001) : DbValue{},
             located ? DbValue(city.lon + (j % 5) * 0.001) : DbValue{}});
        auto join = [&](const std::string& collection) {
          context.execute("INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)",
                          {DbValue(id), DbValue(collection)});
          ++memberships;
        };
        join("source-" + std::to_string(int(int64_t(e) * kDayMs / (365 * kDayMs))));
        if (e % 3 == 0) join("day-" + std::to_string(e));
        if (i % 3 != 0) join("mixed-" + std::to_string(i % 50));
      }
    });
    context.execute("ANALYZE");
    return memberships;
  });
}

struct RawStamp {
  std::string id;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  std::optional<double> lat, lon;
};

struct RawMembership {
  std::string fileId, collectionId;
  bool source = false;
};

}  // namespace

int main(int argc, char** argv) {
  kFiles = bench::benchFiles(argc, argv, kFiles);
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  QCoreApplication app(argc, argv);
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db(index.db.get(), [](auto*) {});
  const int64_t memberships = fill(*db);

  bench::Cost best{}, peerBest{};
  double longestSlice = 0;
  size_t suggested = 0, moments = 0, days = 0;
  bool failed = false;
  size_t peerMembers = 0;
  const double stolenBefore = bench::stolenSeconds();
  for (int round = 0; round < kRounds; ++round) {
    {
      // A fresh container each round, as a library that was just unlocked.
      ProviderContainer container{{databaseProvider.overrideWithValue(db),
                                   drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>())}};
      QEventLoop loop;
      bool answered = false;
      bench::LongestUiSlice slice;
      const bench::CostMeter meter(bench::CpuOf::process);
      auto subscription = container.listen(
          suggestedMomentsProvider,
          [&](const AsyncValue<MomentViews>& value) {
            if (value.hasData() && *value.value()) {
              suggested = (*value.value())->size();
            } else if (value.hasError()) {
              failed = true;
            } else {
              return;
            }
            answered = true;
            loop.quit();
          },
          true);
      if (!answered) loop.exec();
      const bench::Cost cost = meter.stop();
      longestSlice = std::max(longestSlice, slice.stop());
      if (best.wall == 0 || cost.wall < best.wall) best = cost;
      const auto all = container.read(momentsProvider);
      moments = all.value() && *all.value() ? (*all.value())->size() : 0;
      blockingPool().waitForDone();
    }
    const bench::CostMeter meter(bench::CpuOf::process);
    std::tie(days, peerMembers) = db->call([&](DbContext& context) {
      std::vector<RawStamp> stamps;
      context.eachRow(kMomentStampsSql, {}, [&](const sync::db::RowView& row) {
        RawStamp& stamp = stamps.emplace_back();
        stamp.id = row.text(0);
        stamp.captureMs = row.integer(1);
        if (!row.isNull(2)) stamp.tzOffsetMin = row.integer(2);
        if (!row.isNull(3)) stamp.lat = row.real(3);
        if (!row.isNull(4)) stamp.lon = row.real(4);
      });
      std::vector<RawMembership> members;
      context.eachRow(kAlbumCoverageSql, {}, [&](const sync::db::RowView& row) {
        members.push_back({std::string(row.text(0)), std::string(row.text(1)), row.integer(2) == 1});
      });
      // Each stamp's local day and its gap to the one before.
      size_t dayChanges = 0;
      int64_t lastDay = 0, widest = 0;
      for (size_t i = 0; i < stamps.size(); ++i) {
        const int64_t day = captureDayKey(stamps[i].captureMs, stamps[i].tzOffsetMin);
        if (i > 0) widest = std::max(widest, stamps[i].captureMs - stamps[i - 1].captureMs);
        dayChanges += i == 0 || day != lastDay;
        lastDay = day;
      }
      if (widest < 0) std::fprintf(stderr, "the stamps are out of order\n");
      return std::pair(dayChanges, members.size());
    });
    const bench::Cost cost = meter.stop();
    if (peerBest.wall == 0 || cost.wall < peerBest.wall) peerBest = cost;
  }
  blockingPool().waitForDone();

  // The coverage's own heap, read again alone.
  const double before = bench::heapInUseMb();
  auto coverage = std::make_unique<AlbumCoverage>(
      db->call([](DbContext& context) { return loadAlbumCoverage(context); }));
  const double coverageMb = bench::heapInUseMb() - before;

  bench::RatioReport report;
  report.what = "the suggestions of " + bench::groupedCount(kFiles) + " files from cold (" +
                bench::groupedCount(memberships) + " memberships; " + bench::groupedCount(int64_t(moments)) +
                " moments, " + bench::groupedCount(int64_t(suggested)) + " suggested; best of " +
                std::to_string(kRounds) + ")";
  report.ours =
      "suggestedMomentsProvider in a fresh container until its first list: the stamps, clustering, the place "
      "table, naming, the coverage, the dismissed keys, the filter";
  report.peer =
      "the stamps statement and the membership statement (" + bench::groupedCount(int64_t(peerMembers)) +
      " rows) stepped on the database thread, copied out, and one pass computing each stamp's local day (" +
      bench::groupedCount(int64_t(days)) + " days) and the gap to the one before";
  report.goal = bench::atMost(2.0);
  report.ways = {{"", best, peerBest}};
  report.stolenBefore = stolenBefore;
  char line[200];
  std::snprintf(line, sizeof line, "the UI thread's longest slice meanwhile: %.1f ms (target at most 16) %s",
                longestSlice, longestSlice <= 16 ? "met" : "MISSED");
  report.notes.push_back(line);
  std::snprintf(line, sizeof line, "the coverage holds %.1f MiB of heap (target at most 160) %s", coverageMb,
                coverageMb <= 160 ? "met" : "MISSED");
  report.notes.push_back(line);
  if (failed) report.notes.push_back("the suggestions FAILED");
  report.peakMb = bench::peakMb();
  report.peakOf = "the whole run";
  bench::printRatio(report);
  return failed ? 1 : 0;
}

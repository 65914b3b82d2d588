// The timeline's first whole list on a 100,000-file index with 1,000 uploads waiting: from opening
// `watchTimeline` through the pending wrapper to the first value that holds every file, against the same
// packed grid query and its decode run straight on the database thread, in the same run; and the UI thread's
// longest slice meanwhile (the longest gap between ticks of a 1 ms timer). Each figure is the best of
// OMBREL_BENCH_ITERATIONS runs (5): the machine is shared. The two sides take turns, one run of each after
// the other, so both meet the same state of the machine.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_size.h"
#include "bench/no_edits.h"
#include "bench/ratio_report.h"
#include "bench/raw_grid_query.h"
#include "bench/ui_thread_slice.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/repository/database_timeline_repository.h"
#include "features/library/repository/pending_timeline_repository.h"

namespace {

using namespace ombrel;
using sync::db::DbContext;
using sync::db::DbValue;
using Steady = std::chrono::steady_clock;

int kFiles = 100'000;
constexpr int kWaiting = 1'000;
constexpr int64_t kNewestMs = 1'700'000'000'000;

double msSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

int iterations() {
  const char* n = std::getenv("OMBREL_BENCH_ITERATIONS");
  return n ? std::max(1, std::atoi(n)) : 5;
}

void fill(sync::db::LibraryDb& db) {
  db.call([](DbContext& context) {
    context.transaction([&] {
      for (int i = 0; i < kFiles; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        const bool video = i % 10 == 0;
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, width, height, kind, "
            "duration_ms, favorite) VALUES (?, '00000001700000-0000-dev', '{}', ?, 60, 4000, 3000, ?, ?, ?)",
            {DbValue(std::string(id)), DbValue(kNewestMs - int64_t{i} * 60'000),
             DbValue(std::string(video ? "video" : "image")), video ? DbValue(int64_t{12'000}) : DbValue{},
             DbValue(int64_t{i % 17 == 0})});
      }
    });
    context.execute("ANALYZE");
  });
}

// Waiting uploads spread over the same years, in grid order, as the pending store lists them.
PendingIndexPtr waitingUploads() {
  std::vector<PendingItem> items;
  for (int i = 0; i < kWaiting; ++i) {
    TimelineEntry entry;
    entry.id = "pending-" + std::to_string(kFiles + i);
    entry.captureMs = kNewestMs + 30'000 - int64_t{i} * 6'000'000;
    entry.width = 4032;
    entry.height = 3024;
    entry.pending = true;
    items.push_back(PendingItem{i + 1, entry, "c", PendingPhase::waiting});
  }
  return std::make_shared<const PendingIndex>(std::move(items));
}

// The pending store once loaded: it answers a new listener with its index from its own thread.
PendingFeed loadedFeed(PendingIndexPtr index) {
  return {[index](PendingFeed::Listener listener) -> std::shared_ptr<void> {
            std::thread([listener, index] { listener(index); }).join();
            return std::make_shared<int>(0);
          },
          [index] { return index; }};
}

}  // namespace

int main(int argc, char** argv) {
  kFiles = bench::benchFiles(argc, argv, kFiles);
  QCoreApplication app(argc, argv);
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db(index.db.get(), [](auto*) {});
  fill(*db);
  const auto pending = waitingUploads();
  auto inner = std::make_shared<DatabaseTimelineRepository>(
      DatabaseTimelineRepository::Options{db, {}, {}, std::make_shared<bench::NoEdits>()});

  const std::string sql = bench::kRawTimelineGridSql;
  // The stream gives the newest rows first: the figure is the whole list's arrival.
  const size_t wholeRows = db->call([&](DbContext& context) {
    return sync::db::decodeGridRows(sync::db::selectPackedGrid(context, sql)).size();
  });
  std::vector<double> firsts, pages, slices, raws;
  std::vector<double> firstCpus, rawCpus;  // each run's CPU-seconds, every thread of the process
  const double stolenBefore = bench::stolenSeconds();
  size_t listed = 0;
  size_t rawRows = 0;
  // One watch until its whole list: its wall ms and CPU-seconds into `walls` and `cpus`.
  auto watchOnce = [&](std::vector<double>& walls, std::vector<double>& cpus) {
    {
      PendingTimelineRepository repository(inner, loadedFeed(pending), db);
      QEventLoop loop;
      bench::LongestUiSlice slice;
      bool arrived = false;
      const auto start = Steady::now();
      const double cpuStart = bench::cpuSecondsOf(bench::CpuOf::process);
      bool paged = false;
      auto handle = repository.watchTimeline(StreamSink<EntryList>{[&](const EntryList& list) {
        if (!paged) pages.push_back(msSince(start));
        paged = true;
        if (arrived || !list || list->size() < wholeRows) return;
        arrived = true;
        walls.push_back(msSince(start));
        cpus.push_back(bench::cpuSecondsOf(bench::CpuOf::process) - cpuStart);
        listed = list ? list->size() : 0;
        // One more turn of the loop, so a slice that ends with this value is still counted.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
      }});
      if (!arrived) loop.exec();
      slices.push_back(slice.stop());
      handle.reset();
    }
    // The watch's lists are let go of on the pool: not while the raw run is timed.
    QThreadPool::globalInstance()->waitForDone();
  };
  auto rawOnce = [&](std::vector<double>& walls, std::vector<double>& cpus) {
    const auto rawStart = Steady::now();
    const double rawCpuStart = bench::cpuSecondsOf(bench::CpuOf::process);
    rawRows = db->call([&](DbContext& context) {
      return sync::db::decodeGridRows(sync::db::selectPackedGrid(context, sql)).size();
    });
    walls.push_back(msSince(rawStart));
    cpus.push_back(bench::cpuSecondsOf(bench::CpuOf::process) - rawCpuStart);
  };
  for (int run = 0; run < iterations(); ++run) {
    watchOnce(firsts, firstCpus);
    rawOnce(raws, rawCpus);
  }
  // As this figure was taken before the sides took turns: every watch, then every raw query.
  std::vector<double> firstsApart, firstCpusApart, rawsApart, rawCpusApart;
  for (int run = 0; run < iterations(); ++run)
    watchOnce(firstsApart, firstCpusApart);
  for (int run = 0; run < iterations(); ++run)
    rawOnce(rawsApart, rawCpusApart);
  // One more watch alone: what it takes beyond the index and the fixture already in memory.
  bench::resetPeak();
  const double beforeWatchMb = bench::residentMb();
  std::vector<double> lastWall, lastCpu;
  watchOnce(lastWall, lastCpu);
  const double watchPeakMb = bench::peakMb();
  std::vector<double> turnRatios;
  for (size_t i = 0; i < firsts.size() && i < raws.size(); ++i)
    turnRatios.push_back(firsts[i] / raws[i]);
  std::sort(turnRatios.begin(), turnRatios.end());
  const size_t firstBest = std::min_element(firsts.begin(), firsts.end()) - firsts.begin();
  const size_t rawBest = std::min_element(raws.begin(), raws.end()) - raws.begin();
  bench::RatioReport report;
  report.what = "first whole watchTimeline list with " + std::to_string(kWaiting) + " waiting (" +
                std::to_string(listed) + " entries), best of " + std::to_string(firsts.size()) + " turns";
  report.ours = "PendingTimelineRepository::watchTimeline until its whole list arrives";
  report.peer =
      "the packed grid query (bench::kRawTimelineGridSql) and decodeGridRows on the database thread (" +
      std::to_string(rawRows) + " rows)";
  report.goal = bench::atMost(1.3);
  report.ways = {
      {"", {firsts[firstBest] / 1000, firstCpus[firstBest]}, {raws[rawBest] / 1000, rawCpus[rawBest]}}};
  const size_t firstApartBest =
      std::min_element(firstsApart.begin(), firstsApart.end()) - firstsApart.begin();
  const size_t rawApartBest = std::min_element(rawsApart.begin(), rawsApart.end()) - rawsApart.begin();
  report.ways.push_back({"as measured before: every watch, then every raw query, best of each",
                         {firstsApart[firstApartBest] / 1000, firstCpusApart[firstApartBest]},
                         {rawsApart[rawApartBest] / 1000, rawCpusApart[rawApartBest]}});
  char line[160];
  std::snprintf(line, sizeof line, "the turns' ratios by wall from %.2f to %.2f, median %.2f",
                turnRatios.front(), turnRatios.back(), turnRatios[turnRatios.size() / 2]);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line,
                "a watch's own peak %.1f MB over the %.1f MB resident before it: %.0f bytes an entry",
                watchPeakMb - beforeWatchMb, beforeWatchMb,
                listed ? (watchPeakMb - beforeWatchMb) * 1048576.0 / double(listed) : 0.0);
  report.notes.push_back(line);
  report.peakMb = watchPeakMb;
  report.peakOf = "the process during one watch alone";
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  std::printf("  its first value (the newest rows): best %.1f ms\n",
              *std::min_element(pages.begin(), pages.end()));
  std::printf("  longest UI-thread slice meanwhile: best %.1f ms, worst %.1f ms (target <= 8 ms)\n",
              *std::min_element(slices.begin(), slices.end()),
              *std::max_element(slices.begin(), slices.end()));
  return 0;
}

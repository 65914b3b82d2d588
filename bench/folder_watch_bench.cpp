// A watched folder of many small files: the watch's CPU and memory at rest over the host's inotify channel,
// then a burst of 1,000 new files: the time until all are queued, and the watch's own scans against a plain
// scan of only those files in the same run.
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/scan/source_decider.h"
#include "features/folder_import/watch/folder_watch_controller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/upload_bench_support.h"
#include "core/async/ui_timers.h"
#include "core/channel/channel_registry.h"
#include "core_sync/src/db/query_rows.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "host/folder_watch_channel.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// Loads what a scan's decider loads of the library before it walks: the state of the folders of `within`.
double deciderSeconds(testing::PipelineRig& rig,
                      const std::optional<folder_import::SourceDecider::Within>& within) {
  auto started = Steady::now();
  folder_import::SourceDecider::open(*rig.db, *rig.writer, "macos_file", within);
  return bench::secondsSince(started);
}

// Runs the event loop until `done` or the time is up; checks every 10 ms.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  tick.start(10);
  if (!done()) loop.exec();
  return done();
}

// Only the event loop, so nothing of the bench's own adds to the CPU measured.
void idleFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

void writeFile(const fs::path& path, int i) {
  std::ofstream(path, std::ios::binary) << "photo " << i;
}

// Written an hour ago: finished files, as a copy or sync tool leaves them.
void writeFinished(const fs::path& path, int i) {
  writeFile(path, i);
  fs::last_write_time(path, fs::file_time_type::clock::now() - 1h);
}

int64_t lastQueueRow(testing::PipelineRig& rig) {
  return rig.db->call([](sync::db::DbContext& context) {
    return sync::db::countOf(context, "SELECT MAX(id) FROM upload_queue");
  });
}

// The rows queued after `row`. Polled every 10 ms while the watch scans, on the database thread the scan
// writes through: counting only the new rows keeps the poll out of the scan's way, where counting the whole
// queue of a large library took that thread for a while each time.
int64_t queuedAfter(testing::PipelineRig& rig, int64_t row) {
  return rig.db->call([row](sync::db::DbContext& context) {
    return sync::db::countOf(context, "SELECT COUNT(*) FROM upload_queue WHERE id > ?",
                             {sync::db::DbValue(row)});
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = bench::envInt("OMBREL_BENCH_FILES", 100000);
  const int burst = bench::envInt("OMBREL_BENCH_BURST", 1000);
  const int restSeconds = bench::envInt("OMBREL_BENCH_REST_S", 60);
  const int perFolder = 1000;
  testing::TempDir tree;
  for (int i = 0; i < count; ++i) {
    fs::path folder = tree.path() / ("day " + std::to_string(i / perFolder));
    if (i % perFolder == 0) fs::create_directories(folder);
    writeFinished(folder / ("IMG_" + std::to_string(i) + ".jpg"), i);
  }

  // The library knows the folder: a full scan queued every file and wrote the folder's index.
  testing::PipelineRig rig;
  testing::FakeClock clock;
  folder_import::ScanIndexStore store(rig.dir / "support");
  folder_import::ScanContext context{*rig.db, *rig.writer, rig.keys, "dev-1", clock, nullptr};
  folder_import::WatchedFolder folder;
  folder.id = "bench";
  folder.path = tree.path().string();
  folder.displayName = "Bench";
  folder_import::FolderScanner scanner(store);
  scanner.scan(folder, context, [] { return false; });
  folder.lastScanMs = UiTimers::system().nowMs();

  // The watch as the app runs it: the host's channel and the engine with the app's timings; its scans run
  // off the event loop, as the import controller's quiet scans do, giving way now and then as they do.
  ChannelRegistry channels;
  FolderWatchChannel host(channels);
  folder_import::NativeFolderEvents events(channels);
  int scans = 0;
  int scansEnded = 0;
  double scanSeconds = 0;
  // The process's CPU time while the scans ran: the scans' own thread and the database thread they write
  // through (nothing else of the process works then but the bench's poll). It leaves the pauses out by
  // itself, and a busy machine stretches it less than the wall time.
  double scanCpuSeconds = 0;
  // When the burst's first scan started and its last batch was queued; the time the scans spent in their
  // designed pauses (the quiet scan's 4 ms every 64 files), in microseconds.
  std::optional<Steady::time_point> scanStarted;
  std::atomic<int64_t> lastBatchUs{0};
  std::atomic<int64_t> pausedUs{0};
  std::atomic<int> pauses{0};
  std::vector<std::thread> workers;
  folder_import::FolderWatchEngine::Callbacks callbacks;
  callbacks.resolve = [](const folder_import::WatchedFolder& each) { return each.path; };
  callbacks.release = [](const folder_import::WatchedFolder&) {};
  callbacks.canScan = [](const std::string&) { return true; };
  callbacks.scan = [&](const std::string&, std::optional<folder_import::ScanScope> scope,
                       std::function<bool(const struct stat&)> settled,
                       folder_import::FolderWatchEngine::ScanDone done) {
    ++scans;
    if (!scanStarted) scanStarted = Steady::now();
    workers.emplace_back([&, scope, settled, done] {
      auto started = Steady::now();
      const double cpuStarted = bench::cpuSeconds();
      std::optional<folder_import::ScanResult> result;
      std::exception_ptr error;
      try {
        folder_import::ScanOptions options;
        options.scope = scope;
        options.settled = settled;
        options.breathe = [&] {
          auto paused = Steady::now();
          std::this_thread::sleep_for(4ms);
          pausedUs += std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - paused).count();
          ++pauses;
        };
        options.onBatch = [&] {
          lastBatchUs =
              std::chrono::duration_cast<std::chrono::microseconds>(Steady::now().time_since_epoch()).count();
        };
        result = scanner.scan(
            folder, context, [] { return false; }, options);
      } catch (...) {
        error = std::current_exception();
      }
      const double seconds = bench::secondsSince(started);
      const double cpu = bench::cpuSeconds() - cpuStarted;
      QMetaObject::invokeMethod(
          &app,
          [&scanSeconds, &scanCpuSeconds, &scansEnded, seconds, cpu, done, result, error] {
            scanSeconds += seconds;
            scanCpuSeconds += cpu;
            ++scansEnded;
            done(result, error);
          },
          Qt::QueuedConnection);
    });
  };
  callbacks.onScanned = [](const folder_import::WatchedFolder&, const folder_import::ScanResult&, bool) {};
  folder_import::FolderWatchStates states;
  callbacks.onStates = [&](const folder_import::FolderWatchStates& now) { states = now; };
  const folder_import::WatchTimings timings;

  const double memoryBefore = bench::residentMb();
  folder_import::FolderWatchEngine engine(events, callbacks, timings, UiTimers::system());
  auto started = Steady::now();
  engine.setFolders({folder});
  const bool watching = spinUntil(
      [&] {
        return states.count("bench") && states.at("bench") == folder_import::FolderWatchState::watching;
      },
      120s);
  const double watchStartSeconds = bench::secondsSince(started);

  // At rest: nothing changes in the tree.
  const double cpuBefore = bench::cpuSeconds();
  started = Steady::now();
  idleFor(std::chrono::seconds(restSeconds));
  const double restWall = bench::secondsSince(started);
  const double restCpu = bench::cpuSeconds() - cpuBefore;
  const double memoryAtRest = bench::residentMb();
  const int scansAtRest = scans;

  // A burst of new files in one folder, as a camera or sync tool drops them.
  const int64_t before = lastQueueRow(rig);
  const fs::path into = tree.path() / ("day " + std::to_string((count - 1) / perFolder / 2));
  // What the watch's scan of that folder loads of the library first, timed on its own.
  const double watchDecider =
      deciderSeconds(rig, folder_import::SourceDecider::Within{{into.string() + "/"}, {}});
  started = Steady::now();
  for (int i = 0; i < burst; ++i)
    writeFinished(into / ("NEW_" + std::to_string(i) + ".jpg"), i);
  const double writeSeconds = bench::secondsSince(started);
  started = Steady::now();
  scanSeconds = 0;
  scanCpuSeconds = 0;
  scanStarted.reset();
  lastBatchUs = 0;
  pausedUs = 0;
  pauses = 0;
  const int scansBefore = scans;
  double untilQueued = 0;
  const bool allQueued = spinUntil(
      [&] {
        if (!untilQueued && queuedAfter(rig, before) >= burst) untilQueued = bench::secondsSince(started);
        return untilQueued && scansEnded == scans;
      },
      120s);
  const double burstScanSeconds = scanSeconds;
  const double burstScanCpu = scanCpuSeconds;
  const int burstScans = scans - scansBefore;
  const double pausedSeconds = pausedUs / 1e6;
  const int burstPauses = pauses;
  // From the last write: until the first scan started, and (exactly, not at the 10 ms of polling) until
  // its last batch was queued.
  const double untilScan = scanStarted ? std::chrono::duration<double>(*scanStarted - started).count() : 0;
  const double untilLastBatch =
      lastBatchUs ? lastBatchUs / 1e6 - std::chrono::duration<double>(started.time_since_epoch()).count() : 0;
  engine.dispose();
  spinUntil([] { return false; }, 200ms);
  for (auto& worker : workers)
    worker.join();

  // The same number of files scanned plainly: a folder of only those files, added to the same library, as
  // an import in the app always runs against the person's library. Scanned into an empty library too, as
  // this bench did before: that path writes into small tables and loads no state of other folders.
  testing::TempDir only;
  for (int i = 0; i < burst; ++i)
    writeFinished(only.path() / ("NEW_" + std::to_string(i) + ".jpg"), i);
  struct Timed {
    double seconds;
    double cpu;
  };
  auto plainScan = [&](testing::PipelineRig& into, const std::string& id) {
    folder_import::ScanIndexStore plainStore(into.dir / "support");
    folder_import::ScanContext plainContext{*into.db, *into.writer, into.keys, "dev-1", clock, nullptr};
    folder_import::WatchedFolder plain;
    plain.id = id;
    plain.path = only.path().string();
    plain.displayName = "Plain";
    const auto started = Steady::now();
    const double cpuStarted = bench::cpuSeconds();
    const auto result =
        folder_import::FolderScanner(plainStore).scan(plain, plainContext, [] { return false; });
    if (result.queued != burst)
      std::printf("   (the plain scan queued %lld files)\n", (long long)result.queued);
    return Timed{bench::secondsSince(started), bench::cpuSeconds() - cpuStarted};
  };
  const double plainDecider =
      deciderSeconds(rig, folder_import::SourceDecider::Within{{only.path().string() + "/"}, {}});
  const Timed plainRun = plainScan(rig, "plain");
  testing::PipelineRig emptyRig;
  const Timed emptyRun = plainScan(emptyRig, "plain");
  const double emptySeconds = emptyRun.seconds;

  const double waits = (timings.quiet.count() + 1000) / 1000.0;
  std::printf("== folder watch, %d small files in %d folders (%s, %u cores)\n", count,
              (count + perFolder - 1) / perFolder, bench::loadNow().c_str(),
              std::thread::hardware_concurrency());
  std::printf("   watch started in %.2f s%s\n", watchStartSeconds,
              watching ? "" : " (never reported watching)");
  std::printf("   at rest for %.0f s: %.3f CPU-s, %.3f %% of a core (target under 0.5 %%), %d scans\n",
              restWall, restCpu, 100.0 * restCpu / restWall, scansAtRest);
  std::printf("   memory: %.1f MB resident before the watch, %.1f MB at rest: %.1f MB for the watch\n",
              memoryBefore, memoryAtRest, memoryAtRest - memoryBefore);
  std::printf("   burst: %d files written in %.2f s, all queued %.2f s after the last%s, in %d scans\n",
              burst, writeSeconds, untilQueued, allQueued ? "" : " (NOT all queued)", burstScans);
  // The designed waits: the host reports 1 s after the first change of a burst (not after the last), the
  // engine scans after its quiet time without a report, and the quiet scan pauses 4 ms every 64 files it
  // walks (the old files of the folder as well as the new ones). They are printed apart; the figure is the
  // watch's own work, what is left.
  std::printf(
      "   designed waits, apart from the work: host report interval 1 s + quiet %.0f s = %.1f s from the "
      "first change (the scan started %.3f s after the last write, %.3f s after the first); %d pauses of 4 "
      "ms in the scans: %.3f s\n",
      timings.quiet.count() / 1000.0, waits, untilScan, untilScan + writeSeconds, burstPauses, pausedSeconds);
  const double work = burstScanSeconds - pausedSeconds;
  const double queuedWork = untilLastBatch - untilScan - pausedSeconds;
  bench::RatioReport report;
  report.what = "folder-watch burst of " + std::to_string(burst) +
                " new files: the watch's scans, work only (designed pauses left out)";
  report.ours = "the watch's quiet scans of the folder, the 4 ms pauses taken out of their wall time";
  report.peer = "FolderScanner::scan of a folder of only those files into the same library";
  report.goal = bench::atMost(2);
  report.ways = {
      {"", {work, burstScanCpu}, {plainRun.seconds, plainRun.cpu}},
      {"with the pauses", {burstScanSeconds, burstScanCpu}, {plainRun.seconds, plainRun.cpu}},
      {"first scan start to last batch queued, without the pauses",
       {queuedWork, burstScanCpu},
       {plainRun.seconds, plainRun.cpu}},
      {"peer into an empty library, as measured before", {work, burstScanCpu}, {emptySeconds, emptyRun.cpu}},
  };
  char line[256];
  std::snprintf(
      line, sizeof line,
      "loading the decider's state of the folder: %.4f s for the watch's scan, %.4f s for the plain "
      "scan's",
      watchDecider, plainDecider);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line,
                "all queued %.3f s after the last write (waits included): %.3f s after the scan started",
                untilLastBatch, untilLastBatch - untilScan);
  report.notes.push_back(line);
  bench::printRatio(report);
  return 0;
}

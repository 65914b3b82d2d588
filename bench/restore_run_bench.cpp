// A restore's throughput: 10,000 files of 100 KB and 8 of 64 MiB from the strict S3 stand-in into a folder,
// started from the restore controller and run to its end (four workers, ranged downloads of the large ones,
// every file hashed, synced and placed), against a raw loop of four threads that GET each object whole,
// decrypt it and write it, in the same run. Beside it, the UI thread's longest slice while the controller
// publishes the run's progress, against half a 16.7 ms frame. Then the copies of a file in three albums
// (one download, two copies from the first) against `cp` of the placed file twice (beside it, `cp` with the
// syncs a restored row needs first, for how much of the gap is the disk). The sides take turns
// from an empty folder; their sums are compared. The small files' count is the first argument
// (OMBREL_BENCH_FILES too); OMBREL_BENCH_MIB sets the large files' size.

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "bench/ui_thread_slice.h"
#include "core/providers/core_providers.h"
#include "core_crypto/src/chunked_file.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/restore_items_g.h"
#include "features/restore/controller/restore_controller.h"
#include "features/restore/engine/tests/restore_rig.h"

namespace ombrel::restore_run_bench {

namespace bench = ombrel::bench;
namespace db = sync::db;
namespace fs = std::filesystem;
using restore::fixtures::RestoreRig;

constexpr int kTurns = 2;
constexpr int kLargeFiles = 8;
constexpr size_t kSmallBytes = 100 * 1024;
constexpr int kPeerThreads = 4;
constexpr double kFrameMs = 1000.0 / 60.0;

struct Planned {
  std::string id;
  std::string name;
};

// Sleeps until the next event. (`processEvents` with a time limit ignores WaitForMoreEvents: a loop of it
// spins the UI thread, which the process's CPU then counts against the restore.) The timer bounds the sleep.
void waitForEvents() {
  QTimer bound;
  bound.setSingleShot(true);
  bound.start(100);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs the task on the event loop to its end.
void finish(QCoro::Task<> task) {
  bool done = false;
  auto run = [&](QCoro::Task<> inner) -> QCoro::Task<> {
    co_await std::move(inner);
    done = true;
  };
  auto running = run(std::move(task));
  while (!done)
    waitForEvents();
}

template <class T>
T awaited(QCoro::Task<T> task) {
  std::optional<T> value;
  auto run = [&](QCoro::Task<T> inner) -> QCoro::Task<> { value.emplace(co_await std::move(inner)); };
  auto running = run(std::move(task));
  while (!value)
    waitForEvents();
  return std::move(*value);
}

void writeWhole(int fd, const Bytes& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) std::abort();
    at += static_cast<size_t>(n);
  }
}

// Four threads: GET each original whole, decrypt it, write it under its name; with `synced`, each file and
// then its folder are synced as well, as a restore must before it calls a file restored.
void rawRestore(storage::ObjectStore& store, const std::vector<Planned>& files, const fs::path& into,
                bool synced) {
  fs::create_directories(into);
  const int dir = ::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::atomic<size_t> next = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kPeerThreads; ++t)
    threads.emplace_back([&] {
      for (size_t i = next++; i < files.size(); i = next++) {
        const Bytes stored = store.get("files/" + files[i].id + "/original");
        const Bytes plain = crypto::decryptChunked(stored, restore::fixtures::keyOf(files[i].id));
        const int fd = ::openat(dir, files[i].name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) std::abort();
        writeWhole(fd, plain);
        if (synced) ::fsync(fd);
        ::close(fd);
        if (synced) ::fsync(dir);
      }
    });
  for (auto& thread : threads)
    thread.join();
  ::close(dir);
}

void emptyFolder(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

// The controller of a fresh container, as after an unlock, over the rig's index and store.
struct Controlled {
  explicit Controlled(RestoreRig& rig)
      : container({databaseProvider.overrideWithValue(
                       std::shared_ptr<db::LibraryDb>(rig.db.get(), [](db::LibraryDb*) {})),
                   restore::restoreRunPartsProvider.overrideWithValue(
                       std::function<restore::RestoreRunParts()>([&rig] {
                         restore::RestoreRunParts parts;
                         parts.store = std::shared_ptr<storage::ObjectStore>(rig.store.get(), [](auto*) {});
                         parts.fileKeys = [](const db::FileRow& row) {
                           return restore::fixtures::keyOf(row.id());
                         };
                         parts.clock = &rig.clock;
                         return parts;
                       }))}) {}
  restore::RestoreController& controller() { return container.notifier(restore::restoreControllerProvider); }
  const restore::RestoreViewState& view() { return container.read(restore::restoreControllerProvider); }

  ProviderContainer container;
  int published = 0;
  Subscription listening = container.listen(restore::restoreControllerProvider,
                                            [this](const restore::RestoreViewState&) { ++published; });
};

// Forgets every job, so the next controller starts from none.
void dropJobs(RestoreRig& rig) {
  rig.db->call([](db::DbContext& context) {
    context.execute("DELETE FROM restore_items");
    context.execute("DELETE FROM restore_jobs");
  });
}

struct Run {
  bench::Cost cost;
  double longestSliceMs = 0;
  int64_t restored = 0;
  int published = 0;
};

// One restore of the whole library into the rig's target through the controller, from start to its end.
Run controllerRun(RestoreRig& rig, const sync::RestorePlan& plan) {
  dropJobs(rig);
  Controlled c(rig);
  finish([](Controlled& c) -> QCoro::Task<> { co_await c.controller().loaded(); }(c));
  restore::RestoreStartArgs args;
  args.plan = plan;
  args.label = "Whole library";
  args.target = rig.target.string();
  Run run;
  bench::LongestUiSlice slice;
  bench::CostMeter meter(bench::CpuOf::process);
  finish(c.controller().start(args));
  while (!(c.controller().lastRun().isDone() && !c.controller().engineRunning() && c.view() &&
           !c.view()->running()))
    waitForEvents();
  run.cost = meter.stop();
  run.longestSliceMs = slice.stop();
  run.restored = c.view()->counts.restored;
  run.published = c.published;
  return run;
}

// One file in three albums, restored by the engine: the wall and CPU from the first copy placed (the
// download) to the last (the two copies from it).
bench::Cost threeAlbumCopies(RestoreRig& rig) {
  emptyFolder(rig.target);
  dropJobs(rig);
  std::mutex mutex;
  int placed = 0;
  std::optional<bench::CostMeter> meter;
  bench::Cost cost;
  auto job = rig.createJob(rig.target);
  rig.engine(job, nullptr,
             [&](restore::RestoreStep step, const db::RestoreItemRow&) {
               if (step != restore::RestoreStep::placed) return;
               std::lock_guard lock(mutex);
               if (++placed == 1)
                 meter.emplace(bench::CpuOf::process);
               else if (placed == 3)
                 cost = meter->stop();
             })
      ->run();
  return placed == 3 ? cost : bench::Cost{};
}

std::string mib(double bytes, double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MiB/s", seconds > 0 ? bytes / seconds / 1048576.0 : 0.0);
  return text;
}

}  // namespace ombrel::restore_run_bench

int main(int argc, char** argv) {
  using namespace ombrel;
  using namespace ombrel::restore_run_bench;
  QCoreApplication app(argc, argv);
  if (sodium_init() < 0) return 1;
  const int smallFiles = bench::benchFiles(argc, argv, 10'000);
  const char* mibText = std::getenv("OMBREL_BENCH_MIB");
  const size_t largeBytes = size_t(mibText && std::atoi(mibText) > 0 ? std::atoi(mibText) : 64) << 20;

  RestoreRig rig;
  rig.addAlbum("a1", "Album");
  std::vector<Planned> files;
  double plainBytes = 0;
  for (int n = 0; n < smallFiles + kLargeFiles; ++n) {
    const bool large = n >= smallFiles;
    const std::string id = "f" + std::to_string(n);
    rig.addFile({.id = id,
                 .plain = restore::fixtures::seeded(large ? largeBytes : kSmallBytes, uint32_t(n)),
                 .name = id + ".jpg",
                 .albums = {"a1"}});
    plainBytes += double(large ? largeBytes : kSmallBytes);
    rig.plainOf.erase(id);  // the stand-in holds the bytes; no second copy
    files.push_back({id, id + ".jpg"});
  }
  const auto plan =
      awaited(restore::loadRestorePlanAsync(std::shared_ptr<db::LibraryDb>(rig.db.get(), [](auto*) {}), {}));
  const fs::path peerDir = rig.root / "peer";

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost oursCost, peerCost, syncedCost;
  double longestSlice = 0;
  int64_t restored = 0;
  int published = 0;
  for (int turn = 0; turn < kTurns; ++turn) {
    auto ours = [&] {
      emptyFolder(rig.target);
      Run run = controllerRun(rig, plan);
      oursCost = oursCost + run.cost;
      longestSlice = std::max(longestSlice, run.longestSliceMs);
      restored += run.restored;
      published += run.published;
    };
    auto peer = [&] {
      emptyFolder(peerDir);
      peerCost = peerCost + bench::measure(bench::CpuOf::process,
                                           [&] { rawRestore(*rig.store, files, peerDir, false); });
      emptyFolder(peerDir);
      syncedCost = syncedCost + bench::measure(bench::CpuOf::process,
                                               [&] { rawRestore(*rig.store, files, peerDir, true); });
    };
    if (turn % 2 == 0) {
      ours();
      peer();
    } else {
      peer();
      ours();
    }
  }
  bool whole = restored == int64_t(kTurns) * int64_t(files.size());
  for (const auto& f : {files.front(), files.back()})
    whole = whole && fs::file_size(rig.target / "Album" / f.name) == fs::file_size(peerDir / f.name);

  bench::RatioReport report;
  report.what = "a restore of " + bench::groupedCount(smallFiles) + " files of 100 KB and " +
                std::to_string(kLargeFiles) + " of " + std::to_string(largeBytes >> 20) +
                " MiB from the S3 stand-in into a folder";
  report.ours =
      "RestoreController::start to the finished job: RestoreEngine's 4 workers (reserve, download, decrypt, "
      "write, read back, sync, place; the folders synced and the rows recorded once a batch)";
  report.peer = "4 threads: S3ObjectStore::get of each object whole, crypto::decryptChunked, open + write";
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.goal = bench::atLeast(0.8);
  report.ways = {{"sums of " + std::to_string(kTurns) + " alternating turns", oursCost, peerCost},
                 {"the peer also fsyncs each file and its folder", oursCost, syncedCost}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back("throughput: ours " + mib(plainBytes * kTurns, oursCost.wall) + ", peer " +
                         mib(plainBytes * kTurns, peerCost.wall) + ", peer with fsync " +
                         mib(plainBytes * kTurns, syncedCost.wall));
  report.notes.push_back("restored: " + std::to_string(restored) + " of " +
                         std::to_string(kTurns * files.size()) +
                         (whole ? "" : "; UNEXPECTED: files missing"));
  report.notes.push_back(
      "both the stand-in and the store's client run in this process: their work is in both");
  bench::printRatio(report);

  // The copies of a file in three albums, on a library of that file alone.
  RestoreRig three;
  for (const char* album : {"a1", "a2", "a3"})
    three.addAlbum(album, std::string("Album ") + album);
  three.addFile({.id = "big",
                 .plain = restore::fixtures::seeded(largeBytes, 99),
                 .name = "big.jpg",
                 .albums = {"a1", "a2", "a3"}});
  three.plainOf.clear();
  bench::Cost copiesCost, cpCost, cpSyncedCost;
  bool copied = true;
  for (int turn = 0; turn < kTurns; ++turn) {
    const bench::Cost mine = threeAlbumCopies(three);
    copied = copied && mine.wall > 0;
    copiesCost = copiesCost + mine;
    // The peer copies the file the run placed, twice, as the engine did.
    const fs::path placed = three.target / "Album a1" / "big.jpg";
    const std::string from = placed.string();
    cpCost = cpCost + bench::measure(bench::CpuOf::children, [&] {
               for (const char* name : {"cp-1.jpg", "cp-2.jpg"})
                 if (std::system(("cp '" + from + "' '" + (three.root / name).string() + "'").c_str()) != 0)
                   copied = false;
             });
    for (const char* name : {"cp-1.jpg", "cp-2.jpg"})
      fs::remove(three.root / name);
    // Beside it, what the copies cost with the sync a row needs first: each copy's bytes, then its folder.
    cpSyncedCost =
        cpSyncedCost + bench::measure(bench::CpuOf::children, [&] {
          for (const char* name : {"cp-1.jpg", "cp-2.jpg"}) {
            const std::string to = (three.root / name).string();
            if (std::system(("cp '" + from + "' '" + to + "' && sync -d '" + to + "'").c_str()) != 0)
              copied = false;
          }
          if (std::system(("sync '" + three.root.string() + "'").c_str()) != 0) copied = false;
        });
    for (const char* name : {"cp-1.jpg", "cp-2.jpg"})
      fs::remove(three.root / name);
  }
  bench::RatioReport copies;
  copies.what = "the two copies of a " + std::to_string(largeBytes >> 20) +
                " MiB file in three albums, after its one download";
  copies.ours =
      "RestoreEngine from the first placed copy to the third: two workers side by side have the file system "
      "copy the first (a clone where it can, else copy_file_range), untouched since it was checked and "
      "placed; sync, place";
  copies.peer = "cp of the placed file to two new names, one after the other (CPU: the cp processes)";
  copies.ratioOf = bench::RatioOf::peerOverOurs;
  copies.goal = bench::atLeast(0.9);
  copies.ways = {{"sums of " + std::to_string(kTurns) + " turns", copiesCost, cpCost},
                 {"the peer also syncs each copy and then their folder", copiesCost, cpSyncedCost}};
  copies.notes.push_back("ours' CPU is the whole process's: the stand-in idles meanwhile");
  if (!copied) copies.notes.push_back("UNEXPECTED: a copy did not finish");
  bench::printRatio(copies);
  whole = whole && copied;

  char line[160];
  std::snprintf(line, sizeof line,
                "== the UI thread's longest slice over the runs: %.2f ms, %.2f of a 16.7 ms frame (goal at "
                "most 0.50)%s; %d progress states published",
                longestSlice, longestSlice / kFrameMs, longestSlice / kFrameMs <= 0.5 ? "" : " MISSED",
                published);
  std::puts(line);
  return whole ? 0 : 1;
}

// A restore's throughput: 10,000 files of 100 KB and 8 of 64 MiB from the strict S3 stand-in into a folder,
// started from the restore controller and run to its end (four workers, ranged downloads of the large ones,
// every file hashed, synced and placed), against a raw loop of four threads that GET each object whole,
// decrypt it and write it, in the same run. Beside it, the UI thread's longest slice while the controller
// publishes the run's progress, against half a 16.7 ms frame. Then the copies of a file in three albums
// (one download, two copies from the first) against `cp` of the placed file twice (beside it, `cp` with the
// syncs a restored row needs first, for how much of the gap is the disk). Beside the throughput, its floor:
// the peer's loop plus only the steps a restore must take before a row calls a file restored, against the
// peer and against ours. The sides take turns from an empty folder; their sums are compared. The small files'
// count is the first argument (OMBREL_BENCH_FILES too); OMBREL_BENCH_MIB sets the large files' size.

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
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
#include "features/restore/engine/restore_engine.h"
#include "features/restore/engine/tests/restore_rig.h"
#include "features/upload/pipeline/content_hash.h"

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
  std::string contentHash;  // of the plain bytes, as the index holds it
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

// The steps a restore must take beyond the peer's, each of which the floor can leave out to show its share.
enum FloorStep : unsigned {
  kReserve = 1,       // an empty file under the final name, made with O_CREAT | O_EXCL
  kExchange = 2,      // the bytes go to a hidden partial file, swapped in by RENAME_EXCHANGE
  kFileSync = 4,      // fsync of the written file before it takes its name (its writeback started first)
  kFolderSync = 8,    // fsync of the folder once a batch, before the batch's rows
  kContentHash = 16,  // the content hash of the plain bytes, checked against the index's
  kRow = 32,          // one row a file, a batch's rows in one transaction
  kAllSteps = 63,
};

struct FloorStepName {
  FloorStep step;
  const char* name;
};
constexpr FloorStepName kFloorSteps[] = {
    {kReserve, "the O_EXCL reservation"}, {kExchange, "the partial file and the exchange"},
    {kFileSync, "the file's fsync"},      {kFolderSync, "the folder's fsync"},
    {kContentHash, "the content hash"},   {kRow, "the rows"},
};

void makeFloorTable(db::LibraryDb& index) {
  index.call([](db::DbContext& context) {
    context.execute(
        "CREATE TABLE IF NOT EXISTS floor_rows (id INTEGER PRIMARY KEY, file_id TEXT NOT NULL, status TEXT "
        "NOT NULL, final_path TEXT NOT NULL)");
    context.execute("DELETE FROM floor_rows");
  });
}

void openFailed(const char* what) {
  std::perror(what);
  std::abort();
}

// The floor of a restore that keeps its promises: the peer's four threads and GETs, and on top only what a
// restore must do before it may call a file restored (the steps above), each in the cheapest form found.
// A thread takes its files a batch at a time: each reserved, fetched, checked and written to a partial file
// whose writeback starts at once; then each partial file fsynced (the first commit carries the others' too),
// swapped in and its swapped-out reservation checked empty; then the folder fsynced and the batch's rows
// written. The empty reservation a swap left under a partial name is the next batch's partial file there,
// so a file costs one new inode, as the peer's does. A step left out of `steps` is skipped: without the
// reservation the partial file takes its name by a rename that replaces nothing (and is made anew); without
// the exchange the bytes are written into the reservation itself.
void floorRestore(storage::ObjectStore& store, db::LibraryDb& index, const std::vector<Planned>& files,
                  const fs::path& into, unsigned steps) {
  fs::create_directories(into);
  const int dir = ::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) openFailed("floor folder");
  const bool reserve = steps & kReserve;
  const bool intoPart = (steps & kExchange) || !reserve;
  const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  std::atomic<size_t> next = 0;
  std::atomic<int> threadNumber = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kPeerThreads; ++t)
    threads.emplace_back([&] {
      const int me = threadNumber++;
      std::vector<std::string> partNames;
      std::vector<bool> spare;
      for (size_t k = 0; k < restore::kSettleBatch; ++k) {
        partNames.push_back(".floor-" + std::to_string(me) + "-" + std::to_string(k) + ".part");
        spare.push_back(false);
      }
      std::vector<size_t> batch;
      std::vector<int> written;
      for (;;) {
        batch.clear();
        written.clear();
        for (size_t i; batch.size() < restore::kSettleBatch && (i = next++) < files.size();)
          batch.push_back(i);
        if (batch.empty()) break;
        for (size_t k = 0; k < batch.size(); ++k) {
          const Planned& file = files[batch[k]];
          if (reserve) {
            const int reserved = ::openat(dir, file.name.c_str(), create, 0666);
            if (reserved < 0) openFailed("reserve");
            ::close(reserved);
          }
          const Bytes stored = store.get("files/" + file.id + "/original");
          const Bytes plain = crypto::decryptChunked(stored, restore::fixtures::keyOf(file.id));
          if (steps & kContentHash) {
            ContentHasher hasher;
            hasher.update(ByteView(plain.data(), plain.size()));
            if (hasher.finish() != file.contentHash) openFailed("content hash");
          }
          int fd = -1;
          if (!intoPart)
            fd = ::openat(dir, file.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
          else if (spare[k])
            fd = ::openat(dir, partNames[k].c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
          else
            fd = ::openat(dir, partNames[k].c_str(), create, 0666);
          if (fd < 0) openFailed("partial file");
          writeWhole(fd, plain);
          if (steps & kFileSync) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
          written.push_back(fd);
        }
        for (int fd : written) {
          if ((steps & kFileSync) && ::fsync(fd) != 0) openFailed("fsync");
          ::close(fd);
        }
        for (size_t k = 0; intoPart && k < batch.size(); ++k) {
          const char* name = files[batch[k]].name.c_str();
          const char* part = partNames[k].c_str();
          if (!reserve) {
            if (::renameat2(dir, part, dir, name, RENAME_NOREPLACE) != 0) openFailed("rename");
            spare[k] = false;
            continue;
          }
          if (::renameat2(dir, part, dir, name, RENAME_EXCHANGE) != 0) openFailed("exchange");
          // The swapped-out reservation must still be empty to stay as the next partial file.
          struct stat st {};
          if (::fstatat(dir, part, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_size != 0)
            openFailed("swapped-out reservation");
          spare[k] = true;
        }
        if ((steps & kFolderSync) && ::fsync(dir) != 0) openFailed("folder fsync");
        if (steps & kRow)
          index.call([&](db::DbContext& context) {
            context.transaction([&] {
              for (size_t i : batch)
                context.execute(
                    "INSERT INTO floor_rows (file_id, status, final_path) VALUES (?, ?, ?)",
                    {db::DbValue(files[i].id), db::DbValue("restored"), db::DbValue(files[i].name)});
            });
          });
      }
      for (size_t k = 0; k < spare.size(); ++k)
        if (spare[k]) ::unlinkat(dir, partNames[k].c_str(), 0);
    });
  for (auto& thread : threads)
    thread.join();
  ::close(dir);
}

// The floor's steps again, its waits for the disk taken off the four threads: they reserve, fetch, check and
// write (writeback started) and hand each batch to a fifth thread, which fsyncs its partial files, swaps them
// in, fsyncs the folder and writes the rows, while they go on. The swapped-out reservations are the partial
// files to come.
void pipelinedFloor(storage::ObjectStore& store, db::LibraryDb& index, const std::vector<Planned>& files,
                    const fs::path& into) {
  fs::create_directories(into);
  const int dir = ::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) openFailed("floor folder");
  struct Part {
    size_t file;
    int fd;
    std::string name;
  };
  constexpr size_t kBatchesWaiting = 8;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<Part>> batches;
  std::deque<std::string> spares;
  size_t namesMade = 0;
  int working = kPeerThreads;
  std::thread settler([&] {
    for (;;) {
      std::vector<Part> batch;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !batches.empty() || working == 0; });
        if (batches.empty()) break;
        batch = std::move(batches.front());
        batches.pop_front();
      }
      changed.notify_all();
      for (const Part& part : batch) {
        if (::fsync(part.fd) != 0) openFailed("fsync");
        ::close(part.fd);
      }
      std::vector<std::string> swapped;
      for (const Part& part : batch) {
        if (::renameat2(dir, part.name.c_str(), dir, files[part.file].name.c_str(), RENAME_EXCHANGE) != 0)
          openFailed("exchange");
        struct stat st {};
        if (::fstatat(dir, part.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_size != 0)
          openFailed("swapped-out reservation");
        swapped.push_back(part.name);
      }
      if (::fsync(dir) != 0) openFailed("folder fsync");
      index.call([&](db::DbContext& context) {
        context.transaction([&] {
          for (const Part& part : batch)
            context.execute("INSERT INTO floor_rows (file_id, status, final_path) VALUES (?, ?, ?)",
                            {db::DbValue(files[part.file].id), db::DbValue("restored"),
                             db::DbValue(files[part.file].name)});
        });
      });
      std::lock_guard lock(mutex);
      for (auto& name : swapped)
        spares.push_back(std::move(name));
    }
  });
  std::atomic<size_t> next = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kPeerThreads; ++t)
    threads.emplace_back([&] {
      std::vector<Part> batch;
      auto handOver = [&] {
        if (batch.empty()) return;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return batches.size() < kBatchesWaiting; });
          batches.push_back(std::move(batch));
        }
        changed.notify_all();
        batch.clear();
      };
      for (size_t i = next++; i < files.size(); i = next++) {
        const Planned& file = files[i];
        const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        const int reserved = ::openat(dir, file.name.c_str(), create, 0666);
        if (reserved < 0) openFailed("reserve");
        ::close(reserved);
        const Bytes stored = store.get("files/" + file.id + "/original");
        const Bytes plain = crypto::decryptChunked(stored, restore::fixtures::keyOf(file.id));
        ContentHasher hasher;
        hasher.update(ByteView(plain.data(), plain.size()));
        if (hasher.finish() != file.contentHash) openFailed("content hash");
        std::optional<std::string> spare;
        std::string name;
        {
          std::lock_guard lock(mutex);
          if (!spares.empty()) {
            spare = std::move(spares.front());
            spares.pop_front();
          } else {
            name = ".floor-" + std::to_string(namesMade++) + ".part";
          }
        }
        const int fd = spare ? ::openat(dir, spare->c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)
                             : ::openat(dir, name.c_str(), create, 0666);
        if (fd < 0) openFailed("partial file");
        writeWhole(fd, plain);
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        batch.push_back({i, fd, spare ? *spare : name});
        if (batch.size() >= restore::kSettleBatch) handOver();
      }
      handOver();
      {
        std::lock_guard lock(mutex);
        --working;
      }
      changed.notify_all();
    });
  for (auto& thread : threads)
    thread.join();
  settler.join();
  for (const auto& name : spares)
    ::unlinkat(dir, name.c_str(), 0);
  ::close(dir);
}

void syncAllAtTheEnd(const std::vector<Planned>& files, const fs::path& into) {
  const int dir = ::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) openFailed("peer folder");
  std::atomic<size_t> next = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kPeerThreads; ++t)
    threads.emplace_back([&] {
      for (size_t i = next++; i < files.size(); i = next++) {
        const int fd = ::openat(dir, files[i].name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) openFailed("fsync");
        ::close(fd);
      }
    });
  for (auto& thread : threads)
    thread.join();
  if (::fsync(dir) != 0) openFailed("folder fsync");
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
    files.push_back({id, id + ".jpg", restore::fixtures::contentHashOf(rig.plainOf.at(id))});
    rig.plainOf.erase(id);  // the stand-in holds the bytes; no second copy
  }
  const auto plan =
      awaited(restore::loadRestorePlanAsync(std::shared_ptr<db::LibraryDb>(rig.db.get(), [](auto*) {}), {}));
  const fs::path peerDir = rig.root / "peer";
  const fs::path floorDir = rig.root / "floor";
  makeFloorTable(*rig.db);
  auto floorRun = [&](unsigned steps) {
    emptyFolder(floorDir);
    makeFloorTable(*rig.db);
    const bench::Cost cost = bench::measure(
        bench::CpuOf::process, [&] { floorRestore(*rig.store, *rig.db, files, floorDir, steps); });
    emptyFolder(floorDir);
    return cost;
  };

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost oursCost, peerCost, syncedCost, floorCost;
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
      floorCost = floorCost + floorRun(kAllSteps);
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
                 {"the peer also fsyncs each file and its folder", oursCost, syncedCost},
                 {"the floor in ours' place against the peer", floorCost, peerCost},
                 {"ours against the floor in the peer's place", oursCost, floorCost}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back("throughput: ours " + mib(plainBytes * kTurns, oursCost.wall) + ", peer " +
                         mib(plainBytes * kTurns, peerCost.wall) + ", peer with fsync " +
                         mib(plainBytes * kTurns, syncedCost.wall) + ", floor " +
                         mib(plainBytes * kTurns, floorCost.wall));
  report.notes.push_back(
      "the floor: the peer's 4 threads and GETs plus only what a restore must do before a row calls a file "
      "restored, each in the cheapest form found: an O_CREAT|O_EXCL reservation under the final name; the "
      "content hash of the plain bytes (ContentHasher, in memory) checked; the bytes written to a hidden "
      "partial file (the empty reservation an earlier swap left there) and their writeback started; per " +
      std::to_string(restore::kSettleBatch) +
      " files of a thread, each partial file fsynced, swapped in by RENAME_EXCHANGE and the swapped-out "
      "reservation checked empty, one fsync of the folder, then their rows (one INSERT each into a small "
      "SQLCipher table of the same index) in one transaction");
  report.notes.push_back("restored: " + std::to_string(restored) + " of " +
                         std::to_string(kTurns * files.size()) +
                         (whole ? "" : "; UNEXPECTED: files missing"));
  report.notes.push_back(
      "both the stand-in and the store's client run in this process: their work is in both");
  bench::printRatio(report);
  // With OMBREL_BENCH_FLOOR_SHARES set, the floor without each step in turn, beside the floor whole in the
  // order whole, without, without, whole: a drift of the machine or the file system over the block (a run
  // is slower while the file system still frees the one before) weighs on both sides alike.
  if (std::getenv("OMBREL_BENCH_FLOOR_SHARES")) {
    std::printf(
        "== the floor without one step at a time: each beside the floor whole (whole, without, without, "
        "whole); a step's share is what leaving it out saves\n");
    std::vector<std::pair<unsigned, std::string>> leftOut;
    for (const auto& [step, name] : kFloorSteps)
      leftOut.emplace_back(step, name);
    leftOut.emplace_back(kFileSync | kFolderSync, "both fsyncs (nothing waits for the disk)");
    for (const auto& [steps, name] : leftOut) {
      bench::Cost whole, without;
      for (int n = 0; n < 4; ++n) {
        const bool left = n == 1 || n == 2;
        const bench::Cost one = floorRun(left ? kAllSteps & ~steps : kAllSteps);
        (left ? without : whole) = (left ? without : whole) + one;
      }
      std::printf(
          "   without %s: %.3f s wall, %.3f CPU-s; whole %.3f s wall, %.3f CPU-s; share %.0f%% of the wall, "
          "%.0f%% of the CPU; %s\n",
          name.c_str(), without.wall, without.cpu, whole.wall, whole.cpu,
          100.0 * (whole.wall - without.wall) / whole.wall, 100.0 * (whole.cpu - without.cpu) / whole.cpu,
          bench::loadNow().c_str());
    }
    {
      bench::Cost pipelined, peerBeside;
      for (int n = 0; n < 4; ++n) {
        const bool floorTurn = n == 1 || n == 2;
        emptyFolder(floorTurn ? floorDir : peerDir);
        makeFloorTable(*rig.db);
        const bench::Cost one = bench::measure(bench::CpuOf::process, [&] {
          if (floorTurn)
            pipelinedFloor(*rig.store, *rig.db, files, floorDir);
          else
            rawRestore(*rig.store, files, peerDir, false);
        });
        emptyFolder(floorDir);
        (floorTurn ? pipelined : peerBeside) = (floorTurn ? pipelined : peerBeside) + one;
      }
      std::printf(
          "   the floor with its syncs, swaps and rows on a fifth thread: %.3f s wall, %.3f CPU-s; the peer "
          "beside "
          "it %.3f s wall, %.3f CPU-s: %.2f of its throughput by wall, %.2f by CPU; %s\n",
          pipelined.wall, pipelined.cpu, peerBeside.wall, peerBeside.cpu,
          pipelined.wall > 0 ? peerBeside.wall / pipelined.wall : 0.0,
          pipelined.cpu > 0 ? peerBeside.cpu / pipelined.cpu : 0.0, bench::loadNow().c_str());
    }
    // The least any restore that syncs its files can wait for the disk: the peer's writes, then each file
    // fsynced once (four threads, in no order), then the folder; nothing else.
    bench::Cost peerThenSync, peerAlone;
    for (int n = 0; n < 4; ++n) {
      emptyFolder(peerDir);
      const bool synced = n == 1 || n == 2;
      const bench::Cost one = bench::measure(bench::CpuOf::process, [&] {
        rawRestore(*rig.store, files, peerDir, false);
        if (synced) syncAllAtTheEnd(files, peerDir);
      });
      (synced ? peerThenSync : peerAlone) = (synced ? peerThenSync : peerAlone) + one;
    }
    std::printf(
        "   the peer, then each file fsynced once at the end and the folder: %.3f s wall, %.3f CPU-s; the "
        "peer beside it %.3f s wall, %.3f CPU-s: %.2f of its throughput by wall; %s\n",
        peerThenSync.wall, peerThenSync.cpu, peerAlone.wall, peerAlone.cpu,
        peerThenSync.wall > 0 ? peerAlone.wall / peerThenSync.wall : 0.0, bench::loadNow().c_str());
  }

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

// Blocking calls to the database thread around work of set lengths, against the same work run on the
// caller itself: the wall time and the process CPU-seconds of both sides, how long each call takes beyond
// its work, and the sleeps it costs the caller; and the CPU an idle database thread spends.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/machine_load.h"
#include "core_sync/src/db/database.h"

namespace {

using namespace ombrel::sync::db;
using Clock = std::chrono::steady_clock;

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long threadSleeps() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Keeps the thread busy for the given time, as a statement would.
void busyFor(std::chrono::nanoseconds length) {
  const auto until = Clock::now() + length;
  while (Clock::now() < until) {
  }
}

struct Side {
  double wall = 0;
  double cpu = 0;  // the whole process's
};

// Calls of `work` microseconds each, spread by +-`spread` of it, over about `total` seconds; the same
// lengths run once through the database thread and once on the caller.
void measure(Database& db, int work, double spread, double total) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> factor(1 - spread, 1 + spread);
  const int calls = static_cast<int>(total * 1e6 / (work + 20));
  std::vector<std::chrono::nanoseconds> lengths;
  double worked = 0;
  for (int i = 0; i < calls; ++i) {
    lengths.emplace_back(static_cast<int64_t>(work * 1000 * factor(random)));
    worked += std::chrono::duration<double>(lengths.back()).count();
  }
  for (int i = 0; i < 20; ++i)
    db.call([&](DbContext&) { busyFor(std::chrono::microseconds(work)); });

  Side direct;
  {
    const double cpuBegin = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto begin = Clock::now();
    for (const auto length : lengths)
      busyFor(length);
    direct.wall = std::chrono::duration<double>(Clock::now() - begin).count();
    direct.cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBegin;
  }
  Side called;
  const double callerBegin = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const long sleepsBegin = threadSleeps();
  {
    const double cpuBegin = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto begin = Clock::now();
    for (const auto length : lengths)
      db.call([&](DbContext&) { busyFor(length); });
    called.wall = std::chrono::duration<double>(Clock::now() - begin).count();
    called.cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBegin;
  }
  const double callerCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - callerBegin;
  const long sleeps = threadSleeps() - sleepsBegin;
  std::printf("%8d %6.0f%% %7d %11.1f %10.2f %9.3f %9.3f %8.2f %14.1f %13.2f\n", work, spread * 100, calls,
              (called.wall - worked) / calls * 1e6, direct.wall / called.wall, direct.cpu, called.cpu,
              called.cpu / direct.cpu, callerCpu / calls * 1e6, static_cast<double>(sleeps) / calls);
}

}  // namespace

int main() {
  const auto dir = std::filesystem::path("/dev/shm") / ("ombrel-call-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const double stolenAtStart = ombrel::bench::stolenSeconds();
  {
    Database db(Database::OpenOptions{(dir / "bench.sqlite").string(), {}, {}});
    std::printf(
        "The peer runs the same work on the calling thread; wall ratio = peer / calls, CPU-seconds are the "
        "process's\n");
    std::printf(
        "work(us)  spread   calls  beyond(us)  wall ratio  peer cpu  call cpu  cpu x  caller CPU(us)  "
        "sleeps a call\n");
    for (double spread : {0.0, 0.3})
      for (int work : {0, 20, 100, 250, 500, 1000, 1800, 3000})
        measure(db, work, spread, 0.4);
    // An idle database thread must sleep: its CPU over a second without calls.
    auto workerCpu = [&] { return db.call([](DbContext&) { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }); };
    const double before = workerCpu();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double after = workerCpu();
    std::printf("idle database thread: %.3f ms of CPU over 1 s\n", (after - before) * 1e3);
  }
  std::printf("%s\n", ombrel::bench::loadSince(stolenAtStart).c_str());
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

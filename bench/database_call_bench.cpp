// Blocking calls to the database thread around work of set lengths: how long each call takes beyond its
// work, and the CPU and sleeps it costs the caller; and the CPU an idle database thread spends.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core_sync/src/db/database.h"

namespace {

using namespace ombrel::sync::db;
using Clock = std::chrono::steady_clock;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long threadSleeps() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Keeps the database thread busy for the given time, as a statement would.
void busyFor(std::chrono::nanoseconds length) {
  const auto until = Clock::now() + length;
  while (Clock::now() < until) {
  }
}

// Calls of `work` microseconds each, spread by +-`spread` of it, over about `total` seconds.
void measure(Database& db, int work, double spread, double total) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> factor(1 - spread, 1 + spread);
  const int calls = static_cast<int>(total * 1e6 / (work + 20));
  // A few calls first so that the caller's view of recent calls is settled.
  for (int i = 0; i < 20; ++i)
    db.call([&](DbContext&) { busyFor(std::chrono::microseconds(work)); });
  double worked = 0;
  const double cpuBegin = threadCpuSeconds();
  const long sleepsBegin = threadSleeps();
  const auto begin = Clock::now();
  for (int i = 0; i < calls; ++i) {
    const auto length = std::chrono::nanoseconds(static_cast<int64_t>(work * 1000 * factor(random)));
    worked += std::chrono::duration<double>(length).count();
    db.call([&](DbContext&) { busyFor(length); });
  }
  const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
  const double cpu = threadCpuSeconds() - cpuBegin;
  const long sleeps = threadSleeps() - sleepsBegin;
  std::printf("%8d %6.0f%% %7d %11.1f %15.1f %7.0f%% %14.2f\n", work, spread * 100, calls,
              (wall - worked) / calls * 1e6, cpu / calls * 1e6, cpu / worked * 100,
              static_cast<double>(sleeps) / calls);
}

}  // namespace

int main() {
  const auto dir = std::filesystem::path("/dev/shm") / ("ombrel-call-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    Database db(Database::OpenOptions{(dir / "bench.sqlite").string(), {}, {}});
    std::printf("work(us)  spread   calls  beyond(us)  caller CPU(us)  of work  sleeps a call\n");
    for (double spread : {0.0, 0.3})
      for (int work : {0, 20, 100, 250, 500, 1000, 1800, 3000})
        measure(db, work, spread, 0.4);
    // An idle database thread must sleep: its CPU over a second without calls.
    auto workerCpu = [&] { return db.call([](DbContext&) { return threadCpuSeconds(); }); };
    const double before = workerCpu();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double after = workerCpu();
    std::printf("idle database thread: %.3f ms of CPU over 1 s\n", (after - before) * 1e3);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

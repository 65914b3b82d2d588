#pragma once

// How every ratio benchmark tells what it measured: the wall and CPU-seconds of both sides, the peer's exact
// command or call, the ratio by wall and by CPU against its goal, and how busy the machine was. Where a
// figure can be taken more than one way (sides in turns, or once each as before), each way is printed under
// the headline one, so no way of counting hides another.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/process_memory.h"

namespace ombrel::bench {

// What one side cost.
struct Cost {
  double wall = 0;
  double cpu = 0;
};

// The middle value (the upper one of an even count), 0 for none.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The median turn of each kind of time, taken apart: wall and CPU need not come from the same turn.
inline Cost medianCost(const std::vector<Cost>& costs) {
  std::vector<double> wall, cpu;
  for (const auto& cost : costs) {
    wall.push_back(cost.wall);
    cpu.push_back(cost.cpu);
  }
  return {median(wall), median(cpu)};
}

// Whose processor time a side is charged: this process (all its threads), the commands it ran and waited
// for, both, or the calling thread alone.
enum class CpuOf { process, children, processAndChildren, thread };

inline double cpuSecondsOf(CpuOf of) {
  auto seconds = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  if (of == CpuOf::thread) {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }
  double total = 0;
  rusage usage{};
  if (of != CpuOf::children && ::getrusage(RUSAGE_SELF, &usage) == 0) total += seconds(usage);
  if (of != CpuOf::process && ::getrusage(RUSAGE_CHILDREN, &usage) == 0) total += seconds(usage);
  return total;
}

// Measures one side from its making until `stop()`.
class CostMeter {
 public:
  explicit CostMeter(CpuOf of = CpuOf::process)
      : of_(of), wall_(std::chrono::steady_clock::now()), cpu_(cpuSecondsOf(of)) {}
  Cost stop() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
            cpuSecondsOf(of_) - cpu_};
  }

 private:
  CpuOf of_;
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
};

template <typename F>
Cost measure(CpuOf of, F&& run) {
  CostMeter meter(of);
  run();
  return meter.stop();
}

inline Cost operator+(Cost a, Cost b) {
  return {a.wall + b.wall, a.cpu + b.cpu};
}
inline Cost operator/(Cost a, double n) {
  return {a.wall / n, a.cpu / n};
}

// How the ratio reads: our time over the peer's (lower is better) or the peer's time over ours, our speed
// as a share of the peer's (higher is better).
enum class RatioOf { oursOverPeer, peerOverOurs };

struct Goal {
  enum Kind { none, atMost, atLeast } kind = none;
  double value = 0;
};
inline Goal atMost(double value) {
  return {Goal::atMost, value};
}
inline Goal atLeast(double value) {
  return {Goal::atLeast, value};
}

// One way of taking the figure: its name ("" for the headline way) and what each side cost that way.
struct Way {
  std::string name;
  Cost ours;
  Cost peer;
};

struct RatioReport {
  std::string what;  // the figure, e.g. "snapshot load of 100,000 files"
  std::string ours;  // what our side runs
  std::string peer;  // the peer's exact command or call
  RatioOf ratioOf = RatioOf::oursOverPeer;
  Goal goal;
  std::vector<Way> ways;  // the first is the headline
  // The host's stolen seconds when measuring began (from stolenSeconds()), or below 0 for the load alone.
  double stolenBefore = -1;
  std::vector<std::string> notes;  // further lines, printed as they are
  // What our side's peak resident memory was, when the benchmark measured its phase alone (peakMb() after
  // resetPeak()), and what that reading counts; left empty, the process's peak so far is printed.
  double peakMb = -1;
  std::string peakOf;
};

inline double ratioOf(RatioOf of, double ours, double peer) {
  if (of == RatioOf::oursOverPeer) return peer > 0 ? ours / peer : 0;
  return ours > 0 ? peer / ours : 0;
}

inline std::string goalText(const Goal& goal) {
  char text[48];
  if (goal.kind == Goal::atMost)
    std::snprintf(text, sizeof text, " (goal at most %.2f)", goal.value);
  else if (goal.kind == Goal::atLeast)
    std::snprintf(text, sizeof text, " (goal at least %.2f)", goal.value);
  else
    text[0] = '\0';
  return text;
}

inline bool meetsGoal(const Goal& goal, double ratio) {
  return goal.kind == Goal::none || (goal.kind == Goal::atMost ? ratio <= goal.value : ratio >= goal.value);
}

inline void printRatio(const RatioReport& report) {
  const char* reads = report.ratioOf == RatioOf::oursOverPeer ? "ours / peer time" : "peer / ours time";
  std::printf("== %s\n", report.what.c_str());
  if (!report.ours.empty()) std::printf("   ours: %s\n", report.ours.c_str());
  std::printf("   peer: %s\n", report.peer.c_str());
  for (size_t i = 0; i < report.ways.size(); ++i) {
    const Way& way = report.ways[i];
    const double byWall = ratioOf(report.ratioOf, way.ours.wall, way.peer.wall);
    const double byCpu = ratioOf(report.ratioOf, way.ours.cpu, way.peer.cpu);
    std::string name = way.name.empty() ? "" : " [" + way.name + "]";
    if (i == 0)
      std::printf("   %s%s: %.2f by wall%s%s, %.2f by CPU\n", reads, name.c_str(), byWall,
                  goalText(report.goal).c_str(), meetsGoal(report.goal, byWall) ? "" : " MISSED", byCpu);
    else
      std::printf("   %s%s: %.2f by wall, %.2f by CPU\n", reads, name.c_str(), byWall, byCpu);
    std::printf("     ours %.3f s wall, %.3f CPU-s; peer %.3f s wall, %.3f CPU-s\n", way.ours.wall,
                way.ours.cpu, way.peer.wall, way.peer.cpu);
  }
  for (const auto& note : report.notes)
    std::printf("   %s\n", note.c_str());
  if (report.peakMb >= 0)
    std::printf("   peak resident memory %.1f MB (%s)\n", report.peakMb, report.peakOf.c_str());
  else
    std::printf("   peak resident memory of the process so far %.1f MB\n", peakMb());
  std::printf("   %s\n",
              report.stolenBefore >= 0 ? loadSince(report.stolenBefore).c_str() : loadNow().c_str());
}

}  // namespace ombrel::bench

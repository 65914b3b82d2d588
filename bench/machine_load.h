#pragma once

// How busy the machine was while a figure was taken. On a virtual machine the host may also take the
// processors away from the guest (steal time): no load average shows that, yet it stretches every wall time.

#include <sched.h>
#include <sys/auxv.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace ombrel::bench {

// The machine's load averages, printed beside figures a busy machine stretches.
inline std::string loadNow() {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) != 3) return "load unknown";
  char text[64];
  std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// Seconds the host has taken from the cores this process may run on, since the machine started.
inline double stolenSeconds() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  std::ifstream stat("/proc/stat");
  // The kernel's clock ticks a second, in which /proc/stat counts.
  const double tick = static_cast<double>(::getauxval(AT_CLKTCK));
  if (tick <= 0) return 0;
  double total = 0;
  std::string line;
  while (std::getline(stat, line)) {
    // The per-core lines only: the first line, "cpu" alone, sums them.
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 ||
        !std::isdigit(static_cast<unsigned char>(line[3])))
      continue;
    int cpu = -1;
    unsigned long long steal = 0;
    // cpuN user nice system idle iowait irq softirq steal ...
    if (std::sscanf(line.c_str(), "cpu%d %*u %*u %*u %*u %*u %*u %*u %llu", &cpu, &steal) != 2) continue;
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) continue;
    total += static_cast<double>(steal) / tick;
  }
  return total;
}

// The load averages now and the time the host took from this process's cores since `stolenBefore`.
inline std::string loadSince(double stolenBefore) {
  char text[96];
  std::snprintf(text, sizeof text, "%s, %.2f s taken by the host from its cores", loadNow().c_str(),
                stolenSeconds() - stolenBefore);
  return text;
}

}  // namespace ombrel::bench

#pragma once

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace ombrel::bench {

namespace detail {
inline double statusMb(const char* line) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == line) {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}
}  // namespace detail

// This process's resident memory now, in MB (the kernel's VmRSS line); 0 when it cannot be read.
inline double residentMb() {
  return detail::statusMb("VmRSS:");
}

// The heap the process has in use now, in MB (malloc's own count, without what it keeps free for reuse):
// what a phase adds to it is that phase's share, where resident memory also counts pages freed but kept.
inline double heapInUseMb() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / 1048576.0;
}

// Resident memory by kind, in MB: the heap and other private memory (RssAnon), mapped files (RssFile) and
// shared memory such as tmpfs files mapped in (RssShmem).
inline std::string residentKinds() {
  char text[120];
  std::snprintf(text, sizeof text, "anonymous %.1f MB, files %.1f MB, shared %.1f MB",
                detail::statusMb("RssAnon:"), detail::statusMb("RssFile:"), detail::statusMb("RssShmem:"));
  return text;
}

// The most resident memory this process has held, in MB (VmHWM), since it started or since resetPeak().
inline double peakMb() {
  return detail::statusMb("VmHWM:");
}

// Starts the peak over from the memory held now, so a phase's own peak can be read after it; false when
// the kernel does not allow it (the peak then still counts from the start).
inline bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace ombrel::bench

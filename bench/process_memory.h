#pragma once

#include <fstream>
#include <string>

namespace ombrel::bench {

// This process's resident memory now, in MB (the kernel's VmRSS line); 0 when it cannot be read.
inline double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

}  // namespace ombrel::bench

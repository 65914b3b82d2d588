#pragma once

// How many files a scale benchmark builds: a first argument that is a plain number, else the
// OMBREL_BENCH_FILES environment variable, else the benchmark's own default. Other arguments (Qt's,
// Google Benchmark's) are left for whoever reads them.

#include <cstdlib>
#include <cstring>
#include <string>

namespace ombrel::bench {

inline bool isCount(const char* text) {
  if (!text || !*text || std::strlen(text) > 9) return false;
  for (const char* c = text; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return std::atoi(text) > 0;
}

inline int benchFiles(int argc, char** argv, int fallback) {
  for (int i = 1; i < argc; ++i)
    if (isCount(argv[i])) return std::atoi(argv[i]);
  if (const char* env = std::getenv("OMBREL_BENCH_FILES"); isCount(env)) return std::atoi(env);
  return fallback;
}

// "1,000,000" for 1000000.
inline std::string groupedCount(long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace ombrel::bench

#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core_base/src/clock.h"

namespace ombrel {

// Paths this process wrote a moment ago, so folder watching can leave its own writes out. A path counts
// for `keepMs` after its last note; writers note a file before they write it and again when they finish.
class OwnWrites {
 public:
  explicit OwnWrites(const Clock& clock, int64_t keepMs = 10'000) : clock_(clock), keepMs_(keepMs) {}

  static OwnWrites& shared();

  void note(const std::string& path);
  bool recent(const std::string& path) const;

 private:
  const Clock& clock_;
  int64_t keepMs_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, int64_t> notedMs_;
};

}  // namespace ombrel

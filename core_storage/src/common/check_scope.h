#pragma once

#include <cstdint>

namespace ombrel::storage {

// Marks the requests a thread sends while it lives as those of a check that someone waits for, such as
// the probe of a store the user just typed in. Such a request is tried once: a refused connection or a
// silent server is the answer, not a passing fault. Its whole answer has to arrive within the request's
// time limit, and a body longer than any check needs ends it, so that a server that never finishes its
// answer cannot hold the check or fill the memory. Scopes nest.
class CheckScope {
 public:
  CheckScope();
  ~CheckScope();
  CheckScope(const CheckScope&) = delete;
  CheckScope& operator=(const CheckScope&) = delete;

  // Whether a scope lives on the calling thread.
  static bool active();

  // The largest answer a check reads.
  static constexpr int64_t kMaxBodyBytes = 1 << 20;
};

}  // namespace ombrel::storage

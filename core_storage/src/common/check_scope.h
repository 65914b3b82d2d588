#pragma once

#include <cstdint>
#include <optional>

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

// Sets how long the bodies of the requests a thread sends while it lives may stay silent before the
// request fails as stalled, whatever the store's own limit: a read-back that must not hang on a server
// that stops sending mid-body. The innermost scope holds.
class ReadIdleScope {
 public:
  explicit ReadIdleScope(int64_t idleMs);
  ~ReadIdleScope();
  ReadIdleScope(const ReadIdleScope&) = delete;
  ReadIdleScope& operator=(const ReadIdleScope&) = delete;

  // The limit of the innermost scope on the calling thread, if any.
  static std::optional<int64_t> limitMs();

 private:
  std::optional<int64_t> outer_;
};

}  // namespace ombrel::storage

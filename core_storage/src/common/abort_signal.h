#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core_base/src/cancel_token.h"

namespace ombrel::storage {

// A cancellation handle a caller gives to long writes. Listeners run once, in the order they were
// added, on the thread that aborts. Copies share one state.
class AbortSignal {
 public:
  AbortSignal();

  bool aborted() const;
  // Sets the signal and calls the listeners; does nothing the second time.
  void abort() const;
  // Adds a listener and returns a function that removes exactly that one again. When the signal
  // has already fired, the listener runs at once and the remover does nothing.
  std::function<void()> listen(std::function<void()> listener) const;
  // A token that is cancelled when the signal fires (for Clock::sleepFor).
  const CancelToken& token() const { return state_->token; }

 private:
  struct State {
    std::mutex mutex;
    bool aborted = false;
    uint64_t nextId = 1;
    std::vector<std::pair<uint64_t, std::function<void()>>> listeners;
    CancelToken token;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ombrel::storage

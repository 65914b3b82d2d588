/*
 * Fires a shared signal once, with one mutex guarding the flag and the listener list.
 */
#include "core_storage/src/common/abort_signal.h"

namespace ombrel::storage {

AbortSignal::AbortSignal() : state_(std::make_shared<State>()) {}

bool AbortSignal::aborted() const {
  std::lock_guard lock(state_->mutex);
  return state_->aborted;
}

void AbortSignal::abort() const {
  std::vector<std::pair<uint64_t, std::function<void()>>> copy;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->aborted) return;
    state_->aborted = true;
    // Taking the list out under the lock lets the listeners run without it, so one may call
    // aborted() or a remover without deadlock.
    copy.swap(state_->listeners);
  }
  state_->token.cancel();
  for (auto& [id, listener] : copy)
    listener();
}

std::function<void()> AbortSignal::listen(std::function<void()> listener) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->aborted) {
      uint64_t id = state_->nextId++;
      state_->listeners.emplace_back(id, std::move(listener));
      // A weak pointer keeps a remover from prolonging the state's life; once the state is gone,
      // it does nothing.
      std::weak_ptr<State> weak = state_;
      return [weak, id] {
        if (auto state = weak.lock()) {
          std::lock_guard lock(state->mutex);
          std::erase_if(state->listeners, [id](const auto& entry) { return entry.first == id; });
        }
      };
    }
  }
  listener();
  return [] {};
}

}  // namespace ombrel::storage

#pragma once

#include <optional>

#include "core/startup/app_lifecycle.h"

namespace ombrel::testing {

// The application's lifecycle moved by hand: unknown until the first `set`.
class FakeLifecycle final : public AppLifecycle {
 public:
  std::optional<AppLifecycleState> state() const override { return state_; }
  void set(AppLifecycleState next) {
    state_ = next;
    Q_EMIT changed(next);
  }

 private:
  std::optional<AppLifecycleState> state_;
};

}  // namespace ombrel::testing

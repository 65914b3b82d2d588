#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/async/ui_timers.h"

namespace ombrel::testing {

// UI timers on a fake clock: time moves only through advance (both clocks) and setNowMs (the wall clock
// alone, as when the person sets the clock); due timers fire in order while time moves.
class FakeUiTimers final : public UiTimers {
 public:
  explicit FakeUiTimers(int64_t nowMs = 1'700'000'000'000) : nowMs_(nowMs) {}

  int64_t nowMs() const override { return nowMs_; }
  int64_t steadyMs() const override { return steadyMs_; }
  std::unique_ptr<OneShotTimer> start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    auto entry = std::make_shared<Entry>(
        Entry{steadyMs_ + std::max<int64_t>(0, delay.count()), next_++, std::move(fire), true});
    entries_.push_back(entry);
    return std::make_unique<Handle>(entry);
  }

  void advance(std::chrono::milliseconds by) {
    const int64_t target = steadyMs_ + by.count();
    while (true) {
      std::shared_ptr<Entry> due;
      for (auto& entry : entries_)
        if (entry->live && entry->dueMs <= target &&
            (!due || entry->dueMs < due->dueMs || (entry->dueMs == due->dueMs && entry->order < due->order)))
          due = entry;
      if (!due) break;
      nowMs_ += due->dueMs - steadyMs_;
      steadyMs_ = due->dueMs;
      due->live = false;
      due->fire();
    }
    nowMs_ += target - steadyMs_;
    steadyMs_ = target;
    std::erase_if(entries_, [](const auto& entry) { return !entry->live; });
  }
  void setNowMs(int64_t ms) { nowMs_ = ms; }
  // Timers started and neither fired nor cancelled.
  size_t pending() const {
    return size_t(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->live; }));
  }

 private:
  struct Entry {
    int64_t dueMs;
    uint64_t order;
    std::function<void()> fire;
    bool live;
  };
  struct Handle final : OneShotTimer {
    explicit Handle(std::shared_ptr<Entry> entry) : entry(std::move(entry)) {}
    ~Handle() override { entry->live = false; }
    std::shared_ptr<Entry> entry;
  };

  int64_t nowMs_;
  int64_t steadyMs_ = 0;
  uint64_t next_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace ombrel::testing

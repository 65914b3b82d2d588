#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/store_errors.h"
#include "testing/src/forwarding_store.h"

namespace ombrel::testing {

// A clock that moves only when the test moves it. A wait lasts until the clock reaches its end or its
// token is cancelled, so a worker sleeping on it wakes exactly when the test or the worker says so.
class SteppedClock final : public Clock {
 public:
  explicit SteppedClock(int64_t startMs = 1'700'000'000'000) : nowMs_(startMs) {}

  int64_t nowMs() const override { return nowMs_.load(); }
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel) override {
    std::unique_lock lock(mutex_);
    waits_.push_back(duration);
    changed_.notify_all();
    const int64_t end = nowMs_.load() + duration.count();
    while (nowMs_.load() < end) {
      if (cancel && cancel->isCancelled()) return true;
      // The token cannot wake this wait itself, so it is looked at every millisecond.
      changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
    return false;
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    nowMs_ += by.count();
    changed_.notify_all();
  }
  // Blocks until a wait longer than `over` begins and gives its duration.
  std::chrono::milliseconds waitLongerThan(std::chrono::milliseconds over) {
    std::unique_lock lock(mutex_);
    std::chrono::milliseconds found{-1};
    changed_.wait(lock, [&] {
      for (size_t i = seen_; i < waits_.size(); ++i)
        if (waits_[i] > over) {
          found = waits_[i];
          seen_ = i + 1;
          return true;
        }
      return false;
    });
    return found;
  }

 private:
  std::atomic<int64_t> nowMs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::milliseconds> waits_;
  size_t seen_ = 0;
};

// A gate that holds every caller of `pass` until it is opened, counting who waits.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void awaitWaiting(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

// Holds the put of every original (and every multipart start) until its gate opens; `failNext` makes the
// next original's put fail as a network failure.
class GatedStore final : public ForwardingStore {
 public:
  explicit GatedStore(storage::ObjectStore& inner) : ForwardingStore(inner) {}
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    if (key.ends_with("/original")) {
      if (failNext.exchange(false)) throw storage::StoreNetworkFailure("connection reset");
      ++held;
      gate.pass();
    }
    return ForwardingStore::put(key, bytes, options);
  }
  std::string createMultipartUpload(const std::string& key) override {
    gate.pass();
    return ForwardingStore::createMultipartUpload(key);
  }
  Gate gate;
  std::atomic<bool> failNext = false;
  // Originals that reached the gate.
  std::atomic<int> held = 0;
};

}  // namespace ombrel::testing

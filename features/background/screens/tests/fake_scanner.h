#pragma once

// A library scanner the test moves by hand: it tells its watchers of each new snapshot and counts the
// wakes and retries asked of it.

#include <functional>
#include <memory>
#include <vector>

#include "features/sync/scan/library_scanner.h"

namespace ombrel::testing {

class FakeScanner final : public LibraryScanner {
 public:
  explicit FakeScanner(ScanSnapshot snapshot = {}) : snapshot_(std::move(snapshot)) {}

  ScanSnapshot snapshot() const override { return snapshot_; }
  void wake() override { ++wakes; }
  void retry() override { ++retries; }
  StreamHandle watch(std::function<void()> changed) override {
    auto watcher = std::make_shared<std::function<void()>>(std::move(changed));
    watchers_.push_back(watcher);
    return watcher;
  }

  void set(ScanSnapshot snapshot) {
    snapshot_ = std::move(snapshot);
    for (const auto& watcher : watchers_)
      if (auto live = watcher.lock()) (*live)();
  }

  int wakes = 0;
  int retries = 0;

 private:
  ScanSnapshot snapshot_;
  std::vector<std::weak_ptr<std::function<void()>>> watchers_;
};

inline ScanSnapshot scanAt(ScanPhase phase, int64_t done, int64_t total,
                           std::optional<std::string> message = std::nullopt, int64_t found = 0) {
  ScanSnapshot snapshot;
  snapshot.status = {phase, std::move(message)};
  snapshot.counts = ScanCounts{done, total, found};
  return snapshot;
}

}  // namespace ombrel::testing

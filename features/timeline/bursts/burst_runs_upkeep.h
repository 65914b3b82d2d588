#pragma once

// Keeps the burst runs of the Photos timeline current: one drain at a time patches or recomputes on a new
// snapshot, a burst of print writes becomes one forced computation 30 s later, and new ratings only
// re-pick covers. Lives on the UI thread; the computations run where the runner puts them.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/async/ui_timers.h"
#include "features/timeline/bursts/burst_runs.h"

namespace ombrel::bursts {

class BurstRunsUpkeep {
 public:
  // Runs `work` (on a worker in the app) and calls `done` on the UI thread with its runs or its error.
  using Runner = std::function<void(std::function<BurstRuns()> work,
                                    std::function<void(std::optional<BurstRuns>, std::exception_ptr)> done)>;
  using Emit = std::function<void(const BurstRuns&)>;
  using Warn = std::function<void(const std::string& message, std::exception_ptr error)>;

  static constexpr std::chrono::seconds kPrintDelay{30};

  BurstRunsUpkeep(sync::db::LibraryDb& db, UiTimers& timers, Runner runner, Emit publish, Warn warn);
  ~BurstRunsUpkeep();

  void snapshotChanged(const TimelineSnapshot::Ptr& snapshot);
  // A write to near_hashes.
  void printsChanged();
  void ratingsRead(const std::unordered_map<std::string, int64_t>& ratings);
  // The output's listener came, paused or resumed.
  void setListening(bool listening);

  // The frames of the last good runs, for the rating read on the database thread; the holder outlives
  // the upkeep for a read still running.
  class FrameIds {
   public:
    std::vector<std::string> get() const {
      std::lock_guard lock(mutex_);
      return ids_;
    }
    void set(std::vector<std::string> ids) {
      std::lock_guard lock(mutex_);
      ids_ = std::move(ids);
    }

   private:
    mutable std::mutex mutex_;
    std::vector<std::string> ids_;
  };
  std::vector<std::string> runFrameIds() const { return frameIds_->get(); }
  std::shared_ptr<const FrameIds> frameIds() const { return frameIds_; }
  bool draining() const { return draining_; }

 private:
  void drain();
  void step();
  void finished(std::optional<BurstRuns> runs, std::exception_ptr error, TimelineSnapshot::Ptr snapshot,
                bool forced);
  void emitRuns(const BurstRuns& runs);

  std::shared_ptr<BurstFinder> finder_;
  UiTimers& timers_;
  Runner runner_;
  Emit emit_;
  Warn warn_;
  TimelineSnapshot::Ptr latest_;
  std::optional<std::unordered_map<std::string, int64_t>> pendingRatings_;
  bool dirty_ = false;
  bool force_ = false;
  bool draining_ = false;
  bool listening_ = false;
  std::unique_ptr<OneShotTimer> printTimer_;
  std::shared_ptr<FrameIds> frameIds_ = std::make_shared<FrameIds>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::bursts

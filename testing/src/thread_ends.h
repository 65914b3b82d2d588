#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace ombrel::testing {

// Counts the threads that a fake was called on and, of those, the ones whose exit handlers have run: where
// the crypto library's state for a thread goes. A thread that nobody joined may still be short of that
// when the test, or the program, looks.
class ThreadEnds {
 public:
  ThreadEnds() : counts_(std::make_shared<Counts>()) {}

  // From the thread under watch. The test's own thread is never counted.
  void witness() const {
    if (std::this_thread::get_id() == counts_->owner) return;
    static thread_local Witness witness;
    for (const auto& each : witness.counts)
      if (each == counts_) return;
    ++counts_->seen;
    witness.counts.push_back(counts_);
  }

  int seen() const { return counts_->seen; }
  int ended() const { return counts_->ended; }

 private:
  struct Counts {
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> seen{0};
    std::atomic<int> ended{0};
  };
  struct Witness {
    std::vector<std::shared_ptr<Counts>> counts;
    ~Witness() {
      for (const auto& each : counts)
        ++each->ended;
    }
  };
  std::shared_ptr<Counts> counts_;
};

}  // namespace ombrel::testing

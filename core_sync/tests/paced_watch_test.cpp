#include "core_sync/src/db/paced_watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"

namespace ombrel::sync::db {
namespace {

using namespace std::chrono_literals;
using fixtures::TestIndex;
using Summaries = std::vector<UploadOperationSummary>;

// A clock whose waits last until the test releases them, so a test decides when a wait is over.
class HeldClock final : public Clock {
 public:
  int64_t nowMs() const override { return nowMs_.load(); }
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel) override {
    std::unique_lock lock(mutex_);
    requested_.push_back(duration);
    changed_.notify_all();
    while (!released_) {
      if (cancel && cancel->isCancelled()) return true;
      // The token has no hook to wake this wait, so cancellation is looked at every millisecond.
      changed_.wait_for(lock, 1ms);
    }
    released_ = false;
    nowMs_ += duration.count();
    return false;
  }
  // The duration of the n-th wait (1-based), once it has begun.
  std::chrono::milliseconds waitFor(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return requested_.size() >= n; });
    return requested_[n - 1];
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  size_t waits() {
    std::lock_guard lock(mutex_);
    return requested_.size();
  }

 private:
  std::atomic<int64_t> nowMs_{1'000'000};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::milliseconds> requested_;
  bool released_ = false;
};

// Collects deliveries and lets the test wait for a number of them.
template <class T>
struct Deliveries {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<T> values;
  std::vector<std::string> errors;
  std::function<void(const T&)> sink() {
    return [this](const T& value) {
      std::lock_guard lock(mutex);
      values.push_back(value);
      arrived.notify_all();
    };
  }
  std::function<void(std::exception_ptr)> errorSink() {
    return [this](std::exception_ptr failure) {
      std::lock_guard lock(mutex);
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& error) {
        errors.push_back(error.what());
      }
      arrived.notify_all();
    };
  }
  bool waitForCount(size_t n) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 30s, [&] { return values.size() + errors.size() >= n; });
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return values.size();
  }
  T last() {
    std::lock_guard lock(mutex);
    return values.back();
  }
};

TEST(PacedWatch, ChangesWithinTheGapGiveOneRunWhenItHasPassed) {
  TestIndex index;
  HeldClock clock;
  Deliveries<Summaries> seen;
  auto subscription = watchOperationSummaries(*index, clock, 2000ms, seen.sink());
  index.drain();
  ASSERT_EQ(seen.count(), 1u);
  EXPECT_TRUE(seen.last().empty());

  operationFor(*index, "drop", "One", 1);
  EXPECT_EQ(clock.waitFor(1), 2000ms);
  operationFor(*index, "drop", "Two", 2);
  operationFor(*index, "drop", "Three", 3);
  index.drain();
  EXPECT_EQ(seen.count(), 1u);
  EXPECT_EQ(clock.waits(), 1u);

  clock.release();
  ASSERT_TRUE(seen.waitForCount(2));
  index.drain();
  EXPECT_EQ(seen.count(), 2u);
  EXPECT_EQ(seen.last().size(), 3u);
}

TEST(PacedWatch, AChangeAfterTheGapRunsAtOnce) {
  TestIndex index;
  testing::FakeClock clock;
  Deliveries<Summaries> seen;
  auto subscription = watchOperationSummaries(*index, clock, 2000ms, seen.sink());
  index.drain();
  clock.advance(2000ms);
  operationFor(*index, "drop", "One", 1);
  index.drain();
  EXPECT_EQ(seen.count(), 2u);
  EXPECT_TRUE(clock.sleeps().empty());

  // Right after that run the next change waits out the gap measured from the run's end.
  clock.advance(500ms);
  operationFor(*index, "drop", "Two", 2);
  ASSERT_TRUE(seen.waitForCount(3));
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{1500ms}));
  EXPECT_EQ(seen.last().size(), 2u);
}

TEST(PacedWatch, OtherTablesDoNotWakeIt) {
  TestIndex index;
  testing::FakeClock clock;
  Deliveries<Summaries> seen;
  auto subscription = watchOperationSummaries(*index, clock, 0ms, seen.sink());
  index->putKv("a", "b");
  index.drain();
  EXPECT_EQ(seen.count(), 1u);
  index.exec(
      "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms) "
      "VALUES ('drop', 's', 'c', 1, 1)");
  index.drain();
  EXPECT_EQ(seen.count(), 2u);
}

TEST(PacedWatch, CancellingOrClosingWhileWaitingDeliversNothingMore) {
  for (bool closeFirst : {false, true}) {
    TestIndex index;
    HeldClock clock;
    Deliveries<Summaries> seen;
    auto subscription = watchOperationSummaries(*index, clock, 2000ms, seen.sink());
    index.drain();
    operationFor(*index, "drop", "One", 1);
    clock.waitFor(1);
    if (closeFirst) {
      index->close();
      clock.release();
    }
    subscription.cancel();
    EXPECT_EQ(seen.count(), 1u);
  }
}

TEST(PacedWatch, ErrorsOfTheQueryAreDeliveredAndTheStreamGoesOn) {
  TestIndex index;
  testing::FakeClock clock;
  Deliveries<int64_t> seen;
  std::atomic<int> runs{0};
  auto subscription = watchPaced<int64_t>(
      index->database(), clock, {"kv"}, 0ms,
      [&](DbContext& context) -> int64_t {
        if (runs++ == 0) throw std::runtime_error("first run fails");
        return convertInteger(context.select("SELECT count(*) FROM kv")[0].at(0), "n");
      },
      seen.sink(), seen.errorSink());
  index->putKv("a", "b");
  index.drain();
  ASSERT_EQ(seen.errors, (std::vector<std::string>{"first run fails"}));
  EXPECT_EQ(seen.last(), 1);
}

TEST(PacedWatch, AClosedIndexReportsItsError) {
  LibraryDb closed;
  testing::FakeClock clock;
  EXPECT_THROW(watchOperationSummaries(closed, clock, 2000ms, [](const Summaries&) {}), LocalIndexClosed);
}

}  // namespace
}  // namespace ombrel::sync::db

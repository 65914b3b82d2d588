/*
 * Drives a query stream that runs again when the tables it watches change, and checks how many
 * runs a burst of changes causes and how long each one waits. A test subscribes, drains the index
 * so the first value is in, makes changes, then reads the clock and the collected deliveries. With
 * the held clock a wait stays open until the test releases it, so changes can be made during the
 * wait; with the fake clock waits end by themselves and their lengths are read afterwards.
 */
#include "core_sync/src/db/paced_watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"
#include "testing/src/held_clock.h"

namespace ombrel::sync::db {
namespace {

using namespace std::chrono_literals;
using fixtures::TestIndex;
using testing::HeldClock;
using Summaries = std::vector<UploadOperationSummary>;

// Collects deliveries and lets the test wait for a number of them.
template <class T>
struct Deliveries {
  // Guards values and errors, which the sinks fill while the test may be blocked in waitForCount.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<T> values;
  std::vector<std::string> errors;
  std::function<void(const T&)> sink() {
    // The sink keeps a pointer to this object, so it must outlive the subscription. The tests
    // declare it first, and it is therefore destroyed last.
    return [this](const T& value) {
      std::lock_guard lock(mutex);
      values.push_back(value);
      arrived.notify_all();
    };
  }
  std::function<void(std::exception_ptr)> errorSink() {
    return [this](std::exception_ptr failure) {
      std::lock_guard lock(mutex);
      // An exception_ptr gives no access to its message, so it is thrown again here to read
      // what().
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& error) {
        errors.push_back(error.what());
      }
      arrived.notify_all();
    };
  }
  // Counts values and errors together, unlike count(), which sees values only. It returns false
  // after 30 s of real time, so a missing delivery fails the test instead of hanging it.
  bool waitForCount(size_t n) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 30s, [&] { return values.size() + errors.size() >= n; });
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return values.size();
  }
  // Needs at least one value, since back() on an empty vector is undefined; check the count first.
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
  // The clock has not moved since the first run, so the whole gap is left. Waiting here also makes
  // sure the next two changes fall inside an open wait.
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
  // The query reads after the release, so its one run sees all three operations.
  EXPECT_EQ(seen.last().size(), 3u);
}

TEST(PacedWatch, AChangeAfterTheGapRunsAtOnce) {
  TestIndex index;
  testing::FakeClock clock;
  Deliveries<Summaries> seen;
  auto subscription = watchOperationSummaries(*index, clock, 2000ms, seen.sink());
  index.drain();
  // The whole gap passes before the change, which leaves nothing to sleep for.
  clock.advance(2000ms);
  operationFor(*index, "drop", "One", 1);
  index.drain();
  EXPECT_EQ(seen.count(), 2u);
  EXPECT_TRUE(clock.sleeps().empty());

  // Right after that run the next change waits out the gap measured from the run's end.
  clock.advance(500ms);
  operationFor(*index, "drop", "Two", 2);
  ASSERT_TRUE(seen.waitForCount(3));
  // 2000 ms of gap less the 500 ms advanced since the second run.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{1500ms}));
  EXPECT_EQ(seen.last().size(), 2u);
}

TEST(PacedWatch, OtherTablesDoNotWakeIt) {
  TestIndex index;
  testing::FakeClock clock;
  Deliveries<Summaries> seen;
  // With no gap, the number of runs depends only on which tables were written.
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
  // One pass cancels while the wait is still held; the other closes the index and then lets the
  // wait end.
  for (bool closeFirst : {false, true}) {
    TestIndex index;
    HeldClock clock;
    Deliveries<Summaries> seen;
    auto subscription = watchOperationSummaries(*index, clock, 2000ms, seen.sink());
    index.drain();
    operationFor(*index, "drop", "One", 1);
    // The wait must have begun before the cancel or close, or the test would not reach the waiting
    // state it is about.
    clock.waitFor(1);
    if (closeFirst) {
      // Closing comes before the release; the other way round, the run could still read the open
      // index and deliver a second value.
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
        // Only the first run sees 0 and throws; the run after the change sees 1 and returns the
        // row count.
        if (runs++ == 0) throw std::runtime_error("first run fails");
        return convertInteger(context.select("SELECT count(*) FROM kv")[0].at(0), "n");
      },
      seen.sink(), seen.errorSink());
  index->putKv("a", "b");
  index.drain();
  ASSERT_EQ(seen.errors, (std::vector<std::string>{"first run fails"}));
  EXPECT_EQ(seen.last(), 1);
}

// A stream of the kv table's row count whose query takes `takes` on the clock.
template <class C>
PacedSubscription watchKvCount(TestIndex& index, C& clock, PacedOptions options, Deliveries<int64_t>& seen,
                               std::chrono::milliseconds takes = 0ms,
                               std::function<std::chrono::milliseconds(const int64_t&)> extraGap = {}) {
  return watchPaced<int64_t>(
      index->database(), clock, {"kv"}, options,
      [&clock, takes](DbContext& context) -> int64_t {
        // Moving the clock inside the query is what gives a run its cost: 50 ms here with a factor
        // of 8 makes a cool-down of 400 ms.
        clock.advance(takes);
        return convertInteger(context.select("SELECT count(*) FROM kv")[0].at(0), "n");
      },
      seen.sink(), seen.errorSink(), std::move(extraGap));
}

TEST(PacedWatch, ManyChangesAfterASlowRunGiveOneRunAfterItsCostTimesTheFactor) {
  TestIndex index;
  HeldClock clock;
  Deliveries<int64_t> seen;
  auto subscription = watchKvCount(index, clock, {.costFactor = 8}, seen, 50ms);
  index.drain();
  ASSERT_EQ(seen.count(), 1u);
  // The keys differ, so the final count of 100 shows that the single later run saw the last change
  // too.
  for (int i = 0; i < 100; ++i)
    index->putKv("k" + std::to_string(i), "v");
  index.drain();
  EXPECT_EQ(clock.waitFor(1), 400ms);
  EXPECT_EQ(seen.count(), 1u);
  EXPECT_EQ(clock.waits(), 1u);

  clock.release();
  ASSERT_TRUE(seen.waitForCount(2));
  index.drain();
  EXPECT_EQ(seen.count(), 2u);
  EXPECT_EQ(seen.last(), 100);
}

TEST(PacedWatch, TheFirstValueComesAtOnceAndAChangeWaitsForTheLag) {
  TestIndex index;
  HeldClock clock;
  Deliveries<int64_t> seen;
  auto subscription = watchKvCount(index, clock, {.lag = 400ms}, seen);
  index.drain();
  EXPECT_EQ(seen.count(), 1u);
  // The lag applies to changes only: the first value arrived without any wait on the clock.
  EXPECT_EQ(clock.waits(), 0u);
  index->putKv("a", "b");
  EXPECT_EQ(clock.waitFor(1), 400ms);
  EXPECT_EQ(seen.count(), 1u);
  clock.release();
  ASSERT_TRUE(seen.waitForCount(2));
  EXPECT_EQ(seen.last(), 1);
}

TEST(PacedWatch, AnEditEndsTheCoolDownAndAChangeThenWaitsOnlyForTheLag) {
  TestIndex index;
  HeldClock clock;
  Deliveries<int64_t> seen;
  // Runs take 200 ms: a cool-down of 1.6 s, longer than the edit window.
  auto subscription = watchKvCount(index, clock, {.costFactor = 8, .lag = 100ms}, seen, 200ms);
  index.drain();
  index->putKv("a", "b");
  EXPECT_EQ(clock.waitFor(1), 1600ms);

  subscription.editMade();
  index->putKv("c", "d");
  // This is the second wait begun on the clock. The edit ended the 1600 ms one, and only the 100
  // ms lag applies now.
  EXPECT_EQ(clock.waitFor(2), 100ms);
  clock.release();
  ASSERT_TRUE(seen.waitForCount(2));
  index.drain();
  EXPECT_EQ(seen.count(), 2u);
  EXPECT_EQ(seen.last(), 2);

  // The window lasts a second from the edit: later changes wait out the cool-down again (the run ended
  // 300 ms after the edit, so 1.6 s - 800 ms remain).
  clock.advance(800ms);
  index->putKv("e", "f");
  EXPECT_EQ(clock.waitFor(3), 800ms);
}

TEST(PacedWatch, APaceChangeEndsTheExtraGapAndRunsAtOnce) {
  TestIndex index;
  HeldClock clock;
  Deliveries<int64_t> seen;
  auto subscription = watchKvCount(index, clock, {}, seen, 0ms,
                                   [](const int64_t&) -> std::chrono::milliseconds { return 60s; });
  index.drain();
  index->putKv("a", "b");
  EXPECT_EQ(clock.waitFor(1), 60s);
  // The clock is never released here, so a second delivery can only come from the pace change
  // ending the 60 s wait.
  subscription.paceChanged();
  ASSERT_TRUE(seen.waitForCount(2));
  EXPECT_EQ(seen.last(), 1);
}

TEST(PacedWatch, ChangesWhilePausedGiveOneRunOnResume) {
  TestIndex index;
  testing::FakeClock clock;
  Deliveries<int64_t> seen;
  auto subscription = watchKvCount(index, clock, {}, seen);
  index.drain();
  subscription.pause();
  index->putKv("a", "b");
  index->putKv("c", "d");
  // Draining gives a run wrongly started during the pause time to show up in the count.
  index.drain();
  EXPECT_EQ(seen.count(), 1u);
  subscription.resume();
  ASSERT_TRUE(seen.waitForCount(2));
  index.drain();
  EXPECT_EQ(seen.count(), 2u);
  EXPECT_EQ(seen.last(), 2);
  subscription.resume();  // nothing new: no run
  index.drain();
  EXPECT_EQ(seen.count(), 2u);
}

TEST(PacedWatch, AClosedIndexReportsItsError) {
  LibraryDb closed;
  testing::FakeClock clock;
  // The error is thrown by the subscribing call itself, not handed to a sink.
  EXPECT_THROW(watchOperationSummaries(closed, clock, 2000ms, [](const Summaries&) {}), LocalIndexClosed);
}

}  // namespace
}  // namespace ombrel::sync::db

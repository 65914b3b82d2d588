/*
 * Tests how a throttled query spaces its reruns and how a paced stream collapses inputs, with no
 * designed pause spent in real time. The query tests write rows to a temporary index, the count
 * reruns on the database thread, and its values cross to the UI thread, so the event loop must run
 * before a test can see them. The stream tests need no event loop: completing a gate resumes the
 * conversion within that call.
 */
#include "core/throttled_query/throttled_query.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>
#include <stdexcept>

#include "core/tests/core_test_support.h"
#include "testing/src/held_clock.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;
using testing::HeldClock;
using testing::spinUntil;

// The directory comes first because the database path is built from it; destruction runs in
// reverse, so the database goes before its directory.
struct PlainIndex {
  testing::TempDir dir;
  sync::db::LibraryDb db{(dir / "index.sqlite").string(), [](sync::db::Connection&) {}};
  // Passes an empty job through the database, so that the run a preceding write caused is over
  // before a test checks that nothing arrived.
  void drain() {
    db.call([](DbContext&) {});
  }
};

class FixedPace final : public QueryPace {
 public:
  std::chrono::milliseconds delay() const override { return delay_; }
  void set(std::chrono::milliseconds delay) {
    // Stored before the signal, since the query's slot reads delay() while changes() is being
    // emitted.
    delay_ = delay;
    Q_EMIT changes();
  }

 private:
  std::chrono::milliseconds delay_{0};
};

// The kv table's row count, taking `takes` of the clock's time.
std::function<int64_t(DbContext&)> kvCount(HeldClock& clock, std::chrono::milliseconds takes = 0ms) {
  return [&clock, takes](DbContext& context) -> int64_t {
    // Moving the clock inside the run makes its measured cost `takes`; at 0 ms only the pace or
    // minGap can cause a wait.
    clock.advance(takes);
    return std::get<int64_t>(context.select("SELECT count(*) AS n FROM kv")[0].at(0));
  };
}

// The callbacks capture this object by address, so the tests declare it before the query, which is
// then destroyed, and so cancelled, first.
struct Seen {
  std::vector<int64_t> values;
  std::vector<std::string> errors;
  bool offUiThread = false;
  std::function<void(const int64_t&)> sink() {
    return [this](const int64_t& value) {
      if (QThread::currentThread() != qApp->thread()) offUiThread = true;
      values.push_back(value);
    };
  }
  std::function<void(std::exception_ptr)> errorSink() {
    return [this](std::exception_ptr failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& error) {
        errors.emplace_back(error.what());
      }
    };
  }
};

TEST(ThrottledQuery, ValuesComeOnTheUiThreadAndAnEditSkipsTheCoolDown) {
  PlainIndex index;
  HeldClock clock;
  UserEdits edits;
  Seen seen;
  auto query = throttledQuery<int64_t>(index.db, {"kv"}, kvCount(clock, 50ms), seen.sink(), seen.errorSink(),
                                       {.edits = &edits, .clock = &clock});
  ASSERT_TRUE(spinUntil([&] { return seen.values.size() == 1; }));
  index.db.putKv("a", "b");
  EXPECT_EQ(clock.waitFor(1), 400ms);  // 50 ms times the default factor

  // The rerun for the first write is still held in its 400 ms cool-down; the touch releases it,
  // and the wait count stays at 1.
  edits.touch();
  index.db.putKv("c", "d");
  ASSERT_TRUE(spinUntil([&] { return seen.values.size() == 2; }));
  EXPECT_EQ(seen.values.back(), 2);
  EXPECT_FALSE(seen.offUiThread);
  EXPECT_EQ(clock.waits(), 1u);
}

TEST(ThrottledQuery, TheDrainsPaceHoldsItUntilThePaceChanges) {
  PlainIndex index;
  HeldClock clock;
  FixedPace pace;
  // Set before the query exists, so the query reads this pace when it is made and not through the
  // signal.
  pace.set(60s);
  Seen seen;
  auto query = throttledQuery<int64_t>(index.db, {"kv"}, kvCount(clock), seen.sink(), seen.errorSink(),
                                       {.pace = &pace, .clock = &clock});
  ASSERT_TRUE(spinUntil([&] { return seen.values.size() == 1; }));
  index.db.putKv("a", "b");
  EXPECT_EQ(clock.waitFor(1), 60s);
  pace.set(0ms);
  ASSERT_TRUE(spinUntil([&] { return seen.values.size() == 2; }));

  // The drain has stopped: the next change runs without a gap.
  index.db.putKv("c", "d");
  ASSERT_TRUE(spinUntil([&] { return seen.values.size() == 3; }));
  EXPECT_EQ(clock.waits(), 1u);
}

TEST(ThrottledQuery, AGapChosenFromTheValueAndErrorsThatDoNotEndTheStream) {
  PlainIndex index;
  HeldClock clock;
  Seen seen;
  int runs = 0;
  auto query = throttledQuery<int64_t>(
      index.db, {"kv"},
      [&](DbContext& context) -> int64_t {
        // Run 1 yields 0, run 2 throws, and run 3 counts both rows and yields 2, for which minGap
        // asks 2000 ms: the first wait the clock sees.
        if (++runs == 2) throw std::runtime_error("second run fails");
        return std::get<int64_t>(context.select("SELECT count(*) AS n FROM kv")[0].at(0));
      },
      seen.sink(), seen.errorSink(),
      {.minGap = [](const int64_t& count) { return count >= 1 ? 2000ms : 0ms; }, .clock = &clock});
  ASSERT_TRUE(spinUntil([&] { return seen.values.size() == 1; }));
  index.db.putKv("a", "b");  // no gap after a count of 0: runs at once, and fails
  ASSERT_TRUE(spinUntil([&] { return seen.errors.size() == 1; }));
  EXPECT_EQ(seen.errors[0], "second run fails");
  index.db.putKv("c", "d");
  ASSERT_TRUE(spinUntil([&] { return seen.values.size() == 2; }));
  EXPECT_EQ(seen.values.back(), 2);
  index.db.putKv("e", "f");
  EXPECT_EQ(clock.waitFor(1), 2000ms);
}

TEST(ThrottledQuery, NothingArrivesAfterCancelAndAPausedQueryRunsOnResume) {
  PlainIndex index;
  HeldClock clock;
  Seen seen;
  auto query = throttledQuery<int64_t>(index.db, {"kv"}, kvCount(clock), seen.sink(), seen.errorSink(),
                                       {.costFactor = 0, .clock = &clock});
  ASSERT_TRUE(spinUntil([&] { return seen.values.size() == 1; }));
  query.pause();
  index.db.putKv("a", "b");
  index.drain();
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.values.size(), 1u);
  query.resume();
  ASSERT_TRUE(spinUntil([&] { return seen.values.size() == 2; }));

  index.db.putKv("c", "d");
  index.drain();  // the value is on its way to the UI thread
  // Cancelled before the event loop runs again, so the queued delivery finds its query gone and
  // drops the third value.
  query.cancel();
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.values.size(), 2u);
}

// A conversion the test finishes by hand.
struct HeldConversions {
  std::vector<int> started;
  std::vector<SharedFuture<int>> gates;
  std::function<QCoro::Task<int>(int)> convert() {
    return [this](int input) -> QCoro::Task<int> {
      started.push_back(input);
      gates.emplace_back();
      // A local copy, because a later conversion's emplace_back may relocate the vector's elements
      // while this one is suspended.
      auto gate = gates.back();
      int factor = co_await gate;
      if (factor < 0) throw std::runtime_error("conversion failed");
      co_return input* factor;
    };
  }
};

TEST(PacedStream, InputsThatASlowConversionOvertakesCollapseIntoTheNewest) {
  HeldConversions conversions;
  std::vector<int> out;
  std::vector<std::string> errors;
  bool done = false;
  PacedStream<int, int> stream(
      conversions.convert(), [&](const int& value) { out.push_back(value); },
      [&](std::exception_ptr failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          errors.emplace_back(error.what());
        }
      },
      [&] { done = true; });
  stream.add(1);
  stream.add(2);
  stream.add(3);
  stream.addError(std::make_exception_ptr(std::runtime_error("source error")));
  EXPECT_EQ(conversions.started, std::vector<int>{1});
  conversions.gates[0].complete(10);
  // 3 replaced 2 while 1 was converting, so 2 is never started; 1 comes out as 1 * 10 = 10.
  EXPECT_EQ(conversions.started, (std::vector<int>{1, 3}));
  stream.end();
  EXPECT_FALSE(done);  // 3 is still converting
  // The negative factor makes the conversion throw; the source has already ended, so onDone
  // follows once the error is reported.
  conversions.gates[1].complete(-1);
  EXPECT_EQ(out, std::vector<int>{10});
  EXPECT_EQ(errors, (std::vector<std::string>{"source error", "conversion failed"}));
  EXPECT_TRUE(done);
}

TEST(PacedStream, PausedItWaitsAndCancelledItDropsTheConversionInFlight) {
  HeldConversions conversions;
  std::vector<int> out;
  PacedStream<int, int> stream(conversions.convert(), [&](const int& value) { out.push_back(value); });
  stream.pause();
  stream.add(1);
  EXPECT_TRUE(conversions.started.empty());
  stream.resume();
  ASSERT_EQ(conversions.started, std::vector<int>{1});
  stream.cancel();
  // The suspended drain shares ownership of the stream's state, so it can still resume; it finds
  // the stream closed and drops the result.
  conversions.gates[0].complete(2);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace ombrel

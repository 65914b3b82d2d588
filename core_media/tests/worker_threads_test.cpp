/*
 * Runs runWithTimeout once with a worker that overruns its limit and once with one that answers in
 * time. Both tests wait in awaitLooseThreads before they compare the thread ends seen with those
 * that ended.
 */
#include "core_media/src/worker_threads.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core_base/src/loose_threads.h"
#include "testing/src/fake_clock.h"
#include "testing/src/thread_ends.h"

namespace ombrel::media {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThreads, AWorkerPastItsTimeRunsOnToItsEndAndTheProgramsEndWaitsForIt) {
  ::ombrel::testing::FakeClock clock(0);
  ::ombrel::testing::ThreadEnds ends;
  CancelToken gate;
  CancelToken abandoned;
  const auto answer = runWithTimeout<int>(
      "slow decode", clock, 5s,
      [ends, gate](const CancelToken&) {
        // The captures are copies because this worker outlives the call that started it.
        ends.witness();
        // A decode that does not look at the token: it runs to its end.
        EXPECT_TRUE(gate.waitFor(60s));
        return 7;
      },
      &abandoned);
  EXPECT_FALSE(answer.has_value());
  EXPECT_TRUE(abandoned.isCancelled());
  // This must come before the wait below, since the worker is held at the gate until then.
  gate.cancel();
  EXPECT_TRUE(awaitLooseThreads(60s));
  EXPECT_EQ(ends.ended(), ends.seen());
}

TEST(WorkerThreads, AWorkerWithinItsTimeAnswersAndItsThreadIsJoinedAsItEnds) {
  ::ombrel::testing::ThreadEnds ends;
  const auto answer =
      runWithTimeout<int>("quick decode", SystemClock::instance(), 60s, [ends](const CancelToken&) {
        ends.witness();
        return 7;
      });
  EXPECT_EQ(answer, 7);
  EXPECT_TRUE(awaitLooseThreads(60s));
  EXPECT_EQ(ends.seen(), 1);
  EXPECT_EQ(ends.ended(), 1);
}

}  // namespace
}  // namespace ombrel::media

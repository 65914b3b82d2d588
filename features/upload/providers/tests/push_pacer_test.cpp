/*
 * Checks when the pacer pushes and what the scan inboxes accept. Time comes from a fake clock that
 * moves only when a test advances it, so the expected push times are exact. The recorded action
 * reports its end before it returns, which means a push is complete once the note, flush or
 * advance that caused it is over.
 */
#include "features/upload/providers/push_pacer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "testing/src/fake_ui_timers.h"

namespace ombrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Records when each push ran; a push fails while `failing` is set.
struct Pushes {
  explicit Pushes(testing::FakeUiTimers& timers) : timers(timers) {}
  PushPacer::Action action() {
    return [this](std::function<void(std::exception_ptr)> done) {
      at.push_back(timers.steadyMs());
      // Ends the push inside the action itself, so a callback given to flush has run by the time
      // flush returns.
      done(failing ? std::make_exception_ptr(std::runtime_error("offline")) : nullptr);
    };
  }
  testing::FakeUiTimers& timers;
  std::vector<int64_t> at;
  bool failing = false;
};

TEST(PushPacer, PushesAfterEveryHundredAndTenSecondsAfterTheFirstOfTheRest) {
  testing::FakeUiTimers timers;
  Pushes pushes(timers);
  PushPacer pacer(timers, pushes.action());
  // 250 uploads finish 20 ms apart, within 5 s.
  for (int i = 0; i < 250; ++i) {
    // Note number i, counted from 0, falls at 20 * i ms.
    pacer.note();
    timers.advance(milliseconds(20));
  }
  // After the 100th (at 1,980 ms) and the 200th (at 3,980 ms); the 201st starts a timer at 4,000 ms.
  EXPECT_EQ(pushes.at, (std::vector<int64_t>{1980, 3980}));
  // The clock stands at 5,000 ms and moves to 15,000, past the timer's end at 4,000 + 10,000 =
  // 14,000 ms. That push covers the last 50 notes.
  timers.advance(seconds(10));
  EXPECT_EQ(pushes.at, (std::vector<int64_t>{1980, 3980, 14000}));
  EXPECT_EQ(pacer.count(), 0);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST(PushPacer, ASingleUploadPushesOnceAtTheTimerOrTheDrainsEnd) {
  struct Case {
    const char* name;
    bool drainEnds;
    std::vector<int64_t> pushes;
  };
  // The flush at 3,000 ms also drops the timer due at 10,000, so the second case sees one push and
  // not two.
  for (const auto& c : {Case{"timer", false, {10000}}, Case{"drain end", true, {3000}}}) {
    SCOPED_TRACE(c.name);
    testing::FakeUiTimers timers;
    Pushes pushes(timers);
    PushPacer pacer(timers, pushes.action());
    pacer.note();
    timers.advance(seconds(3));
    bool flushed = false;
    if (c.drainEnds) pacer.flush([&] { flushed = true; });
    EXPECT_EQ(flushed, c.drainEnds);
    timers.advance(seconds(30));
    EXPECT_EQ(pushes.at, c.pushes);
  }
}

TEST(PushPacer, DisposingForgetsThePendingPushAndAFailedPushIsTriedAgainLater) {
  testing::FakeUiTimers timers;
  Pushes pushes(timers);
  {
    PushPacer pacer(timers, pushes.action());
    pacer.note();
    // Disposing drops the timer but does not shut the pacer down: the notes below start new ones.
    pacer.dispose();
    timers.advance(seconds(30));
    EXPECT_TRUE(pushes.at.empty());

    // The note at 30 s leads to a failing push at 40 s. Nothing repeats it by itself; the next
    // note starts the timer for the push at 50 s.
    pushes.failing = true;
    pacer.note();
    timers.advance(seconds(10));
    pushes.failing = false;
    pacer.note();
    timers.advance(seconds(10));
    EXPECT_EQ(pushes.at.size(), 2u);
    // Leaves a timer running when the pacer goes out of scope.
    pacer.note();
  }
  // Gone with a timer pending: nothing fires.
  timers.advance(seconds(30));
  EXPECT_EQ(pushes.at.size(), 2u);
}

TEST(ScanInbox, KeepsEightThumbnailsAndOnlyWhileAScannerListens) {
  ScanInbox faces, text, clip;
  int calls = 0;
  faces.listener = [&] { ++calls; };
  text.listener = [] {};
  // Nine offers meet eight places, so f8 is dropped by both listening inboxes.
  for (int i = 0; i < 9; ++i)
    offerToScanners(faces, text, clip, "f" + std::to_string(i), Bytes(3, uint8_t(i)));
  ASSERT_EQ(faces.items.size(), 8u);
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(faces.items.front().fileId, "f0");
  EXPECT_EQ(faces.items.back().fileId, "f7");
  EXPECT_EQ(text.items.back().jpeg, Bytes(3, 7));
  // No scanner on the image-text inbox: all nine dropped.
  EXPECT_TRUE(clip.items.empty());

  // Once the scanner took one, the next is accepted.
  faces.items.pop_front();
  // Only the face inbox has room; the text inbox still holds its eight and drops f9.
  offerToScanners(faces, text, clip, "f9", Bytes(1, 9));
  EXPECT_EQ(faces.items.back().fileId, "f9");
}

TEST(ScanInbox, ClearedItTakesNothingUntilAScannerListensAgain) {
  ScanInbox inbox;
  int calls = 0;
  inbox.listener = [&] { ++calls; };
  inbox.offer("a", Bytes{1});
  inbox.clear();
  EXPECT_TRUE(inbox.items.empty());
  // Dropped without a call, because clear also removed the listener; the count stays at the 1 from
  // the first offer.
  inbox.offer("b", Bytes{2});
  EXPECT_TRUE(inbox.items.empty());
  EXPECT_EQ(calls, 1);
  inbox.listener = [&] { ++calls; };
  inbox.offer("c", Bytes{3});
  ASSERT_EQ(inbox.items.size(), 1u);
  EXPECT_EQ(inbox.items.front().fileId, "c");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace ombrel

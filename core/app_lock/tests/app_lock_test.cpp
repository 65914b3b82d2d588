/*
 * Runs the lock rules on a fake clock: when hiding, inactivity, idling in front, an open system
 * panel or a screen lock locks the session, and when the cover shows. Limits are tried from both
 * sides, just short of the time with no lock and then at it with exactly one. Blocks and loop
 * passes build their own rig, so counts start at zero. ScreenLockEvents is tested apart, on a bare
 * channel registry.
 */
#include "core/app_lock/app_lock.h"

#include <gtest/gtest.h>

#include "core/app_lock/screen_lock_events.h"
#include "core/app_lock/tests/app_lock_rig.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using testing::LockRig;
using testing::lockSettings;

TEST(AppLock, ATimeoutOfZeroLocksAtOnceOnHidingAfterTheGraceWhenInactiveAndAfterAMinuteInFront) {
  {
    LockRig rig(lockSettings(0));
    // No time is advanced after this, so the lock comes from the change to hidden itself.
    rig.lifecycle.set(AppLifecycleState::hidden);
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_TRUE(rig.cover());
  }
  {
    LockRig rig(lockSettings(0));
    rig.lifecycle.set(AppLifecycleState::inactive);
    // The grace is 3 s: 2999 ms pass without a lock, and one more millisecond brings it.
    rig.timers.advance(2999ms);
    EXPECT_EQ(rig.session->locks, 0);
    EXPECT_FALSE(rig.cover());  // inactive is still in view
    rig.timers.advance(1ms);
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_FALSE(rig.controller().takeLockedInFront());
  }
  {
    LockRig rig(lockSettings(0));
    // In front, a timeout of zero does not mean at once: the idle lock still waits 60 s.
    rig.timers.advance(59s);
    EXPECT_EQ(rig.session->locks, 0);
    rig.timers.advance(1s);
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_TRUE(rig.controller().takeLockedInFront());
    EXPECT_FALSE(rig.controller().takeLockedInFront());  // taking clears it
  }
}

TEST(AppLock, AwayTimeAgainstTheTimeout) {
  struct Case {
    std::chrono::milliseconds away;
    bool clockSetBack;
    bool locked;
  };
  // 299 s stays under the 300 s timeout and 300 s reaches it. In the third case 10 s pass and the
  // clock then goes back an hour, so the time away reads as minus 3590 s, and that must lock too.
  for (const auto& c : {Case{299s, false, false}, Case{300s, false, true}, Case{10s, true, true}}) {
    LockRig rig(lockSettings(300));
    rig.lifecycle.set(AppLifecycleState::hidden);
    EXPECT_TRUE(rig.cover());
    rig.timers.advance(c.away);
    if (c.clockSetBack) rig.timers.setNowMs(rig.timers.nowMs() - 3'600'000);
    rig.lifecycle.set(AppLifecycleState::resumed);
    EXPECT_EQ(rig.session->locks, c.locked ? 1 : 0) << c.away.count();
    // Without a lock the cover goes at this step; after one it stays until the 200 ms below have
    // passed.
    rig.timers.advance(0ms);
    EXPECT_EQ(rig.cover(), c.locked) << "a lock keeps the cover 200 ms longer";
    rig.timers.advance(200ms);
    EXPECT_FALSE(rig.cover());
  }
}

TEST(AppLock, TheInactiveGraceAndTheAwayPathThatFollowsIt) {
  {
    LockRig rig(lockSettings(60));
    rig.away(AppLifecycleState::inactive, 2s);
    rig.timers.advance(10min);  // the grace was cancelled: the idle path alone locks, after a minute
    // Ten minutes hold many idle periods, yet the count is 1, because the fake session counts a
    // lock only while it is unlocked.
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_TRUE(rig.controller().takeLockedInFront());
  }
  // Inactive for less than the grace: the away path starts at hidden. For longer: it started after 3 s,
  // and hidden keeps that start and its timer.
  for (auto [inactive, lockAfterHidden] : {std::pair{2s, 60s}, {5s, 58s}}) {
    LockRig rig(lockSettings(60));
    rig.lifecycle.set(AppLifecycleState::inactive);
    rig.timers.advance(inactive);
    rig.lifecycle.set(AppLifecycleState::hidden);
    // In the second pass the away time began 3 s into the 5 s of inactivity, so 2 s of the 60 s
    // are used up at hidden and 58 s remain.
    rig.timers.advance(lockAfterHidden - 1ms);
    EXPECT_EQ(rig.session->locks, 0) << inactive.count();
    rig.timers.advance(1ms);
    EXPECT_EQ(rig.session->locks, 1) << inactive.count();
  }
}

TEST(AppLock, ASystemPanelHoldsTheLockBackUntilItStaysOpenTooLong) {
  for (auto open : {299s, 300s}) {
    LockRig rig(lockSettings(60));
    rig.hold.raise();
    rig.lifecycle.set(AppLifecycleState::hidden);
    EXPECT_FALSE(rig.cover());
    rig.timers.advance(open);
    EXPECT_EQ(rig.session->locks, 0);
    rig.lifecycle.set(AppLifecycleState::resumed);
    // The outcome is read only after the app is back and the hold is lowered: 300 s with the panel
    // open locks by then, 299 s does not.
    rig.hold.lower();
    EXPECT_EQ(rig.session->locks, open >= 300s ? 1 : 0) << open.count();
  }
  {
    // In front with a panel open, the idle lock waits five minutes more.
    LockRig rig(lockSettings(60));
    rig.hold.raise();
    // The 60 s timeout and the 300 s for the panel make 360 s, so 359 s is one second short.
    rig.timers.advance(359s);
    EXPECT_EQ(rig.session->locks, 0);
    rig.timers.advance(1s);
    EXPECT_EQ(rig.session->locks, 1);
  }
}

TEST(AppLock, InputPutsTheIdleLockOff) {
  LockRig rig(lockSettings(300));
  rig.timers.advance(299s);
  QEvent press(QEvent::KeyPress);
  // The event goes to the object the environment names as its input source. Without it the lock
  // would come at 300 s; with it, 598 s pass in all before the last second locks.
  QCoreApplication::sendEvent(&rig.input, &press);
  rig.timers.advance(299s);
  EXPECT_EQ(rig.session->locks, 0);
  rig.timers.advance(1s);
  EXPECT_EQ(rig.session->locks, 1);
}

TEST(AppLock, AScreenLockLocksAndTellsWhetherThePersonWasAtTheApp) {
  {
    LockRig rig;
    // No time is advanced, so the lock comes from the event and not from the default 60 s timeout.
    rig.screenLocked("screen_locked");
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_TRUE(rig.controller().takeLockedInFront());
  }
  {
    LockRig rig;
    // Hiding alone would lock only after 60 s, so the event does it here, and as the app was out
    // of view the lock does not count as one in front.
    rig.lifecycle.set(AppLifecycleState::hidden);
    rig.screenLocked("will_sleep");
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_FALSE(rig.controller().takeLockedInFront());
  }
  {
    LockRig rig(lockSettings(60, false));
    rig.screenLocked("screen_locked");
    EXPECT_EQ(rig.session->locks, 0);
  }
}

TEST(ScreenLockEvents, GivesTheReasonOfEachLockedCallAndAnswersEveryCallWithNothing) {
  ChannelRegistry channels;
  ScreenLockEvents events(channels);
  std::vector<std::string> reasons;
  events.listen([&](const std::string& reason) { reasons.push_back(reason); });
  std::vector<ChannelReply> replies;
  for (auto [method, argument] : {std::pair<const char*, ChannelValue>{"locked", "screens_slept"},
                                  {"locked", ChannelValue()},
                                  {"unlocked", "screen_locked"}}) {
    channels.send(ChannelSide::App, channelName("screen_lock"), MethodCall{method, argument},
                  [&](const ChannelReply& reply) { replies.push_back(reply); });
  }
  // Three replies but two reasons: "unlocked" is answered as well, without reaching the callback.
  // The replies have to be in before the reasons are compared.
  ASSERT_TRUE(testing::spinUntil([&] { return replies.size() == 3; }));
  EXPECT_EQ(reasons, (std::vector<std::string>{"screens_slept", ""}));
  for (const auto& reply : replies)
    EXPECT_TRUE(reply.isSuccess() && reply.value().isNull());

  events.stop();
  // Stopping installs an empty handler, which the registry must count as having none.
  EXPECT_FALSE(channels.hasHandler(ChannelSide::App, channelName("screen_lock")));
}

TEST(AppLock, SwitchedOffWhileAwayTheNextChangeClearsTheTimersAndTheCover) {
  LockRig rig(lockSettings(60));
  rig.lifecycle.set(AppLifecycleState::hidden);
  EXPECT_TRUE(rig.cover());
  rig.set(lockSettings(60, false));
  rig.lifecycle.set(AppLifecycleState::resumed);
  EXPECT_FALSE(rig.cover());
  // An hour is far past the 60 s timeout. The pending count then shows that no timer is left
  // behind, not merely that none has locked yet.
  rig.timers.advance(1h);
  EXPECT_EQ(rig.session->locks, 0);
  EXPECT_EQ(rig.timers.pending(), 0u);

  // The command does nothing while the lock is off, and locks while it is on.
  QCoro::Task<> off = rig.controller().lockByUser();
  // A QCoro task starts running when it is called, so the count can be read without awaiting it.
  EXPECT_EQ(rig.session->locks, 0);
  rig.set(lockSettings(60));
  QCoro::Task<> on = rig.controller().lockByUser();
  EXPECT_EQ(rig.session->locks, 1);
}

TEST(AppLock, LeavingTheUnlockedStateEmptiesTheDecodedPicturesAndAnUnlockRestartsTheIdleTime) {
  LockRig rig(lockSettings(60));
  rig.timers.advance(30s);
  // Set directly on the session rather than through its lock callback, so the lock count stays at
  // 0.
  rig.session->set(SessionStateKind::Locked);
  rig.timers.advance(10min);
  rig.session->set(SessionStateKind::Unlocked);
  // The ten locked minutes and the 30 s before them do not count: the idle time starts again at
  // the unlock and reaches 60 s one second after this.
  rig.timers.advance(59s);
  EXPECT_EQ(rig.session->locks, 0);
  rig.timers.advance(1s);
  EXPECT_EQ(rig.session->locks, 1);
  // The first entry comes from the rig's start in the unlocked state. On each lock the pictures
  // are cleared before the locked sweep.
  EXPECT_EQ(rig.events, (std::vector<std::string>{"sweep unlocked", "clear images", "sweep locked",
                                                  "sweep unlocked", "clear images", "sweep locked"}));
}

TEST(AppLock, HoldOpenReleasesOnceAndRecentsProtectedHoldsWhileItLives) {
  LockRig rig;
  auto release = rig.controller().holdOpen();
  {
    // One claim comes from holdOpen and one from this object; leaving the block gives back only
    // the second.
    RecentsProtected view(rig.controller());
    EXPECT_EQ(rig.controller().protectedViews(), 2);
  }
  release();
  // The second call must change nothing, or the count would not end at 0.
  release();
  EXPECT_EQ(rig.controller().protectedViews(), 0);
}

TEST(AppLock, TimeoutLabels) {
  std::vector<std::string> labels;
  // The labels follow the order of the choices, so adding, removing or moving a choice fails here
  // as well.
  for (int64_t seconds : kAppLockTimeoutChoices)
    labels.push_back(appLockTimeoutLabel(seconds));
  EXPECT_EQ(labels, (std::vector<std::string>{"Immediately", "1 minute", "5 minutes", "15 minutes"}));
}

}  // namespace
}  // namespace ombrel

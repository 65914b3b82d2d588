/*
 * Drives a ScreenLockWatch over a private message bus and checks which desktop events reach the
 * app's side of the "screen_lock" channel. A fake logind and a screen saver name send D-Bus
 * signals, the watch turns them into "locked" calls, and the fixture's call handler records each
 * call as text. Delivery is asynchronous, so the tests wait on the event loop, and a later marker
 * signal shows that an event expected to send nothing did send nothing.
 */
#include "host/screen_lock_channel.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <optional>

#include "host/tests/fake_desktop.h"
#include "host/tests/private_bus.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

class ScreenLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.running());
    app_.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      seen_.push_back(call.method + " " + call.arguments.debugString());
      result.success();
    });
  }

  // What the app received, up to and including a final "will_sleep" sent to mark the end.
  std::vector<std::string> receivedUpToMark(testing::FakeLogind& logind) {
    // The mark leaves on the fake's own connection, and the bus keeps one sender's signals in
    // order, so whatever that connection sent earlier has arrived by then. A test must not
    // announce a sleep through `logind` itself beforehand, as the wait would take it for the mark.
    logind.prepareForSleep(true);
    EXPECT_TRUE(spinUntil([&] { return !seen_.empty() && seen_.back() == "locked \"will_sleep\""; }));
    auto seen = seen_;
    seen.pop_back();
    seen_.clear();
    return seen;
  }

  std::unique_ptr<ScreenLockWatch> watch(QDBusConnection client) {
    auto watch = std::make_unique<ScreenLockWatch>(registry_, client, client);
    // The spy is attached after construction, so the answer about the session has to come later,
    // through the event loop. Returning only then lets tests read watchingSession() without a
    // race.
    QSignalSpy resolved(watch.get(), &ScreenLockWatch::sessionResolved);
    EXPECT_TRUE(spinUntil([&] { return resolved.count() == 1; }));
    return watch;
  }

  ChannelRegistry registry_;
  MethodChannel app_{registry_, channelName("screen_lock"), ChannelSide::App};
  std::vector<std::string> seen_;
  testing::PrivateBus bus_;
};

// logind and the screen saver on the bus, and the watch following them.
class ScreenLockDesktopTest : public ScreenLockTest {
 protected:
  void SetUp() override {
    ScreenLockTest::SetUp();
    ASSERT_TRUE(logind_.publish());
    ASSERT_TRUE(service_.registerService("org.freedesktop.ScreenSaver"));
    lock_ = watch(bus_.connect("client"));
  }

  // Order matters: the connection needs the base's bus_, the fake needs the connection, and lock_,
  // declared last, is destroyed first.
  QDBusConnection service_ = bus_.connect("desktop");
  testing::FakeLogind logind_{service_};
  std::unique_ptr<ScreenLockWatch> lock_;
};

TEST_F(ScreenLockDesktopTest, LockAndSleepReachTheApp) {
  EXPECT_TRUE(lock_->watchingSession());

  logind_.lock();
  testing::sendScreenSaverActive(service_, true);
  // Both sources report a lock and neither report is merged away, hence two equal entries.
  EXPECT_EQ(receivedUpToMark(logind_),
            (std::vector<std::string>{"locked \"screen_locked\"", "locked \"screen_locked\""}));

  // Unlocking, waking and another session's lock send nothing.
  testing::sendScreenSaverActive(service_, false);
  logind_.prepareForSleep(false);
  logind_.lock("/org/freedesktop/login1/session/c7");
  EXPECT_EQ(receivedUpToMark(logind_), std::vector<std::string>{});

  // A call from the app finds no handler on this channel.
  std::optional<ChannelReply> reply;
  app_.invokeMethod("locked", "x", [&](const ChannelReply& answer) { reply = answer; });
  ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, ChannelReply::notImplemented());
}

TEST_F(ScreenLockDesktopTest, SignalsFromOtherPeersAreIgnored) {
  auto stranger = bus_.connect("stranger");
  testing::FakeLogind impostor(stranger);
  impostor.lock();
  impostor.prepareForSleep(true);
  testing::sendScreenSaverActive(stranger, true);
  // A round trip: the bus has passed the stranger's signals on before the mark below.
  stranger.interface()->isServiceRegistered("org.freedesktop.login1");
  EXPECT_EQ(receivedUpToMark(logind_), std::vector<std::string>{});
}

TEST_F(ScreenLockTest, WithoutLogindOrWithAGarbageAnswerTheScreenSaverStillCounts) {
  auto service = bus_.connect("desktop");
  ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));
  {
    auto lock = watch(bus_.connect("client"));  // nobody owns logind's name
    EXPECT_FALSE(lock->watchingSession());
  }
  testing::GarbageLogind garbage;
  ASSERT_TRUE(service.registerService("org.freedesktop.login1"));
  ASSERT_TRUE(service.registerObject("/org/freedesktop/login1", &garbage, QDBusConnection::ExportAllSlots));
  auto lock = watch(bus_.connect("client2"));
  EXPECT_FALSE(lock->watchingSession());

  testing::sendScreenSaverActive(service, true);
  // There is no FakeLogind here to send a mark, so the test waits for the entry itself.
  EXPECT_TRUE(spinUntil([&] { return seen_.size() == 1; }));
  EXPECT_EQ(seen_, std::vector<std::string>{"locked \"screen_locked\""});
}

}  // namespace
}  // namespace ombrel

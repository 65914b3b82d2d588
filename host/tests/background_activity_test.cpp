/*
 * Tests BackgroundActivity from both ends of its channel: callHost makes the app's calls, and a
 * handler on the app side records what the host sends back. Fake notification and inhibitor
 * services sit on a private bus, so their answers come later than the channel's replies and the
 * tests spin until they see them. Time also plays a part, as a watchdog ends work that is no
 * longer reported.
 */
#include "host/background_activity_channel.h"

#include <gtest/gtest.h>

#include "host/tests/channel_call.h"
#include "host/tests/fake_notifications.h"
#include "host/tests/private_bus.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::callHost;
using testing::spinUntil;

class BackgroundActivityTest : public ::testing::Test {
 protected:
  // The fakes are published before the activity is built, so it finds them on the bus from its
  // first call.
  void SetUp() override {
    ASSERT_TRUE(bus_.running());
    ASSERT_TRUE(notes_.publish());
    ASSERT_TRUE(logind_.publish());
    app_.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      // Each event becomes one text of method and arguments, such as: stopped "silent".
      events_.push_back(call.method + " " + call.arguments.debugString());
      result.success();
    });
    BackgroundActivity::Options options;
    // With these times the app counts as silent after 150 ms, looked at each 20 ms. They hold for
    // each test of the fixture.
    options.watchdogTick = std::chrono::milliseconds(20);
    options.silence = std::chrono::milliseconds(150);
    // Read through this at the time of the question, so a test can change active_ after the
    // activity is built.
    options.appActive = [this] { return active_; };
    options.bringToFront = [this] { ++fronts_; };
    auto client = bus_.connect("client");
    activity_ = std::make_unique<BackgroundActivity>(registry_, client, client, options);
  }

  ChannelReply call(std::string method, ChannelValue arguments = {}) {
    return callHost(registry_, "background_activity", std::move(method), std::move(arguments));
  }
  // Left out, kind is null and the note is filed under "long_work_done". The text "check" files it
  // under "bucket_check".
  ChannelReply finish(const std::string& title, const std::string& route, ChannelValue kind = {}) {
    return call("finish", ChannelMap{{"title", title}, {"text", "t"}, {"route", route}, {"kind", kind}});
  }

  // The bus comes first and the activity last, so the activity is destroyed while its registry,
  // the fakes and the bus still exist.
  testing::PrivateBus bus_;
  QDBusConnection desktop_ = bus_.connect("desktop");
  testing::FakeNotifications notes_{desktop_};
  testing::FakeInhibitor logind_{desktop_};
  ChannelRegistry registry_;
  MethodChannel app_{registry_, channelName("background_activity"), ChannelSide::App};
  std::vector<std::string> events_;
  bool active_ = false;
  int fronts_ = 0;
  std::unique_ptr<BackgroundActivity> activity_;
};

TEST_F(BackgroundActivityTest, UpdatesKeepTheMachineAwakeUntilStop) {
  EXPECT_EQ(call("update", ChannelMap{{"fraction", 0.25}, {"badge", "12"}}), ChannelReply::success("held"));
  EXPECT_TRUE(activity_->working());
  // "held" is answered before the inhibitor has replied, so the lock itself has to be waited for.
  ASSERT_TRUE(spinUntil([&] { return activity_->inhibiting(); }));
  EXPECT_EQ(logind_.what, QStringList{"sleep:idle"});
  EXPECT_EQ(logind_.held(), 1);
  // Further updates keep the one lock.
  EXPECT_EQ(call("update", ChannelMap{{"fraction", "not a number"}}), ChannelReply::success("held"));
  // A second request would add a second entry. The update before this had a fraction of the wrong
  // type and still counted as a sign of life.
  EXPECT_EQ(logind_.what.size(), 1);
  EXPECT_EQ(call("stop"), ChannelReply::success());
  EXPECT_FALSE(activity_->working());
  // The bus reply that carried the descriptor keeps a copy of it until the event loop deletes the reply.
  EXPECT_TRUE(spinUntil([&] { return logind_.held() == 0; }));
  // A later update takes a new lock.
  call("update");
  EXPECT_TRUE(spinUntil([&] { return logind_.held() == 1; }));
  call("stop");
}

TEST_F(BackgroundActivityTest, TheWatchdogLetsGoWhenTheAppFallsSilent) {
  call("update");
  // The lock must be seen held first. Otherwise the zero further down could mean that it was never
  // taken.
  ASSERT_TRUE(spinUntil([&] { return logind_.held() == 1; }));
  // No further update is sent from here on, so the silence runs out by itself.
  ASSERT_TRUE(spinUntil([&] { return !events_.empty(); }));
  EXPECT_EQ(events_, std::vector<std::string>{"stopped \"silent\""});
  EXPECT_EQ(logind_.held(), 0);
  EXPECT_FALSE(activity_->working());
}

TEST_F(BackgroundActivityTest, NotesReplaceTheirKindAndAClickOpensTheirRouteOnce) {
  EXPECT_EQ(finish("Upload finished, 3 files", "/uploads"), ChannelReply::success());
  ASSERT_TRUE(spinUntil([&] { return notes_.shown.size() == 1; }));
  const uint first = notes_.shown[0].id;
  // In the notification protocol 0 means a new note that replaces none.
  EXPECT_EQ(notes_.shown[0].replaces, 0u);
  EXPECT_EQ(notes_.shown[0].summary, "Upload finished, 3 files");
  EXPECT_EQ(notes_.shown[0].actions, (QStringList{"default", "Open"}));
  // The same kind replaces its note; a bucket check has its own.
  ASSERT_TRUE(spinUntil([&] { return activity_->lastNote("long_work_done").has_value(); }));
  // The wait above is needed because the first note's id arrives with the service's reply. Sent
  // sooner, this note would have no id to replace.
  finish("2 uploads failed", "/diagnostics/uploads");
  finish("The bucket check found a problem", "/uploads", "check");
  ASSERT_TRUE(spinUntil([&] { return notes_.shown.size() == 3; }));
  // Three notes shown only proves that the service got them. The activity must also have taken in
  // the replies before a click is tried.
  ASSERT_TRUE(spinUntil([&] {
    return activity_->lastNote("bucket_check").has_value() &&
           activity_->lastNote("long_work_done")->second == "/diagnostics/uploads";
  }));
  EXPECT_EQ(notes_.shown[1].replaces, first);
  EXPECT_EQ(notes_.shown[2].replaces, 0u);

  // The replacement lives on under the first id, so this click opens the second note's
  // "/diagnostics/uploads" and not the "/uploads" the id began with.
  notes_.click(first);
  ASSERT_TRUE(spinUntil([&] { return !events_.empty(); }));
  EXPECT_EQ(events_, std::vector<std::string>{"open null"});
  EXPECT_EQ(fronts_, 1);
  // The event carries no route. The app fetches it with this call, which hands it out once and
  // then answers null.
  EXPECT_EQ(call("takeRoute"), ChannelReply::success("/diagnostics/uploads"));
  EXPECT_EQ(call("takeRoute"), ChannelReply::success());
}

TEST_F(BackgroundActivityTest, OnlyOwnNotesAndAllowedRoutesCount) {
  // A route that is not allowed does not stop the note: it is shown, with "/uploads" in its place.
  finish("Hello", "/settings/../../etc");
  ASSERT_TRUE(spinUntil([&] { return activity_->lastNote("long_work_done").has_value(); }));
  EXPECT_EQ(activity_->lastNote("long_work_done")->second, "/uploads");
  // Another app's note, or another action of this one: nothing happens.
  notes_.click(999);
  notes_.click(notes_.shown[0].id, "snooze");
  // The valid click comes last. When its event arrives the two before it have been delivered, so a
  // single event proves they were ignored.
  notes_.click(notes_.shown[0].id);
  ASSERT_TRUE(spinUntil([&] { return !events_.empty(); }));
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_EQ(call("takeRoute"), ChannelReply::success("/uploads"));
  EXPECT_TRUE(isNotificationRoute("/settings/restore"));
  EXPECT_FALSE(isNotificationRoute("/album/1"));
}

TEST_F(BackgroundActivityTest, NoNoteWhileTheWindowIsActive) {
  active_ = true;
  // The app is told success even though no note is shown, so it need not know about the window.
  EXPECT_EQ(finish("Upload finished, 1 file", "/uploads"), ChannelReply::success());
  EXPECT_FALSE(activity_->lastNote("long_work_done").has_value());
  EXPECT_TRUE(notes_.shown.empty());
  EXPECT_EQ(call("notificationsAllowed"), ChannelReply::success(true));
  EXPECT_EQ(call("elsewhere"), ChannelReply::notImplemented());
}

TEST(BackgroundActivityAlone, WithoutDesktopServicesItStillAnswers) {
  ChannelRegistry registry;
  BackgroundActivity activity(registry, QDBusConnection(QString()), QDBusConnection(QString()), {});
  // "held" speaks of the app's work and not of a lock: it is answered here too, while inhibiting()
  // stays false.
  EXPECT_EQ(callHost(registry, "background_activity", "update"), ChannelReply::success("held"));
  EXPECT_FALSE(activity.inhibiting());
  EXPECT_EQ(callHost(registry, "background_activity", "notificationsAllowed"), ChannelReply::success(false));
  EXPECT_EQ(callHost(registry, "background_activity", "finish", ChannelMap{{"title", "x"}}),
            ChannelReply::success());
  EXPECT_EQ(callHost(registry, "background_activity", "stop"), ChannelReply::success());
}

}  // namespace
}  // namespace ombrel

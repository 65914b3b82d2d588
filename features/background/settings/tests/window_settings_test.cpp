// The window and login settings against a small host on the same channel registry.
#include "features/background/settings/window_settings.h"

#include <gtest/gtest.h>

#include "core/channel/method_channel.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/startup/app_lifecycle.h"
#include "core/startup/tests/fake_lifecycle.h"
#include "core/tests/core_test_support.h"
#include "features/sync/service/sync_service_providers.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::background {
namespace {

using ombrel::testing::spinUntil;

// Runs the settings notifier against a scripted host. The tests set the replies in answers_, load
// a container and compare the notifier's state, the calls the host saw and the log.
class WindowSettingsTest : public ::testing::Test {
 protected:
  WindowSettingsTest() {
    configureLogging();
    // The log buffer outlives a single test, so lines of an earlier one would otherwise show up in
    // menubarLines().
    Log::buffer().clear();
    host_.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      // Recorded before a reply is chosen, so calls the host leaves open or does not implement
      // count too.
      calls_.push_back(call);
      if (silent_) return kept_.push_back(result);
      auto answer = answers_.find(call.method);
      // Erasing an entry from answers_ is thus how a test plays a host without that method.
      if (answer == answers_.end()) return result.notImplemented();
      if (answer->second.isError()) {
        const ChannelError* error = answer->second.error();
        return result.error(error->code, error->message);
      }
      if (answer->second.isNotImplemented()) return result.notImplemented();
      result.success(answer->second.value());
    });
  }

  // A null channels pointer stands for an app without a host. The fake lifecycle and timers let a
  // test bring the app to the front or run out a timeout without real waiting.
  std::unique_ptr<ProviderContainer> make(ChannelRegistry* channels) {
    return std::make_unique<ProviderContainer>(
        std::vector<ProviderOverride>{windowSettingsChannelsProvider.overrideWithValue(channels),
                                      syncLifecycleProvider.overrideWithValue(&lifecycle_),
                                      syncTimersProvider.overrideWithValue(&timers_)});
  }
  // Loads and keeps the settings watched; the value once loaded.
  std::optional<MacWindowSettings> load(ProviderContainer& container) {
    // Held in a member, so the settings stay watched after load() returns; a new load replaces it.
    watching_ = container.listen(
        macWindowSettingsProvider, [](const AsyncValue<MacWindowSettings>&) {}, true);
    // Ends on an error as well as on a value; a first load that fails returns none.
    spinUntil([&] { return !container.notifier(macWindowSettingsProvider).state().isLoading(); });
    return container.notifier(macWindowSettingsProvider).state().value();
  }
  int callsOf(const std::string& method) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const MethodCall& call) { return call.method == method; }));
  }
  // Keeps the messages of one logger in buffer order, so lines from other loggers cannot upset the
  // comparisons.
  static std::vector<std::string> menubarLines() {
    std::vector<std::string> lines;
    for (const auto& entry : Log::buffer().entries())
      if (entry.loggerName == "ombrel.menubar") lines.push_back(entry.message);
    return lines;
  }

  ChannelRegistry registry_;
  // Sits on the same registry that the tests hand to make(), so the notifier's calls arrive at the
  // handler above.
  MethodChannel host_{registry_, channelName("menu_bar"), ChannelSide::Host};
  // A loadable default: keep-running on, login off, hourly run offered but off.
  std::map<std::string, ChannelReply> answers_{
      {"settings", ChannelReply::success(ChannelMap{{"keepRunning", true}, {"openAtLogin", "off"}})},
      {"backgroundUploads", ChannelReply::success("off")},
  };
  std::vector<MethodCall> calls_;
  // A silent host keeps every call and answers none.
  bool silent_ = false;
  // The fixture does not answer a kept result, so the caller's own time limit must end the call.
  std::vector<ChannelResult> kept_;
  testing::FakeUiTimers timers_;
  testing::FakeLifecycle lifecycle_;
  Subscription watching_;
};

TEST(LoginItemWords, MapTheHostsWordsAndTakeAnyOtherAsUnavailable) {
  struct Case {
    std::optional<std::string> word;
    LoginItem item;
  };
  // The match is exact: "ON" and the empty word both fall to unavailable, as does no word.
  for (const auto& c : std::vector<Case>{{"on", LoginItem::on},
                                         {"approval", LoginItem::needsApproval},
                                         {"off", LoginItem::off},
                                         {"unavailable", LoginItem::unavailable},
                                         {"ON", LoginItem::unavailable},
                                         {"", LoginItem::unavailable},
                                         {std::nullopt, LoginItem::unavailable}}) {
    EXPECT_EQ(loginItemFromWord(c.word), c.item) << c.word.value_or("(none)");
  }
}

TEST_F(WindowSettingsTest, ReadsTheHostsReplyWithItsDefaults) {
  struct Case {
    const char* name;
    ChannelValue settings;
    ChannelReply hourly;
    MacWindowSettings expected;
  };
  // The expected values are keep-running, login item, hourly run and tray, in that order. A
  // missing and a null keepRunning both read as true, and the unknown word "later" as unavailable.
  // For the hourly run, "on" gives true, "off" gives false, and "unavailable" or a missing handler
  // gives none.
  const std::vector<Case> cases{
      {"all given",
       ChannelMap{{"keepRunning", false}, {"openAtLogin", "on"}, {"trayShown", false}},
       ChannelReply::success("on"),
       {false, LoginItem::on, true, false}},
      {"keep-running missing",
       ChannelMap{{"openAtLogin", "approval"}},
       ChannelReply::success("off"),
       {true, LoginItem::needsApproval, false}},
      {"keep-running null",
       ChannelMap{{"keepRunning", nullptr}, {"openAtLogin", "later"}},
       ChannelReply::success("unavailable"),
       {true, LoginItem::unavailable, std::nullopt}},
      {"no map",
       ChannelValue(),
       ChannelReply::notImplemented(),
       {true, LoginItem::unavailable, std::nullopt}},
  };
  for (const auto& c : cases) {
    answers_.insert_or_assign("settings", ChannelReply::success(c.settings));
    answers_.insert_or_assign("backgroundUploads", c.hourly);
    // A new container for each case, so no state loaded for the case before is reused.
    auto container = make(&registry_);
    EXPECT_EQ(load(*container), std::optional(c.expected)) << c.name;
    // Closed before its container is destroyed at the end of the pass.
    watching_.close();
  }
}

TEST_F(WindowSettingsTest, WithoutAHostLoadingFails) {
  auto container = make(nullptr);
  EXPECT_EQ(load(*container), std::nullopt);
  EXPECT_TRUE(container->notifier(macWindowSettingsProvider).state().hasError());

  // A host that answers nothing fails the same way.
  answers_.clear();
  // With no entries left the handler reports even "settings" as not implemented, which fails the
  // load. A missing hourly reply alone does not, as the "no map" case of the test above shows.
  auto unserved = make(&registry_);
  watching_.close();
  EXPECT_EQ(load(*unserved), std::nullopt);
  EXPECT_TRUE(unserved->notifier(macWindowSettingsProvider).state().hasError());
}

TEST_F(WindowSettingsTest, AHostThatNeverAnswersCostsEachCallFifteenSeconds) {
  silent_ = true;
  auto container = make(&registry_);
  auto& settings = container->notifier(macWindowSettingsProvider);
  watching_ = container->listen(
      macWindowSettingsProvider, [](const AsyncValue<MacWindowSettings>&) {}, true);
  // The clock may move only once the host holds the call. One kept call also shows that the
  // settings request is the only one open at this point.
  ASSERT_TRUE(spinUntil([&] { return kept_.size() == 1; }));
  // 14 seconds leave the load running; one more makes 15, which ends it with an error.
  timers_.advance(std::chrono::seconds(14));
  // Lets queued work run, so a load that had ended too early would be seen.
  QCoreApplication::processEvents();
  EXPECT_TRUE(settings.state().isLoading());
  timers_.advance(std::chrono::seconds(1));
  EXPECT_TRUE(spinUntil([&] { return settings.state().hasError(); }));

  bool changed = false;
  auto change = settings.setKeepRunning(false);
  // Not awaited, since the change cannot finish until the fake clock moves.
  change.then([&] { changed = true; });
  ASSERT_TRUE(spinUntil([&] { return kept_.size() == 2; }));
  EXPECT_FALSE(changed);
  timers_.advance(std::chrono::seconds(15));
  EXPECT_TRUE(spinUntil([&] { return changed; }));
  // The timed-out load leaves no line under this logger; only the change does.
  EXPECT_EQ(menubarLines(), std::vector<std::string>{"keeping the app running failed: Timeout"});
}

TEST_F(WindowSettingsTest, KeepRunningChangesOnlyWhatTheHostStored) {
  auto container = make(&registry_);
  ASSERT_TRUE(load(*container));
  auto& settings = container->notifier(macWindowSettingsProvider);

  // The host's reply, not the requested value, is what the state takes over.
  answers_.insert_or_assign("setKeepRunning", ChannelReply::success(false));
  testing::await(settings.setKeepRunning(false));
  EXPECT_FALSE(settings.state().value()->keepRunning);
  EXPECT_EQ(calls_.back().arguments, ChannelValue(ChannelMap{{"on", false}}));

  answers_.insert_or_assign("setKeepRunning", ChannelReply::error("refused", "13"));
  testing::await(settings.setKeepRunning(true));
  // After the refusal the state keeps the false of the first change, and the log names the error's
  // type rather than its code.
  EXPECT_FALSE(settings.state().value()->keepRunning);
  EXPECT_EQ(menubarLines(), std::vector<std::string>{"keeping the app running failed: ChannelError"});
}

TEST_F(WindowSettingsTest, OpenAtLoginTakesTheHostsItemAndRereadsAfterARefusal) {
  auto container = make(&registry_);
  ASSERT_TRUE(load(*container));
  auto& settings = container->notifier(macWindowSettingsProvider);

  answers_.insert_or_assign("setOpenAtLogin", ChannelReply::success("approval"));
  EXPECT_EQ(testing::await(settings.setOpenAtLogin(true)), std::optional(LoginItem::needsApproval));
  EXPECT_EQ(settings.state().value()->openAtLogin, LoginItem::needsApproval);
  EXPECT_TRUE(settings.state().value()->keepRunning);

  // Refused: logged with its code and message, and the settings are read again.
  const int reads = callsOf("settings");
  answers_.insert_or_assign("setOpenAtLogin", ChannelReply::error("refused", "2"));
  EXPECT_EQ(testing::await(settings.setOpenAtLogin(false)), std::nullopt);
  EXPECT_EQ(menubarLines(), std::vector<std::string>{"login item refused: refused 2"});
  EXPECT_TRUE(spinUntil([&] { return callsOf("settings") == reads + 1; }));

  // No handler on the host: none, and nothing logged.
  answers_.erase("setOpenAtLogin");
  EXPECT_EQ(testing::await(settings.setOpenAtLogin(true)), std::nullopt);
  // Still the one line of the refusal above.
  EXPECT_EQ(menubarLines().size(), 1u);
}

TEST_F(WindowSettingsTest, ComingBackToTheFrontReadsTheSettingsAgain) {
  auto container = make(&registry_);
  ASSERT_TRUE(load(*container));
  EXPECT_EQ(callsOf("settings"), 1);

  answers_.insert_or_assign("settings",
                            ChannelReply::success(ChannelMap{{"keepRunning", true}, {"openAtLogin", "on"}}));
  // The host's answer has changed by now, but the app learns of it only by asking again. The final
  // count of 2 is one read from load() and one from the return to the front, so going inactive
  // adds none.
  lifecycle_.set(AppLifecycleState::inactive);
  lifecycle_.set(AppLifecycleState::resumed);
  auto& settings = container->notifier(macWindowSettingsProvider);
  EXPECT_TRUE(spinUntil(
      [&] { return settings.state().value() && settings.state().value()->openAtLogin == LoginItem::on; }));
  EXPECT_EQ(callsOf("settings"), 2);
}

TEST_F(WindowSettingsTest, TheHourlyRunFollowsTheHostsAnswer) {
  auto container = make(&registry_);
  ASSERT_TRUE(load(*container));
  auto& settings = container->notifier(macWindowSettingsProvider);

  answers_.insert_or_assign("setBackgroundUploads", ChannelReply::success("on"));
  // The reply word "on" becomes true both in the result and in the state.
  EXPECT_EQ(testing::await(settings.setHourlyRun(true)), std::optional(true));
  EXPECT_EQ(settings.state().value()->hourlyRun, std::optional(true));
  // The host words the unit after the home: without one, as on S3; on WebDAV, the folder.
  EXPECT_EQ(calls_.back().arguments, ChannelValue(ChannelMap{{"on", true}, {"place", "bucket"}}));
  container->notifier(homeStoreProvider).set(HomeStore(StoreKind::webdav, Json::object(), "Home"));
  EXPECT_EQ(testing::await(settings.setHourlyRun(true)), std::optional(true));
  EXPECT_EQ(calls_.back().arguments, ChannelValue(ChannelMap{{"on", true}, {"place", "folder"}}));

  answers_.insert_or_assign("setBackgroundUploads", ChannelReply::error("refused", "no room"));
  // A failed switch returns none, yet the state keeps true, the last value the host confirmed.
  EXPECT_EQ(testing::await(settings.setHourlyRun(false)), std::nullopt);
  EXPECT_EQ(settings.state().value()->hourlyRun, std::optional(true));
  EXPECT_EQ(menubarLines(), std::vector<std::string>{"the hourly run was not switched: ChannelError"});
}

}  // namespace
}  // namespace ombrel::background

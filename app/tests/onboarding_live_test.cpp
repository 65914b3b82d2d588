// The onboarding screens in the running app: a real session, the root's wiring, the router's redirects
// and the window with its pages, driven by keys and clicks.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <functional>

#include "app/root/ombrel_root.h"
#include "app/wiring/feature_wiring.h"
#include "core/channel/channel_registry.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/back_steps.h"
#include "core/ui/tests/ui_harness.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/webdav/webdav_config.h"
#include "features/library/cleanup/cleanup_providers.h"
#include "features/onboarding/flow/onboarding_draft.h"
#include "features/onboarding/screens/onboarding_wiring.h"
#include "features/sync/service/app_sync_service.h"
#include "features/sync/service/sync_service_providers.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

using namespace ::ombrel::testing;
using Kind = SessionStateKind;

class OnboardingLive : public ::testing::Test {
 protected:
  ~OnboardingLive() override { OmbrelRoot::instance().uninstall(); }
  // A sync round still running when its device goes ends later, against a closed library, and logs so
  // into whatever test runs then: each device's rounds end with it.
  void TearDown() override { settleSync(device_); }
  static void settleSync(Device& device) {
    if (device.container().exists(syncServiceProvider))
      await(device.container().read(syncServiceProvider)->settle());
  }

  // Starts the app on this device: the root's and onboarding's wiring, then the window.
  void start() { startOn(device_); }
  void startOn(Device& device) {
    device.extraOverrides = rootOverrides(&channels_);
    device.restart();
    OmbrelRoot::instance().install(device.container());
    wireOnboardingScreens(device.container(), &channels_);
    window_ = ui_.load(QStringLiteral("AppRootView { anchors.fill: parent }"), 900, 760);
    ASSERT_NE(window_, nullptr);
  }
  std::string location() { return AppRoot::instance().router()->currentLocation(); }
  bool arrivesAt(const std::string& place) {
    return spinUntil([&] {
      ui_.settle(1);
      return location() == place;
    });
  }
  QQuickItem* shown(const char* name) { return findShownItem(window_, QString::fromLatin1(name)); }
  bool click(const char* name) { return clickItem(ui_, window_, QString::fromLatin1(name)); }
  void type(const QString& text) {
    for (QChar c : text)
      QTest::keyClick(window_, c.toLatin1());
    ui_.settle();
  }
  void key(Qt::Key key) {
    QTest::keyClick(window_, key);
    ui_.settle();
  }
  bool focusOn(const char* name) {
    return spinUntil([&] {
      ui_.settle(1);
      auto* item = shown(name);
      return item && item->hasActiveFocus();
    });
  }

  // Scrolls the page's column until the named item is in view, as a person would before clicking it.
  bool reveal(const char* name) {
    auto* item = shown(name);
    if (!item) return false;
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      if (!up->inherits("QQuickFlickable")) continue;
      auto* content = up->property("contentItem").value<QQuickItem*>();
      const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
      const qreal most = up->property("contentHeight").toReal() - up->height();
      up->setProperty("contentY", std::clamp(top - 40, 0.0, std::max(0.0, most)));
      ui_.settle();
      return true;
    }
    return true;
  }
  // Any text, also characters the single-key clicks do not know.
  void typeText(const std::string& text) {
    for (QChar c : QString::fromStdString(text)) {
      QTest::sendKeyEvent(QTest::Press, window_, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, window_, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    ui_.settle();
  }

  // The home goes into the draft as the storage screens put it there; `pick`, when given, picks the
  // storage through the screens instead and ends on the passphrase.
  std::string createFromTheFirstScreen(const HomeStore& home, std::function<void()> pick = nullptr);
  // Another device joins from its own first screen with the recovery phrase, pasted with capitals and
  // line breaks.
  void joinOn(Device& device, const HomeStore& home, const std::string& phrase) {
    startOn(device);
    ASSERT_TRUE(arrivesAt("/onboarding"));
    ASSERT_TRUE(click("joinButton"));
    ASSERT_TRUE(arrivesAt("/onboarding/storage"));
    device.container().notifier(onboardingDraftProvider).setStore(home, std::nullopt);
    AppRoot::instance().shell()->push(QStringLiteral("/onboarding/join"));
    ASSERT_TRUE(arrivesAt("/onboarding/join"));
    ASSERT_TRUE(click("toggleButton"));
    ASSERT_TRUE(focusOn("phraseInput"));
    QString pasted = QString::fromStdString(phrase).toUpper();
    pasted.replace(pasted.indexOf(' '), 1, QStringLiteral("\n  "));
    for (QChar c : pasted)
      c == '\n' ? QTest::keyClick(window_, Qt::Key_Return) : QTest::keyClick(window_, c.toLatin1());
    ui_.settle();
    ASSERT_TRUE(click("mainButton"));
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      return location() == "/";
    }));
    EXPECT_EQ(kindOf(device.state()), Kind::Unlocked);
  }

  ChannelRegistry channels_;
  Device device_;
  UiHarness ui_;
  QQuickWindow* window_ = nullptr;
};

// Welcome, passphrase, recovery phrase and into the library; gives the phrase shown.
std::string OnboardingLive::createFromTheFirstScreen(const HomeStore& home, std::function<void()> pick) {
  std::string shownPhrase;
  [&] {
    start();
    ASSERT_TRUE(arrivesAt("/onboarding"));
    ASSERT_TRUE(click("createButton"));
    ASSERT_TRUE(arrivesAt("/onboarding/storage"));
    if (pick) {
      pick();
    } else {
      device_.container().notifier(onboardingDraftProvider).setStore(home, std::nullopt);
      AppRoot::instance().shell()->push(QStringLiteral("/onboarding/passphrase"));
    }
    ASSERT_TRUE(arrivesAt("/onboarding/passphrase"));
    ASSERT_TRUE(focusOn("passphraseInput"));
    type(kPassphrase);
    key(Qt::Key_Return);
    type(kPassphrase);
    key(Qt::Key_Return);

    // Unlocked now, yet the flow stays on the recovery phrase until it is confirmed.
    ASSERT_TRUE(arrivesAt("/onboarding/recovery"));
    EXPECT_EQ(device_.kind(), Kind::Unlocked);
    ASSERT_TRUE(click("copyButton"));  // no host here: nothing is copied, and the toast says so
    ASSERT_TRUE(click("wroteItDownButton"));
    // Back never leaves the phrase: from the check to the words, and there it stays.
    ASSERT_TRUE(focusOn("checkWord0"));
    for (int i = 0; i < 3; ++i)
      key(Qt::Key_Tab);
    ASSERT_TRUE(focusOn("confirmButton"));
    // The app's back request (Escape and the back keys come to it through the shell).
    ASSERT_TRUE(BackSteps::instance().anyActive());
    EXPECT_TRUE(BackSteps::instance().runActive());
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      return shown("wroteItDownButton") != nullptr;
    }));
    EXPECT_TRUE(BackSteps::instance().runActive());
    ui_.settle();
    EXPECT_EQ(location(), "/onboarding/recovery");
    EXPECT_TRUE(shown("wroteItDownButton"));
    ASSERT_TRUE(click("wroteItDownButton"));
    QObject* recovery = shown("recoveryScreen")->property("ctl").value<QObject*>();
    ASSERT_TRUE(recovery);
    const QStringList words = recovery->property("words").toStringList();
    shownPhrase = words.join(' ').toStdString();
    const QVariantList positions = recovery->property("positions").toList();
    ASSERT_EQ(positions.size(), 3);
    ASSERT_TRUE(focusOn("checkWord0"));
    for (const QVariant& position : positions) {
      type(words[position.toInt()]);
      key(Qt::Key_Return);
    }
    ASSERT_TRUE(arrivesAt("/"));
    EXPECT_FALSE(device_.container().read(onboardingDraftProvider).mode);
  }();
  return shownPhrase;
}

TEST_F(OnboardingLive, CreatesALibraryFromTheFirstScreen) {
  createFromTheFirstScreen(memoryHome());
}

TEST_F(OnboardingLive, CreatesAndJoinsOnTheS3StandIn) {
  S3StandIn server;
  const auto& o = server.options();
  const HomeStore home = HomeStore::fromS3Config(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey));
  const std::string phrase = createFromTheFirstScreen(home);
  ASSERT_FALSE(phrase.empty());
  OmbrelRoot::instance().uninstall();
  Device second;
  joinOn(second, home, phrase);
  settleSync(second);
}

TEST_F(OnboardingLive, CreatesOnTheS3StandInFromTheScreensAloneAndJoinsThere) {
  S3StandIn server;
  const auto& o = server.options();
  const std::string phrase = createFromTheFirstScreen(HomeStore(StoreKind::s3, Json::object(), ""), [&] {
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      return shown("storagePickerScreen") != nullptr;
    })) << location();
    ASSERT_TRUE(reveal("option_s3"));
    ASSERT_TRUE(click("option_s3"));
    ASSERT_TRUE(arrivesAt("/onboarding/storage/s3"));
    ASSERT_TRUE(click("endpointInput"));
    typeText(server.endpoint());
    ASSERT_TRUE(click("regionInput"));
    for (int i = 0; i < 4; ++i)
      key(Qt::Key_Backspace);  // "auto"
    typeText(o.region);
    ASSERT_TRUE(click("bucketInput"));
    typeText(o.bucket);
    ASSERT_TRUE(reveal("accessKeyInput"));
    ASSERT_TRUE(click("accessKeyInput"));
    typeText(o.accessKey);
    ASSERT_TRUE(reveal("secretKeyInput"));
    ASSERT_TRUE(click("secretKeyInput"));
    typeText(o.secretKey);
    ASSERT_TRUE(reveal("continueButton"));
    ASSERT_TRUE(click("continueButton"));
  });
  ASSERT_FALSE(phrase.empty());
  auto home = device_.container().read(homeStoreProvider);
  ASSERT_TRUE(home);
  ASSERT_EQ(home->kind(), StoreKind::s3);
  const HomeStore made = *home;
  OmbrelRoot::instance().uninstall();
  Device second;
  joinOn(second, made, phrase);
  settleSync(second);
}

TEST_F(OnboardingLive, CreatesAndJoinsOnApacheWebDav) {
  if (!ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ApacheWebDav apache;
  storage::WebDavConfig config(apache.rootUrl(), apache.user(), apache.password());
  const HomeStore home(StoreKind::webdav, config.toJson(), "Apache");
  const std::string phrase = createFromTheFirstScreen(home);
  ASSERT_FALSE(phrase.empty());
  OmbrelRoot::instance().uninstall();
  Device second;
  joinOn(second, home, phrase);
  settleSync(second);
}

TEST_F(OnboardingLive, CreatesOnApacheWebDavFromTheScreensAlone) {
  if (!ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ApacheWebDav apache;
  const std::string phrase = createFromTheFirstScreen(HomeStore(StoreKind::webdav, Json::object(), ""), [&] {
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      return shown("storagePickerScreen") != nullptr;
    })) << location();
    ASSERT_TRUE(reveal("option_webdav"));
    ASSERT_TRUE(click("option_webdav"));
    ASSERT_TRUE(arrivesAt("/onboarding/storage/webdav"));
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      return shown("service_other-webdav") != nullptr;
    }));
    ASSERT_TRUE(reveal("service_other-webdav"));
    ASSERT_TRUE(click("service_other-webdav"));
    ASSERT_TRUE(arrivesAt("/onboarding/storage/webdav/other-webdav"));
    ASSERT_TRUE(click("addressInput"));
    typeText(apache.rootUrl() + "library");
    ASSERT_TRUE(click("userInput"));
    typeText(apache.user());
    ASSERT_TRUE(click("passwordInput"));
    typeText(apache.password());
    ASSERT_TRUE(click("continueButton"));
  });
  ASSERT_FALSE(phrase.empty());
  auto home = device_.container().read(homeStoreProvider);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->kind(), StoreKind::webdav);
  EXPECT_EQ(storage::WebDavConfig::fromJson(home->config()).baseUrlText(), apache.rootUrl() + "library/");
}

// Every feature wired on a device with no library yet, as at a first start: none reads from a library that
// is not there, so nothing warns (the count of originals removed here waited for one).
TEST_F(OnboardingLive, AFirstStartWithEveryFeatureWiredWarnsOfNothing) {
  Log::buffer().clear();
  device_.extraOverrides = rootOverrides(&channels_);
  device_.restart();
  OmbrelRoot::instance().install(device_.container());
  FeatureWiring features(device_.container(), &channels_);
  window_ = ui_.load(QStringLiteral("AppRootView { anchors.fill: parent }"), 900, 760);
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(arrivesAt("/onboarding"));
  // A change of the originals here, which the folder watch may tell at any time, before any library exists.
  device_.container().read(originalsHereChangedProvider)->bump();
  // Past the pause after which such a change is counted.
  QTest::qWait(1000);
  for (const auto& entry : Log::buffer().entries())
    EXPECT_LT(entry.level.value, Level::warning.value) << entry.format();
}

TEST_F(OnboardingLive, ALockedStartOpensOnTheUnlockScreen) {
  device_.start();
  await(device_.session().create(memoryHome(), kPassphrase));
  await(device_.session().lock(false));
  start();
  ASSERT_TRUE(arrivesAt("/unlock"));
  ASSERT_TRUE(focusOn("passphraseInput"));
  type("wrong passphrase");
  key(Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return shown("errorText") != nullptr;
  }));
  EXPECT_EQ(shown("errorText")->property("text").toString(), "Wrong passphrase.");
  QQuickItem* field = shown("passphraseInput");
  field->setProperty("text", QString());
  type(kPassphrase);
  key(Qt::Key_Return);
  ASSERT_TRUE(arrivesAt("/"));
  EXPECT_EQ(device_.kind(), Kind::Unlocked);
}

}  // namespace
}  // namespace ombrel

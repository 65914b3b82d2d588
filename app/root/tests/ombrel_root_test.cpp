#include <gtest/gtest.h>

#include <QQuickItem>
#include <condition_variable>
#include <mutex>

#include "app/root/ombrel_root.h"
#include "core/app_lock/app_lock.h"
#include "core/app_lock/tests/app_lock_rig.h"
#include "core/channel/channel_registry.h"
#include "core/log/log.h"
#include "core/session/tests/session_fixture.h"
#include "core/settings/app_settings.h"
#include "core/shell/app_root.h"
#include "core/ui/tests/ui_harness.h"
#include "core/undo/undo_stack.h"
#include "features/library/providers/pack_providers.h"
#include "features/library/providers/thumb_providers.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::await;
using testing::Device;
using testing::kPassphrase;
using testing::spinUntil;

// The memory keychain, whose reads wait while held: the test decides when the stored key has been read.
class HeldKeychain final : public Keychain {
 public:
  explicit HeldKeychain(std::shared_ptr<MemoryKeychain> inner) : inner_(std::move(inner)) {}
  std::optional<std::string> read(const std::string& key) override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_; });
    const bool empty = answersEmpty_;
    lock.unlock();
    if (empty) return std::nullopt;
    return inner_->read(key);
  }
  void write(const std::string& key, const std::string& value) override {
    if (std::lock_guard lock(mutex_); answersEmpty_ && forgetsWrites_) return;
    inner_->write(key, value);
  }
  void remove(const std::string& key) override { inner_->remove(key); }
  std::vector<std::string> keysWithPrefix(const std::string& prefix) override {
    return inner_->keysWithPrefix(prefix);
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    released_.notify_all();
  }
  // Reads give nothing, as from a keyring that lost its collection or keeps its entries out of reach;
  // writes are kept only when `keptWrites`.
  void answerEmpty(bool empty, bool keptWrites = true) {
    std::lock_guard lock(mutex_);
    answersEmpty_ = empty;
    forgetsWrites_ = !keptWrites;
  }

 private:
  std::shared_ptr<MemoryKeychain> inner_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  bool answersEmpty_ = false;
  bool forgetsWrites_ = false;
};

// One device with a library, restarted as the app starts: the root's wiring over its session, a
// lifecycle the test moves, and the window's root view.
class OmbrelRootTest : public ::testing::Test {
 protected:
  OmbrelRootTest() { await(device_.session().create(testing::memoryHome(), kPassphrase)); }
  ~OmbrelRootTest() override {
    OmbrelRoot::instance().uninstall();
    UndoStack::instance().clear();
  }

  // The lock on, engaging as soon as the app is out of view.
  void setAppLock() {
    auto& settings = device_.container().notifier(appSettingsProvider);
    await(settings.setAppLockEnabled(true));
    await(settings.setAppLockTimeout(0));
  }

  // Restarts the app and opens the window on it.
  void start() {
    device_.extraOverrides = rootOverrides(&channels_, &lifecycle_);
    held_->hold(true);
    device_.restart();
    lifecycle_.set(AppLifecycleState::resumed);
    OmbrelRoot::instance().install(device_.container());
    firstLocation_ = location();
    held_->hold(false);
    window_ = ui_.load(QStringLiteral("AppRootView { anchors.fill: parent }"), 1000, 700);
    ASSERT_NE(window_, nullptr);
  }

  // With the lock on, the stored key does not open the library at start: the unlock page shows.
  void startBehindTheLockAndUnlock() {
    setAppLock();
    start();
    ASSERT_TRUE(arrivesAt("/unlock"));
    await(device_.session().unlock(std::nullopt, kPassphrase));
    ASSERT_TRUE(arrivesAt("/"));
  }

  std::string location() { return AppRoot::instance().router()->currentLocation(); }
  bool arrivesAt(const std::string& place) {
    return spinUntil([&] { return location() == place; });
  }
  // The cover over the pages, and the window's overlay (dialogs, sheets, toasts) hidden with them.
  bool coverShown() {
    auto* layer = qobject_cast<QQuickItem*>(ui_.find(QStringLiteral("appLockLayer")));
    EXPECT_NE(layer, nullptr);
    return layer && layer->isVisible() && layer->opacity() > 0.99 && overlayHidden();
  }
  bool overlayHidden() {
    auto* root = ui_.find(QStringLiteral("appRootView"));
    auto* overlay = root ? root->property("windowOverlay").value<QQuickItem*>() : nullptr;
    EXPECT_NE(overlay, nullptr);
    return overlay && overlay->opacity() == 0 && !overlay->isEnabled();
  }
  void pushUndo() {
    auto entry = std::make_shared<UndoEntry>();
    entry->label = "Move";
    UndoStack::instance().push(entry);
  }

  // Outlives the device's container, whose app lock follows it.
  testing::FakeLifecycle lifecycle_;
  ChannelRegistry channels_;
  std::shared_ptr<MemoryKeychain> keychain_ = std::make_shared<MemoryKeychain>();
  std::shared_ptr<HeldKeychain> held_ = std::make_shared<HeldKeychain>(keychain_);
  Device device_{held_};
  testing::UiHarness ui_;
  QQuickWindow* window_ = nullptr;
  std::string firstLocation_;
};

TEST_F(OmbrelRootTest, StartsOnTheSplashAndFollowsTheSessionToTheLibraryAndTheUnlockPage) {
  start();
  // The stored key is read off the event loop: until it is, the splash shows.
  EXPECT_EQ(firstLocation_, "/splash");
  EXPECT_NE(ui_.find(QStringLiteral("rootNavigator")), nullptr);
  ASSERT_TRUE(arrivesAt("/"));
  EXPECT_FALSE(OmbrelRoot::instance().covered());

  pushUndo();
  await(device_.session().lock());
  ASSERT_TRUE(arrivesAt("/unlock"));
  EXPECT_FALSE(UndoStack::instance().canUndo());

  await(device_.session().unlock(std::nullopt, kPassphrase));
  EXPECT_TRUE(arrivesAt("/"));
}

TEST_F(OmbrelRootTest, TheGridsReadTheOpenLibrary) {
  start();
  ASSERT_TRUE(arrivesAt("/"));
  auto repository = device_.container().read(timelineRepositoryProvider);
  std::optional<size_t> files;
  std::string failure;
  auto handle = repository->watchTimeline({[&](const EntryList& entries) { files = entries->size(); },
                                           [&](std::exception_ptr error) {
                                             try {
                                               std::rethrow_exception(error);
                                             } catch (const std::exception& e) {
                                               failure = e.what();
                                             }
                                           }});
  ASSERT_TRUE(spinUntil([&] { return files.has_value() || !failure.empty(); }));
  EXPECT_EQ(failure, "");
  EXPECT_EQ(files, 0u);
}

TEST_F(OmbrelRootTest, ThumbnailsAndThePackJobFollowTheLockAndSignOut) {
  start();
  ASSERT_TRUE(arrivesAt("/"));
  // The pack job runs while the library is open, and stops when it locks.
  auto packs = device_.container().read(thumbPackJobProvider);
  ASSERT_NE(packs, nullptr);
  auto cache = device_.container().read(thumbCacheProvider);
  cache->put("f", ThumbKind::small, Bytes{1, 2, 3});
  cache->settle();
  const auto file = cache->fileFor("f", ThumbKind::small);
  ASSERT_TRUE(std::filesystem::exists(file));

  await(device_.session().lock());
  ASSERT_TRUE(arrivesAt("/unlock"));
  EXPECT_EQ(cache->memoryHit("f", ThumbKind::small), nullptr);
  EXPECT_TRUE(std::filesystem::exists(file)) << "the disk copy stays for the next unlock";
  EXPECT_EQ(device_.container().read(thumbPackJobProvider), nullptr);
  EXPECT_TRUE(spinUntil([&] { return packs->finished(); }));

  await(device_.session().unlock(std::nullopt, kPassphrase));
  ASSERT_TRUE(arrivesAt("/"));
  ASSERT_NE(cache->read("f", ThumbKind::small), nullptr);
  await(device_.session().signOut(true));
  EXPECT_TRUE(spinUntil([&] {
    return !cache->memoryHit("f", ThumbKind::small) && !std::filesystem::exists(file) &&
           !cache->holds("f", ThumbKind::small);
  }));
}

// A first start has no library and so no store: the pack job starts once a library is created, without
// a restart. Followed as the root follows it, never read (a read would build it afresh).
TEST(OmbrelRootFirstStart, ThePackJobStartsOnceTheLibrarysStoreExists) {
  configureLogging();
  Log::buffer().clear();
  testing::FakeLifecycle lifecycle;
  ChannelRegistry channels;
  Device device;
  device.extraOverrides = rootOverrides(&channels, &lifecycle);
  device.restart();
  lifecycle.set(AppLifecycleState::resumed);
  OmbrelRoot::instance().install(device.container());
  std::shared_ptr<PackJobThread> job;
  auto following = device.container().listen(
      thumbPackJobProvider, [&job](const std::shared_ptr<PackJobThread>& now) { job = now; }, true);
  EXPECT_EQ(kindOf(device.start()), SessionStateKind::NeedsSetup);
  EXPECT_EQ(job, nullptr);

  await(device.session().create(testing::memoryHome(), kPassphrase));
  EXPECT_TRUE(spinUntil([&] { return job != nullptr; }));
  // Waiting for a store that is not there yet is no failure, and is not logged as one.
  EXPECT_EQ(Log::buffer().text().find("pack job not started"), std::string::npos) << Log::buffer().text();
  following.close();
  OmbrelRoot::instance().uninstall();
  if (job) {
    job->stop();
    EXPECT_TRUE(spinUntil([&] { return job->finished(); }));
  }
}

TEST_F(OmbrelRootTest, BehindTheAppLockStartsLockedAndCoversTheWindowWhenItLocksAgain) {
  startBehindTheLockAndUnlock();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(coverShown());

  // Out of view with a time-out of none: the cover comes at once and the session locks behind it,
  // keeping the stored key.
  pushUndo();
  lifecycle_.set(AppLifecycleState::hidden);
  EXPECT_TRUE(OmbrelRoot::instance().covered());
  ui_.settle();
  EXPECT_TRUE(coverShown());
  ASSERT_TRUE(arrivesAt("/unlock"));
  EXPECT_EQ(device_.kind(), SessionStateKind::Locked);
  EXPECT_FALSE(UndoStack::instance().canUndo());
  EXPECT_EQ(device_.masterKeyEntries().size(), 1u);

  // Back in front, the cover goes once the unlock page is beneath it.
  lifecycle_.set(AppLifecycleState::resumed);
  EXPECT_TRUE(spinUntil([&] { return !OmbrelRoot::instance().covered(); }));
  EXPECT_FALSE(overlayHidden());
}

TEST_F(OmbrelRootTest, LockingByHandGoesThroughTheAppLock) {
  startBehindTheLockAndUnlock();
  if (HasFatalFailure()) return;

  std::shared_ptr<ShellSession> session = device_.container().read(shellSessionProvider);
  EXPECT_TRUE(session->appLockEnabled());
  EXPECT_TRUE(lockByHand(*session));
  ASSERT_TRUE(arrivesAt("/unlock"));
  EXPECT_TRUE(device_.container().notifier(appLockProvider).takeLockedInFront());
}

TEST_F(OmbrelRootTest, TheHostsScreenLockLocksTheLibrary) {
  startBehindTheLockAndUnlock();
  if (HasFatalFailure()) return;
  bool answered = false;
  channels_.send(ChannelSide::App, channelName("screen_lock"), MethodCall{"locked", "screen_locked"},
                 [&](const ChannelReply&) { answered = true; });
  ASSERT_TRUE(spinUntil([&] { return answered; }));
  ASSERT_TRUE(arrivesAt("/unlock"));
  EXPECT_EQ(device_.masterKeyEntries().size(), 1u);
}

TEST_F(OmbrelRootTest, AFailedStartUpShowsOnTheSplashAndTryAgainRunsItAgain) {
  keychain_->setUnavailable(true);
  start();
  SplashModel& splash = *AppRoot::instance().splash();
  ASSERT_TRUE(spinUntil([&] { return splash.failed(); }));
  EXPECT_EQ(location(), "/splash");
  // The reason, in the words errors are shown with everywhere.
  EXPECT_EQ(
      splash.errorText().toStdString(),
      "The keyring that keeps this device's keys did not answer. Check that a keyring service such as GNOME "
      "Keyring or KWallet is running, then try again.");

  keychain_->setUnavailable(false);
  splash.tryAgain();
  std::shared_ptr<ShellSession> session = device_.container().read(shellSessionProvider);
  // The start-up runs again at once, marked as a retry while it runs; its awaits may all find their work
  // done already, and then it has finished before "Try again" returns.
  EXPECT_FALSE(splash.failed());
  EXPECT_FALSE(session->hasError());
  EXPECT_TRUE(session->loading() || session->session().has_value());
  EXPECT_EQ(session->retrying(), session->loading());
  ASSERT_TRUE(arrivesAt("/"));
  EXPECT_FALSE(session->retrying());
}

TEST_F(OmbrelRootTest, ALockedKeyringShowsOnTheSplash) {
  keychain_->setLocked(true);
  start();
  SplashModel& splash = *AppRoot::instance().splash();
  ASSERT_TRUE(spinUntil([&] { return splash.failed(); }));
  EXPECT_EQ(splash.errorText().toStdString(),
            "The keyring that keeps this device's keys is locked. Unlock it, then try again.");
}

// A keyring that answers "no entry" while the library's files are here is locked or missing, not empty: the
// app stays on the splash with its keyring face and never reaches the welcome screen, where a second
// library could be made; once the keyring is back, "Unlock" opens the library.
TEST_F(OmbrelRootTest, AnEmptyAnswerOfALockedOrMissingKeyringNeverLeadsToTheWelcome) {
  struct Case {
    const char* name;
    bool locked;
    const char* trouble;
  };
  for (const Case c : {Case{"locked", true, "locked"}, Case{"keeps nothing", false, "missing"}}) {
    SCOPED_TRACE(c.name);
    held_->answerEmpty(true, false);
    keychain_->setLocked(c.locked);
    start();
    if (HasFatalFailure()) return;
    SplashModel& splash = *AppRoot::instance().splash();
    ASSERT_TRUE(spinUntil([&] { return splash.failed(); }));
    EXPECT_EQ(splash.keyringTrouble().toStdString(), c.trouble);
    EXPECT_EQ(location(), "/splash");
    EXPECT_EQ(ui_.find(QStringLiteral("welcomeScreen")), nullptr);
    QObject* forget = ui_.find(QStringLiteral("forgetDevice"));
    EXPECT_TRUE(!forget || !forget->property("visible").toBool());

    held_->answerEmpty(false);
    keychain_->setLocked(false);
    splash.unlockKeyring();
    ASSERT_TRUE(arrivesAt("/"));
    EXPECT_EQ(splash.keyringTrouble(), QString());
    OmbrelRoot::instance().uninstall();
  }
}

// The splash's forget asks before the local index and what it never sent go: the index of a library that
// did not open cannot be counted, so it asks, and only the second yes deletes.
TEST_F(OmbrelRootTest, ForgettingTheDeviceFromTheSplashSignsOut) {
  keychain_->setUnavailable(true);
  start();
  SplashModel& splash = *AppRoot::instance().splash();
  ASSERT_TRUE(spinUntil([&] { return splash.failed(); }));

  keychain_->setUnavailable(false);
  QString asked;
  QObject::connect(&splash, &SplashModel::discardAsked,
                   [&asked](const QString&, const QString& text) { asked = text; });
  splash.forgetDevice();
  ASSERT_TRUE(spinUntil([&] { return !asked.isEmpty(); }));
  EXPECT_TRUE(asked.contains("cannot be counted"));
  EXPECT_EQ(location(), "/splash");
  EXPECT_TRUE(splash.failed());
  EXPECT_EQ(device_.masterKeyEntries().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(device_.support() / "ombrel.enc.sqlite"));

  testing::SessionLog log;
  splash.forgetDiscarding();
  ASSERT_TRUE(spinUntil([&] { return device_.session().currentState() != nullptr; }));
  EXPECT_EQ(device_.kind(), SessionStateKind::NeedsSetup);
  // The state comes first, the keychain and the files are cleared after it.
  ASSERT_TRUE(spinUntil([&] { return log.has("signed out"); }));
  EXPECT_TRUE(device_.masterKeyEntries().empty());
  EXPECT_FALSE(device_.localCopy());
  EXPECT_FALSE(std::filesystem::exists(device_.support() / "ombrel.enc.sqlite"));
  EXPECT_NE(location(), "/splash");
}

}  // namespace
}  // namespace ombrel

/*
 * Drives the settings model without a window: a view goes in through setView, and what the rows do
 * comes out as calls on a recording SettingsActions or as Qt signals. Risky rows take two steps,
 * first a signal that asks to confirm or for the passphrase, then the test's answer under the same
 * action name. Only that answer leads to a call. The recorder replies inside the call itself, so
 * results can be checked at once without an event loop.
 */
#include "features/settings/screens/settings_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/log/log.h"
#include "core_crypto/src/crypto_failure.h"

namespace ombrel::settings::settings_model_test {

// Records the rows' calls; the passphrase opens the library only when it is "right".
class RowActions final : public SettingsActions {
 public:
  void setCacheLimit(int64_t bytes) override { calls.push_back("cache " + std::to_string(bytes)); }
  void setXmpSidecars(bool on) override { calls.push_back(on ? "xmp on" : "xmp off"); }
  void setAppLock(bool on) override { calls.push_back(on ? "lock on" : "lock off"); }
  void setLockTimeout(int64_t seconds) override { calls.push_back("timeout " + std::to_string(seconds)); }
  // Records the call first and reports the failure before returning, so the toast is already there
  // when chooseTrashRetention comes back.
  void setTrashRetention(int64_t days, std::function<void(std::exception_ptr)> failed) override {
    calls.push_back("trash " + std::to_string(days));
    if (trashFails) failed(std::make_exception_ptr(std::runtime_error("offline")));
  }
  void lockNow() override { calls.push_back("lock now"); }
  void clearCache() override { calls.push_back("clear"); }
  // Runs exactly one of the two callbacks, inside the call. A wrong passphrase arrives as
  // crypto::WrongPassphrase, which the model turns into the "Wrong passphrase." toast.
  void checkPassphrase(std::string passphrase, std::function<void()> opened,
                       std::function<void(std::exception_ptr)> failed) override {
    calls.push_back("check");
    if (passphrase == "right")
      opened();
    else
      failed(std::make_exception_ptr(crypto::WrongPassphrase()));
  }
  void revealRecoveryPhrase(std::string passphrase, std::function<void(std::string)> shown,
                            std::function<void(std::exception_ptr)> failed) override {
    calls.push_back("reveal");
    if (passphrase == "right")
      shown("abandon ability able");
    else
      failed(std::make_exception_ptr(crypto::WrongPassphrase()));
  }
  void removeKey() override { calls.push_back("remove key"); }
  void signOut() override { calls.push_back("sign out"); }
  void openRoute(const std::string& route) override { calls.push_back("open " + route); }
  void openRecoveryPhrase(std::string phrase) override { shownPhrase = phrase; }
  void toast(const std::string& text, bool error) override { toasts.push_back({text, error}); }

  std::vector<std::string> calls;
  std::string shownPhrase;
  bool trashFails = false;
  std::vector<std::pair<std::string, bool>> toasts;
};

// The default cache limit and lock timeout are deliberately values the rows don't offer, so tests
// can see how a stored value is mapped to a choice. The Device fields are cache limit, XMP switch,
// app lock and timeout, in that order.
SettingsView loaded(bool appLock = false, int64_t cacheLimit = 800'000'000, int64_t timeout = 120) {
  SettingsView view;
  view.device = SettingsView::Device{cacheLimit, false, appLock, timeout};
  view.trashDays = 30;
  return view;
}

TEST(SettingsModel, WhileSettingsLoadTheirRowsShowNothingAndDoNothing) {
  RowActions actions;
  SettingsModel model(actions);
  // An empty view has no device values and no trash time, which is what the model sees before the
  // settings have arrived.
  model.setView({});
  EXPECT_FALSE(model.settingsLoaded());
  EXPECT_EQ(model.cacheLimitValue(), "");
  EXPECT_FALSE(model.appLockOn());
  EXPECT_FALSE(model.xmpOn());
  EXPECT_EQ(model.trashValue(), "");
  EXPECT_EQ(model.failedValue(), "None");
  EXPECT_FALSE(model.failedDot());
  // The spy covers the app lock row, which would ask through a signal before any call; an empty
  // call list alone wouldn't show that it stayed quiet.
  QSignalSpy asked(&model, &SettingsModel::askConfirm);
  model.chooseCacheLimit(500'000'000);
  model.setXmp(true);
  model.switchAppLock(true);
  EXPECT_TRUE(actions.calls.empty());
  EXPECT_EQ(asked.count(), 0);
}

TEST(SettingsModel, RowsShowTheNearestChoicesWithoutWritingBack) {
  RowActions actions;
  SettingsModel model(actions);
  SettingsView view = loaded();
  view.failedUploads = 3;
  view.version = "0.66.0";
  model.setView(view);
  // 800 MB is 200 MB away from 1 GB but 300 MB away from 500 MB, so the row shows 1.0 GB. The
  // stored 120 seconds show as 1 minute in the same way.
  EXPECT_EQ(model.cacheLimitValue(), "1.0 GB");
  EXPECT_EQ(model.lockAfterValue(), "1 minute");
  EXPECT_EQ(model.trashValue(), "30 days");
  EXPECT_EQ(model.failedValue(), "3");
  EXPECT_TRUE(model.failedDot());
  EXPECT_EQ(model.aboutValue(), "0.66.0");
  // Showing a rounded choice must not save it: the stored 800 MB stay as they are until someone
  // picks a value.
  EXPECT_TRUE(actions.calls.empty());

  model.chooseCacheLimit(2'000'000'000);
  model.chooseCacheLimit(123);  // not a choice
  model.chooseLockAfter(300);
  model.chooseTrashRetention(90);
  model.chooseTrashRetention(1000);
  // Five picks give three calls, because 123 bytes and 1000 days are not on offer and are dropped
  // without a call.
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"cache 2000000000", "timeout 300", "trash 90"}));
}

TEST(SettingsModel, ATrashTimeThatCannotBeWrittenSaysSo) {
  RowActions actions;
  actions.trashFails = true;
  SettingsModel model(actions);
  model.setView(loaded());
  model.chooseTrashRetention(7);
  ASSERT_EQ(actions.toasts.size(), 1u);
  EXPECT_EQ(actions.toasts[0], (std::pair<std::string, bool>{"Could not change the trash time.", true}));
}

// Turning the app lock on asks to confirm; turning it off takes the passphrase, and a wrong one leaves
// it on.
TEST(SettingsModel, TheAppLockGoesOffOnlyWithThePassphrase) {
  configureLogging();
  Log::setConsole(false);
  RowActions actions;
  SettingsModel model(actions);
  // Each entry in a spy holds one signal's arguments: here 0 is the action name that has to be
  // handed back and 1 is the title of the dialog.
  QSignalSpy confirms(&model, &SettingsModel::askConfirm);
  QSignalSpy prompts(&model, &SettingsModel::askPassphrase);

  model.setView(loaded(false));
  model.switchAppLock(true);
  ASSERT_EQ(confirms.count(), 1);
  EXPECT_EQ(confirms[0][0].toString(), "appLockOn");
  EXPECT_EQ(confirms[0][1].toString(), "Turn on app lock?");
  // Asking changes nothing yet; the lock is only set once confirmed() comes back with the name
  // from the signal.
  EXPECT_TRUE(actions.calls.empty());
  model.confirmed("appLockOn");
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"lock on"}));

  actions.calls.clear();
  // The recorder doesn't change any settings, so the lock being on has to come in with a new view.
  model.setView(loaded(true));
  model.switchAppLock(false);
  // Still the one confirmation from turning the lock on: turning it off goes through the
  // passphrase prompt instead.
  EXPECT_EQ(confirms.count(), 1);
  ASSERT_EQ(prompts.count(), 1);
  EXPECT_EQ(prompts[0][0].toString(), "appLockOff");
  model.passphrase("appLockOff", "wrong");
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"check"}));
  EXPECT_EQ(actions.toasts.back(), (std::pair<std::string, bool>{"Wrong passphrase.", true}));
  model.passphrase("appLockOff", "");
  // An empty passphrase is dropped before it reaches the check, so the list still holds the single
  // "check" from the wrong one.
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"check"}));
  model.passphrase("appLockOff", "right");
  // The lock goes off only after the second check has passed; the wrong attempt left a "check" and
  // nothing behind it.
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"check", "check", "lock off"}));
}

TEST(SettingsModel, TheRecoveryPhraseShowsOnlyForThePassphraseAndIsNeverLogged) {
  configureLogging();
  Log::setConsole(false);
  // Cleared so that the warning looked for below can only come from this test's own wrong
  // passphrase.
  Log::buffer().clear();
  RowActions actions;
  SettingsModel model(actions);
  model.setView(loaded());
  QSignalSpy prompts(&model, &SettingsModel::askPassphrase);
  model.showRecoveryPhrase();
  ASSERT_EQ(prompts.count(), 1);
  EXPECT_EQ(prompts[0][1].toString(), "Show recovery phrase");
  EXPECT_EQ(prompts[0][2].toString(), "Confirm the passphrase to reveal the 24 words.");
  model.passphrase("recovery", "wrong");
  EXPECT_EQ(actions.shownPhrase, "");
  EXPECT_EQ(actions.toasts.back(), (std::pair<std::string, bool>{"Wrong passphrase.", true}));
  model.passphrase("recovery", "right");
  EXPECT_EQ(actions.shownPhrase, "abandon ability able");
  bool warned = false;
  for (const LogEntry& entry : Log::buffer().entries()) {
    // The failure must have been logged. Without this, the searches below would also pass on an
    // empty log and prove nothing.
    warned = warned || entry.message == "reveal recovery phrase failed";
    // Searches the formatted entry and not only its message, for the phrase as well as the
    // passphrase that was typed. The search is case-sensitive, so a lower-case "wrong" anywhere in
    // a new log text would fail this test too, while "Wrong" would not.
    EXPECT_EQ(entry.format().find("abandon"), std::string::npos);
    EXPECT_EQ(entry.format().find("wrong"), std::string::npos);
  }
  EXPECT_TRUE(warned);
}

TEST(SettingsModel, DestructiveRowsAskFirst) {
  RowActions actions;
  SettingsModel model(actions);
  model.setView(loaded());
  QSignalSpy confirms(&model, &SettingsModel::askConfirm);
  model.removeKey();
  model.signOut();
  model.clearCache();
  ASSERT_EQ(confirms.count(), 3);
  EXPECT_EQ(confirms[0][1].toString(), "Remove the key from this device?");
  // Argument 4 sets the dialogs apart: true for removing the key and signing out, false for
  // clearing the cache, whose contents come back by themselves.
  EXPECT_TRUE(confirms[0][4].toBool());
  EXPECT_EQ(confirms[1][1].toString(), "Sign out of this device?");
  EXPECT_TRUE(confirms[1][4].toBool());
  EXPECT_EQ(confirms[2][2].toString(), "Thumbnails come back as you scroll, originals when you open them.");
  EXPECT_FALSE(confirms[2][4].toBool());
  // All three rows have asked by now and none has acted.
  EXPECT_TRUE(actions.calls.empty());
  model.confirmed("removeKey");
  model.confirmed("signOut");
  model.confirmed("clearCache");
  // A name the model doesn't know is ignored, so the list below ends with "clear".
  model.confirmed("nonsense");
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"remove key", "sign out", "clear"}));
}

}  // namespace ombrel::settings::settings_model_test

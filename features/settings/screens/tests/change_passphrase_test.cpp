/*
 * Tests changing the passphrase, from the rules for the button to the finished or failed change.
 * The model checks the three typed fields, sends the change to its actions and waits for one of
 * two callbacks: success makes a toast and leaves the page, failure stays with a sentence. A
 * recording implementation of the actions can hold the answer back, which lets a test close the
 * page in between. The last test shows the same states on the QML screen.
 */
#include "features/settings/screens/change_passphrase_model.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/log/log.h"
#include "core/session/session_states.h"
#include "core/ui/tests/ui_harness.h"
#include "core_crypto/src/crypto_failure.h"
#include "features/settings/screens/settings_screen.h"

namespace ombrel::settings::change_passphrase_test {

// The change answers at once, fails with the given error, or waits for the test.
class PassphraseActions final : public ChangePassphraseActions {
 public:
  void change(std::string current, std::string next, std::function<void()> done,
              std::function<void(std::exception_ptr)> failed) override {
    asked.push_back({current, next});
    if (hold) {
      // The error is read when held() runs, not when it is stored, so a test may still choose the
      // outcome after submit().
      held = [done, failed, this] { error ? failed(error) : done(); };
      return;
    }
    if (error)
      failed(error);
    else
      done();
  }
  void toast(const std::string& text) override { toasts.push_back(text); }
  void leave() override { ++left; }

  std::vector<std::pair<std::string, std::string>> asked;
  std::exception_ptr error;
  bool hold = false;
  std::function<void()> held;
  std::vector<std::string> toasts;
  int left = 0;
};

TEST(ChangePassphrase, TheButtonWaitsForACurrentPassphraseAndAMatchingNewOne) {
  PassphraseActions actions;
  ChangePassphraseModel model(actions);
  model.open();
  const QString eightWide = QString::fromUtf8("𝄞𝄞𝄞𝄞𝄞𝄞𝄞𝄞");  // 8 code points, 16 UTF-16 units
  // A null advice leaves the strength text unchecked. Strength and permission are separate:
  // "password" draws a warning but can be submitted, while seven characters cannot. An empty
  // repeat blocks the button without being called a mismatch, as nothing has been typed there yet.
  // One trailing space does make a mismatch, so the fields are compared untrimmed.
  const struct {
    QString current, next, repeat;
    bool can, mismatch;
    const char* advice;
  } cases[] = {
      {"old", "seven77", "seven77", false, false, "At least 8 characters"},
      {"old", "password", "password", true, false,
       "Among the first passwords anyone tries. Whoever can read your storage can guess without limit."},
      {"old", "correct horse battery staple", "", false, false, nullptr},
      {"old", "correct horse battery staple", "correct horse", false, true, nullptr},
      {"", "correct horse battery staple", "correct horse battery staple", false, false, nullptr},
      {"old", "correct horse battery staple", "correct horse battery staple ", false, true, nullptr},
      {"old", eightWide, eightWide, true, false, nullptr},
  };
  for (const auto& c : cases) {
    // One model goes through all the rows; setting the three fields each time keeps a row from
    // inheriting text from the one before.
    model.setCurrent(c.current);
    model.setNext(c.next);
    model.setRepeat(c.repeat);
    EXPECT_EQ(model.canSubmit(), c.can) << c.next.toStdString();
    EXPECT_EQ(model.mismatch(), c.mismatch) << c.next.toStdString();
    if (c.advice) EXPECT_EQ(model.strengthText(), c.advice);
  }
  EXPECT_TRUE(model.strengthWeak());  // the last one is a run of one character
  // An empty field gets no advice at all, not the advice for one that is too short.
  model.setNext("");
  EXPECT_EQ(model.strengthText(), "");
}

TEST(ChangePassphrase, AChangeGoesAsTypedAndLeavesWithAToast) {
  PassphraseActions actions;
  ChangePassphraseModel model(actions);
  model.open();
  // The outer spaces must arrive unchanged: trimming would set a passphrase other than the one
  // typed.
  model.setCurrent(" old one ");
  model.setNext(" a brand new passphrase ");
  model.setRepeat(" a brand new passphrase ");
  model.submit();
  EXPECT_EQ(actions.asked,
            (std::vector<std::pair<std::string, std::string>>{{" old one ", " a brand new passphrase "}}));
  EXPECT_EQ(actions.toasts, (std::vector<std::string>{"Passphrase changed"}));
  EXPECT_EQ(actions.left, 1);
  EXPECT_FALSE(model.busy());
}

TEST(ChangePassphrase, AFailureStaysOnThePageWithItsSentence) {
  configureLogging();
  Log::setConsole(false);
  // A wrong passphrase has its own sentence. The other exception gets the general one, and its own
  // text, "locked", is not shown.
  const struct {
    std::exception_ptr error;
    const char* text;
  } cases[] = {{std::make_exception_ptr(crypto::WrongPassphrase()), "Wrong passphrase."},
               {std::make_exception_ptr(SessionException("locked")), "Could not change the passphrase."}};
  for (const auto& c : cases) {
    PassphraseActions actions;
    actions.error = c.error;
    ChangePassphraseModel model(actions);
    model.open();
    model.setCurrent("old passphrase");
    model.setNext("a brand new passphrase");
    model.setRepeat("a brand new passphrase");
    model.submit();
    EXPECT_EQ(model.error(), c.text);
    // The typed text stays so that it can be corrected, and canSubmit() being true shows that the
    // model is no longer busy.
    EXPECT_EQ(model.current(), "old passphrase");
    EXPECT_EQ(actions.left, 0);
    EXPECT_TRUE(actions.toasts.empty());
    EXPECT_TRUE(model.canSubmit());
  }
}

TEST(ChangePassphrase, AnAnswerAfterThePageClosedChangesNothing) {
  PassphraseActions actions;
  // Keeps the answer back until held() is called, so the model stays busy after submit().
  actions.hold = true;
  ChangePassphraseModel model(actions);
  model.open();
  model.setCurrent("old passphrase");
  model.setNext("a brand new passphrase");
  model.setRepeat("a brand new passphrase");
  model.submit();
  EXPECT_TRUE(model.busy());
  model.submit();  // busy: no second change
  EXPECT_EQ(actions.asked.size(), 1u);
  // Closing forgets the typed passphrase at once, without waiting for the answer.
  model.close();
  EXPECT_EQ(model.current(), "");
  // The change itself succeeds here, but the page is gone: a toast or a second leave() would act
  // on whatever is shown by then.
  actions.held();
  EXPECT_EQ(actions.left, 0);
  EXPECT_TRUE(actions.toasts.empty());
}

class ChangePassphraseView : public ::testing::Test {
 protected:
  ChangePassphraseView() { registerSettingsScreen(); }
  QQuickWindow* load(int width, int height) {
    // The name has to exist before the QML loads, since the Loader passes it to the screen on
    // completion.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("passphraseModel"), &model_);
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("ChangePassphraseScreen"), {model: passphraseModel})
  })"),
                    width, height);
  }

  PassphraseActions actions_;
  ChangePassphraseModel model_{actions_};
  testing::UiHarness ui_;
};

TEST_F(ChangePassphraseView, AWeakPassphraseAndAMismatch) {
  QQuickWindow* window = load(720, 560);
  ASSERT_TRUE(window);
  ui_.settle();
  model_.setCurrent("old passphrase");
  model_.setNext("password");
  // A repeat that is still a correct beginning, "passw" of "password", already counts as a
  // mismatch.
  model_.setRepeat("passw");
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("passphraseMismatch")), nullptr);
  EXPECT_FALSE(testing::findShownItem(window, QStringLiteral("changePassphraseButton"))->isEnabled());
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("change_passphrase_weak")), "");

  actions_.error = std::make_exception_ptr(crypto::WrongPassphrase());
  // The fields must match again, or submit() would be refused and the error never appear.
  model_.setRepeat("password");
  model_.submit();
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("changePassphraseError")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("change_passphrase_error")), "");
}

}  // namespace ombrel::settings::change_passphrase_test

// The hidden items' gate on a fake clock and a scripted lifecycle, and the hidden page's locked view:
// which ways in it offers, and how it looks.
#include <gtest/gtest.h>

#include <QQmlContext>

#include "core/device_key/device_key.h"
#include "core/ui/tests/ui_harness.h"
#include "features/hidden/gate/hidden_gate.h"
#include "features/hidden/screens/hidden_screen_model.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::hidden {
namespace {

using namespace std::chrono_literals;
using ombrel::testing::spinUntil;

// A lifecycle the test moves by hand; it starts in front.
class ScriptedLifecycle final : public AppLifecycle {
 public:
  std::optional<AppLifecycleState> state() const override { return state_; }
  void go(AppLifecycleState state) {
    // Stored before the signal, so a listener that asks state() already gets the new one.
    state_ = state;
    Q_EMIT changed(state);
  }

 private:
  std::optional<AppLifecycleState> state_ = AppLifecycleState::resumed;
};

// Answers at once from its two flags, and counts prompts so that tests can tell a refusal from a
// question never asked.
struct ScriptedOwner final : BiometricAuthenticator {
  bool supported = true;
  bool confirms = true;
  int asked = 0;
  QCoro::Task<bool> authenticate(std::string) override {
    ++asked;
    co_return confirms;
  }
  QCoro::Task<bool> isSupported() override { co_return supported; }
};

// Runs a task to its end from plain test code and hands back its result.
template <class T>
T awaited(QCoro::Task<T> task) {
  std::optional<T> value;
  // The task is a parameter, so it moves into the coroutine's frame, while the closure is a named
  // local because the running coroutine still reads its captures.
  auto run = [&](QCoro::Task<T> inner) -> QCoro::Task<> { value.emplace(co_await std::move(inner)); };
  auto running = run(std::move(task));
  EXPECT_TRUE(spinUntil([&] { return value.has_value(); }));
  return std::move(*value);
}

// The same for a task without a result. It returns void, which ASSERT_TRUE needs because it leaves
// the function on failure; awaited() returns a value and so uses EXPECT_TRUE.
void finish(QCoro::Task<> task) {
  bool done = false;
  auto run = [&](QCoro::Task<> inner) -> QCoro::Task<> {
    co_await std::move(inner);
    done = true;
  };
  auto running = run(std::move(task));
  ASSERT_TRUE(spinUntil([&] { return done; }));
}

// Member order matters: the container's parts point at timers and lifecycle and its check writes
// to checked, so these come first and are destroyed after it. The last part given is
// followSession, switched off so that no session is needed.
struct GateRig {
  testing::FakeUiTimers timers;
  ScriptedLifecycle lifecycle;
  std::shared_ptr<ScriptedOwner> owner = std::make_shared<ScriptedOwner>();
  std::vector<std::string> checked;
  ProviderContainer container{{hiddenGatePartsProvider.overrideWithValue(
                                   HiddenGateParts{&timers, &lifecycle,
                                                   [this](std::string passphrase) -> QCoro::Task<> {
                                                     // Recorded before it is judged, so a wrong
                                                     // passphrase counts as checked and a cancelled
                                                     // prompt does not.
                                                     checked.push_back(passphrase);
                                                     if (passphrase != "right")
                                                       throw std::runtime_error("wrong passphrase");
                                                     co_return;
                                                   },
                                                   false}),
                               biometricAuthenticatorProvider.overrideWithValue(
                                   std::static_pointer_cast<BiometricAuthenticator>(owner))}};
  // Declared last, so the subscription ends before its container does.
  Subscription keep = container.listen(hiddenGateProvider, [](const std::optional<int64_t>&) {});
  HiddenGateNotifier& gate() { return container.notifier(hiddenGateProvider); }
};

TEST(HiddenGate, OpensForFiveMinutes) {
  GateRig rig;
  EXPECT_FALSE(rig.gate().isOpen());
  rig.gate().unlock();
  // One millisecond short of the 300,000 ms window; the next step lands exactly on its end, which
  // already counts as closed.
  rig.timers.advance(299'999ms);
  EXPECT_TRUE(rig.gate().isOpen());
  rig.timers.advance(1ms);
  EXPECT_FALSE(rig.gate().isOpen());
}

TEST(HiddenGate, LeavingTheForegroundClosesIt) {
  GateRig rig;
  rig.gate().unlock();
  // Inactive for two seconds, then back: still open.
  rig.lifecycle.go(AppLifecycleState::inactive);
  // Below the 3 s limit. The 2 s after the return bring the total to 4 s, so a timer that resuming
  // had failed to cancel would show up here.
  rig.timers.advance(2s);
  rig.lifecycle.go(AppLifecycleState::resumed);
  rig.timers.advance(2s);
  EXPECT_TRUE(rig.gate().isOpen());
  EXPECT_FALSE(rig.gate().consumeClosedByLifecycle());
  // Four seconds: closed, and the page hears it was the lifecycle.
  rig.lifecycle.go(AppLifecycleState::inactive);
  rig.timers.advance(4s);
  EXPECT_FALSE(rig.gate().isOpen());
  EXPECT_TRUE(rig.gate().consumeClosedByLifecycle());
  // Reading the mark clears it, so the second call finds nothing.
  EXPECT_FALSE(rig.gate().consumeClosedByLifecycle());
  // Minimised: closed at once.
  for (auto away : {AppLifecycleState::hidden, AppLifecycleState::paused, AppLifecycleState::detached}) {
    // Each round needs an open gate again, as the one before it ended closed.
    rig.lifecycle.go(AppLifecycleState::resumed);
    rig.gate().unlock();
    rig.lifecycle.go(away);
    EXPECT_FALSE(rig.gate().isOpen());
  }
}

TEST(HiddenGate, TheDeviceOwnerPathAnswersEachWay) {
  GateRig rig;
  rig.owner->supported = false;
  EXPECT_EQ(awaited(rig.gate().unlockWithDeviceAuth()), HiddenGateResult::biometricsUnavailable);
  rig.owner->supported = true;
  rig.owner->confirms = false;
  EXPECT_EQ(awaited(rig.gate().unlockWithDeviceAuth()), HiddenGateResult::biometricsDeclined);
  EXPECT_FALSE(rig.gate().isOpen());
  rig.owner->confirms = true;
  EXPECT_EQ(awaited(rig.gate().unlockWithDeviceAuth()), HiddenGateResult::opened);
  EXPECT_TRUE(rig.gate().isOpen());
  // Remembered to show that the next call, made while the gate is open, leaves the count alone.
  const int asked = rig.owner->asked;
  EXPECT_EQ(awaited(rig.gate().unlockWithDeviceAuth()), HiddenGateResult::opened);
  EXPECT_EQ(rig.owner->asked, asked) << "an open gate asks nobody";
}

TEST(HiddenScreenModel, ADesktopThatCannotCheckItsOwnerOffersThePassphraseAlone) {
  GateRig rig;
  rig.owner->supported = false;
  HiddenScreenModel model(rig.container, nullptr);
  model.shown();
  // The check was started by shown() and nobody awaits it, so the test waits for busy to fall.
  ASSERT_TRUE(spinUntil([&] { return !model.busy(); }));
  EXPECT_FALSE(model.offerDeviceAuth());
  EXPECT_EQ(model.lockedText(), "Enter the passphrase to open Hidden for 5 minutes.");
  // An owner who only said no keeps the offer.
  GateRig other;
  other.owner->confirms = false;
  HiddenScreenModel declined(other.container, nullptr);
  declined.shown();
  // The count is part of the condition because a model that has not begun to ask is not busy
  // either.
  ASSERT_TRUE(spinUntil([&] { return other.owner->asked == 1 && !declined.busy(); }));
  EXPECT_TRUE(declined.offerDeviceAuth());
  EXPECT_EQ(declined.lockedText(), "Confirm it is you to open Hidden for 5 minutes.");
}

TEST(HiddenScreenModel, ThePassphraseOpensItAndThePageLocksAgainWhenTheWindowEnds) {
  GateRig rig;
  rig.owner->supported = false;
  // One answer per call, in order: cancelled, wrong, right.
  std::vector<std::optional<std::string>> answers{std::nullopt, "wrong", "right"};
  size_t next = 0;
  std::vector<std::string> prompts;
  HiddenScreenModel model(rig.container,
                          [&](std::string title, std::string text,
                              std::string confirm) -> QCoro::Task<std::optional<std::string>> {
                            prompts = {title, text, confirm};
                            co_return answers[next++];
                          });
  finish(model.askForPassphrase());
  EXPECT_TRUE(rig.checked.empty()) << "a cancelled prompt checks nothing";
  EXPECT_EQ(prompts,
            (std::vector<std::string>{"Show hidden items", "Confirm the library passphrase.", "Show"}));
  // The wrong passphrase throws inside the gate, but the model catches it and shows a toast, so
  // finish() returns normally and the page stays locked.
  finish(model.askForPassphrase());
  EXPECT_FALSE(model.open());
  finish(model.askForPassphrase());
  EXPECT_TRUE(model.open());
  rig.timers.advance(240s);
  EXPECT_TRUE(model.open());
  // 240 s and 60 s make up the full 300 s. No lifecycle event is involved: the model's own timer
  // turns the page.
  rig.timers.advance(60s);
  EXPECT_FALSE(model.open());
}

TEST(HiddenScreenModel, AReturnAfterTheLifecycleClosedTheGateAsksTheOwnerAgain) {
  GateRig rig;
  HiddenScreenModel model(rig.container, nullptr);
  model.shown();
  // The scripted owner confirms by default, so showing the page is enough to open it.
  ASSERT_TRUE(spinUntil([&] { return model.open(); }));
  rig.lifecycle.go(AppLifecycleState::inactive);
  EXPECT_TRUE(model.covered());
  // Past the 3 s limit, so the gate closes itself and leaves the mark that the return below relies
  // on.
  rig.timers.advance(4s);
  EXPECT_FALSE(model.open());
  rig.lifecycle.go(AppLifecycleState::resumed);
  // Two prompts: one from shown(), one from the return.
  ASSERT_TRUE(spinUntil([&] { return rig.owner->asked == 2 && model.open(); }));
  EXPECT_FALSE(model.covered());
}

TEST(HiddenScreenView, Screenshots) {
  for (bool supported : {true, false}) {
    GateRig rig;
    rig.owner->supported = supported;
    // Keeps the page on its locked view in both rounds; only the ways in differ.
    rig.owner->confirms = false;
    // Declared before the harness, so the QML engine goes first and does not outlive the model it
    // was given.
    HiddenScreenModel model(rig.container, nullptr);
    ombrel::testing::UiHarness ui;
    ui.engine().rootContext()->setContextProperty(QStringLiteral("hiddenModel"), &model);
    ASSERT_NE(ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Hidden/qml/HiddenScreen.qml", {"model": hiddenModel})
      })"),
                      480, 420),
              nullptr);
    // Without support the owner is turned down before any prompt, hence a count of zero.
    ASSERT_TRUE(spinUntil([&] { return rig.owner->asked == (supported ? 1 : 0) && !model.busy(); }));
    ui.settle(10);
    const QString problems = ombrel::testing::screenshotsInBothPalettes(
        ui, supported ? "hidden-locked" : "hidden-locked-passphrase");
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
}

}  // namespace
}  // namespace ombrel::hidden

// The settings row "Find faces": what it follows, what its switch asks of the scanner, and the row drawn
// offscreen in both palettes.
#include "features/people/screens/find_faces_row.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/ui/tests/ui_harness.h"
#include "features/people/providers/people_providers.h"
#include "testing/src/fake_clock.h"

namespace ombrel::find_faces_row_test {

// Stands in for the scanner and keeps what the test needs to look at. setEnabled only notes the
// request and leaves the status as it was, so a test that wants the scanner to react must follow
// up with tell().
class SwitchedScanner final : public FaceScanner {
 public:
  FaceScanStatus status() const override { return current; }
  // Holds one listener, and a later call replaces it. The returned handle is a plain non-null
  // token with no tie to the listener, so dropping it does not stop tell() from calling back.
  std::shared_ptr<void> onStatus(std::function<void()> changed) override {
    listener = std::move(changed);
    return std::make_shared<int>(0);
  }
  void setEnabled(bool on) override { asked.push_back(on ? "on" : "off"); }
  void tell(FaceScanStatus status) {
    // The status has to be stored before the listener runs: the callback carries no value, so
    // whoever is told reads it back through status().
    current = std::move(status);
    if (listener) listener();
  }
  FaceScanStatus current{FaceScanPhase::scanning, ""};
  std::function<void()> listener;
  std::vector<std::string> asked;
};

// The stored switch, given by the test when it likes: loading until then.
struct SwitchFeed {
  std::function<void(const bool&)> give;
};

// Hands its sink to the feed outside it, so the test decides when the stored switch has a value.
// The feed is held by plain pointer and must outlive the container that owns this notifier.
class FedSwitch : public FaceScanEnabledNotifier {
 public:
  explicit FedSwitch(SwitchFeed* feed) : feed_(feed) {}

 protected:
  StreamHandle open(Ref&, StreamSink<bool> sink) override {
    feed_->give = sink.onValue;
    return std::make_shared<int>(0);
  }

 private:
  SwitchFeed* feed_;
};

class ScanCountsOf : public FaceScanCountsNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<sync::db::FaceScanCounts> sink) override {
    // The first two numbers are the ones the line shows, as "1,204 of 18,230"; the third appears
    // in no expected text.
    return justValue(sync::db::FaceScanCounts{1204, 18230, 311}, sink);
  }
};

struct FindFacesRig {
  // Members are built in the order they are declared, so the scanner and the feed already exist
  // when the container takes them. Without a scanner the provider holds null while the rig's own
  // object stays, which lets a test prove that nothing reached it. The feed's address is captured,
  // so a rig must stay where it was built.
  explicit FindFacesRig(bool withScanner)
      : container{{faceScannerProvider.overrideWithValue(
                       withScanner ? std::static_pointer_cast<FaceScanner>(scanner) : nullptr),
                   faceScanCountsProvider.overrideWith([] { return std::make_unique<ScanCountsOf>(); }),
                   faceScanEnabledProvider.overrideWith(
                       [feed = &feed] { return std::make_unique<FedSwitch>(feed); })}} {}
  std::shared_ptr<SwitchedScanner> scanner = std::make_shared<SwitchedScanner>();
  SwitchFeed feed;
  ProviderContainer container;
  testing::FakeClock clock;
  FindFacesRowModel model{container, clock};
};

TEST(FindFacesRowModel, FollowsTheStoredSwitchAndTheScannersLine) {
  FindFacesRig rig(true);
  EXPECT_TRUE(rig.model.switchOn());  // on while the stored switch loads
  // give is filled when the provider opens its stream, which building the model has to cause.
  // Calling it empty would throw.
  ASSERT_TRUE(rig.feed.give);
  rig.feed.give(false);
  EXPECT_FALSE(rig.model.switchOn());
  EXPECT_TRUE(rig.model.lineShown());
  EXPECT_EQ(rig.model.lineText(), QStringLiteral("Finding faces, 1,204 of 18,230"));
  // Only the line changes here; the switch already went off with the stored value above.
  rig.scanner->tell({FaceScanPhase::off, ""});
  EXPECT_EQ(rig.model.lineText(), QStringLiteral("Paused at 1,204 of 18,230"));
  // The request goes to the scanner and not to the stored switch, which still says off from the
  // feed.
  rig.model.switchTo(true);
  rig.model.switchTo(false);
  EXPECT_EQ(rig.scanner->asked, (std::vector<std::string>{"on", "off"}));
}

TEST(FindFacesRowModel, WithoutAScannerThereIsNoLineAndTheSwitchDoesNothing) {
  FindFacesRig rig(false);
  rig.feed.give(true);
  EXPECT_TRUE(rig.model.switchOn());
  EXPECT_FALSE(rig.model.lineShown());
  EXPECT_TRUE(rig.model.lineText().isEmpty());
  rig.model.switchTo(false);
  EXPECT_TRUE(rig.scanner->asked.empty());
}

class FindFacesRowScreens : public ::testing::Test {
 protected:
  QQuickWindow* load(int height = 80) {
    // The name must be set before load(), because the Loader reads rowModel as soon as it
    // completes.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("rowModel"), &rig_.model);
    return ui_.load(QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Loader {
      width: parent.width
      y: 8
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/People/qml/FindFacesRow.qml", {model: rowModel})
    }
  })"),
                    480, height);
  }

  // Declared before the harness so that it is destroyed after it: the QML still refers to the
  // model until the engine is gone.
  FindFacesRig rig_{true};
  testing::UiHarness ui_;
};

TEST_F(FindFacesRowScreens, TheLineUnderTheSwitch) {
  rig_.feed.give(true);
  ASSERT_TRUE(load());
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("find_faces_finding")), "");
  // The switch and the line have separate sources, so both are moved to reach the "off" picture.
  rig_.feed.give(false);
  rig_.scanner->tell({FaceScanPhase::off, ""});
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("find_faces_off")), "");
}

TEST_F(FindFacesRowScreens, SwitchingOffAsksNothingAndOnAsksFirst) {
  rig_.feed.give(true);
  QQuickWindow* window = load(480);
  ASSERT_TRUE(window);
  ui_.settle();
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("findFacesSwitchRow")));
  EXPECT_EQ(rig_.scanner->asked, std::vector<std::string>{"off"});
  // The tap only asked the scanner, so the test now plays the part of the store. Without this
  // value the switch would still be on and the next tap would ask for "off" again.
  rig_.feed.give(false);
  ui_.settle();
  // A cancelled dialog leaves the switch off and asks nothing of the scanner.
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("findFacesSwitchRow")));
  ui_.settle(10);
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("confirmButton")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("find_faces_asking")), "");
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("cancelButton")));
  ui_.settle(10);
  // Still the one entry from the first tap: opening the dialog and cancelling it added nothing.
  EXPECT_EQ(rig_.scanner->asked, std::vector<std::string>{"off"});
  EXPECT_FALSE(rig_.model.switchOn());
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("findFacesSwitchRow")));
  ui_.settle(10);
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("confirmButton")));
  EXPECT_EQ(rig_.scanner->asked, (std::vector<std::string>{"off", "on"}));
}

}  // namespace ombrel::find_faces_row_test

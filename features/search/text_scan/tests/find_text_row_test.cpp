// The row "Find text in photos": the forms of its line, what its switch and button ask for, and the row
// drawn offscreen in both palettes.
#include "features/search/text_scan/find_text_view.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "testing/src/spin_until.h"

namespace ombrel::search::find_text_row_test {

using P = ScanPhase;

// Ungrouped digits keep the expected texts below the same whatever locale the test runs under.
std::string plain(int64_t value) {
  return std::to_string(value);
}

// The counts are read, total and with text, in that order. Complete counts turn scanning and
// paused into "done", but not off or failed: {7, 7, 3} gives "7 items, 3 with text" while scanning
// and "Paused at 7 of 7" when off.
TEST(TextScanLineForms, TheFirstMatchingFormIsShown) {
  struct Case {
    ScanStatus status;
    TextScanCounts counts;
    TextScanLine line;
  } cases[] = {
      {{P::scanning, std::nullopt}, {120, 4000, 30}, {"reading", "Reading text, 120 of 4000"}},
      {{P::idle, std::nullopt}, {1, 1, 0}, {"done", "1 item, 0 with text"}},
      {{P::scanning, std::nullopt}, {7, 7, 3}, {"done", "7 items, 3 with text"}},
      {{P::off, std::nullopt}, {7, 7, 3}, {"off", "Paused at 7 of 7"}},
      {{P::paused, "Waiting for the face scan"}, {2, 7, 1}, {"paused", "Waiting for the face scan, 2 of 7"}},
      {{P::paused, "Waiting for the face scan"}, {7, 7, 1}, {"done", "7 items, 1 with text"}},
      {{P::failed, std::nullopt}, {2, 7, 1}, {"failed", "The scan stopped"}},
      {{P::failed, "Reading text stopped on an error"},
       {7, 7, 1},
       {"failed", "Reading text stopped on an error"}},
      {{P::starting, std::nullopt}, {0, 3, 0}, {"reading", "Reading text, 0 of 3"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(textScanLine(c.status, c.counts, plain), c.line) << c.line.text;
}

// Expects English grouping, which grouped() gives under an English locale and also under the C
// locale, where it falls back to English.
TEST(TextScanLineForms, CountsAreGrouped) {
  EXPECT_EQ(FindTextView::grouped(12345), "12,345");
  EXPECT_EQ(FindTextView::grouped(7), "7");
}

// Records what the view asks for, in order. The callbacks capture this, so the rig has to stay
// where it was built; the QObject inside already rules out copies.
struct FindTextRig {
  std::vector<std::string> asked;
  FindTextView view{
      {[this](bool on) { asked.push_back(on ? "on" : "off"); }, [this] { asked.push_back("retry"); }}};
};

TEST(FindTextView, NoLineBeforeTheCountsOrWithoutAScanner) {
  FindTextRig rig;
  rig.view.show(std::nullopt, true, {P::scanning, std::nullopt}, std::nullopt);
  EXPECT_FALSE(rig.view.lineShown());
  EXPECT_TRUE(rig.view.switchOn());  // on while the stored switch loads
  // Counts are given this time, and the missing scanner alone keeps the line away. The switch
  // still follows the stored value.
  rig.view.show(false, false, {}, TextScanCounts{1, 2, 0});
  EXPECT_FALSE(rig.view.lineShown());
  EXPECT_FALSE(rig.view.switchOn());
  rig.view.show(true, true, {P::scanning, std::nullopt}, TextScanCounts{1, 2, 0});
  EXPECT_EQ(rig.view.lineText(), QStringLiteral("Reading text, 1 of 2"));
}

class FindTextRowScreens : public ::testing::Test {
 protected:
  // The context property has to be set before the load, because the Loader reads rowView as soon
  // as it completes. Row and test share the same view, so a later show() reaches the drawn row
  // through changed().
  QQuickWindow* load(int height = 80) {
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("rowView"), &rig_.view);
    return ui_.load(QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Loader {
      width: parent.width
      y: 8
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/TextScan/qml/FindTextRow.qml", {model: rowView})
    }
  })"),
                    480, height);
  }

  // Declared before ui_, so the QML engine is destroyed first and its bindings never outlive the
  // view they read.
  FindTextRig rig_;
  testing::UiHarness ui_;
};

// One window stays open for the whole table, so each case also checks that the row moves from the
// form before it to its own.
TEST_F(FindTextRowScreens, EveryFormOfTheLine) {
  struct Case {
    const char* name;
    std::optional<bool> on;
    ScanStatus status;
    // No counts stands for the time before they have loaded, when the row is drawn without a line.
    std::optional<TextScanCounts> counts;
  } cases[] = {
      {"find_text_reading", true, {P::scanning, std::nullopt}, TextScanCounts{1204, 18230, 311}},
      {"find_text_done", true, {P::idle, std::nullopt}, TextScanCounts{18230, 18230, 2411}},
      {"find_text_off", false, {P::off, std::nullopt}, TextScanCounts{18230, 18230, 2411}},
      {"find_text_paused", true, {P::paused, "Waiting for the charger"}, TextScanCounts{40, 18230, 2}},
      {"find_text_failed", true, {P::failed, std::nullopt}, TextScanCounts{40, 18230, 2}},
      {"find_text_loading", std::nullopt, {P::starting, std::nullopt}, std::nullopt},
  };
  QQuickWindow* window = load();
  ASSERT_TRUE(window);
  for (const auto& c : cases) {
    rig_.view.show(c.on, true, c.status, c.counts);
    ui_.settle(10);
    EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QString::fromLatin1(c.name)), "") << c.name;
    // The failed form offers a new start.
    if (c.status.phase == P::failed) {
      ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("findTextRetry")));
      // The table has a single failed case, so exactly one entry is expected here.
      EXPECT_EQ(rig_.asked, std::vector<std::string>{"retry"});
    }
  }
}

// Goes through the clicks in both directions: off reaches the callback at once, on only after the
// dialog's button.
TEST_F(FindTextRowScreens, SwitchingOffAsksNothingAndOnAsksFirst) {
  rig_.view.show(true, true, {P::idle, std::nullopt}, TextScanCounts{3, 3, 1});
  // Taller than the default 80, since the dialog opens in this window as well.
  QQuickWindow* window = load(480);
  ASSERT_TRUE(window);
  ui_.settle();
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("findTextSwitchRow")));
  EXPECT_EQ(rig_.asked, std::vector<std::string>{"off"});
  // The click did not move the view's own switch. The test plays the owner here and shows the
  // stored result, without which the next click would ask for off again.
  rig_.view.show(false, true, {P::off, std::nullopt}, TextScanCounts{3, 3, 1});
  ui_.settle();
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("findTextSwitchRow")));
  ui_.settle(10);
  // The dialog is open and nothing is written yet.
  EXPECT_EQ(rig_.asked, std::vector<std::string>{"off"});
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("confirmButton")));
  EXPECT_EQ(rig_.asked, (std::vector<std::string>{"off", "on"}));
}

}  // namespace ombrel::search::find_text_row_test

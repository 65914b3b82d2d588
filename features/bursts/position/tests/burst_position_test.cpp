/*
 * Covers the burst position at three levels: the plain function through a table of cases, the
 * model through the number of its change signals, and the QML button loaded in a window and
 * clicked. The same burst of c, b, a, newest first, runs through all three.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include "core/ui/tests/ui_harness.h"
#include "features/bursts/position/burst_position.h"
#include "features/bursts/position/burst_position_model.h"

namespace ombrel::bursts::position_test {

using Ids = std::vector<std::string>;

TEST(BurstPositionTexts, CountFromTheOldestFrameAndLeaveMergedPhotosOut) {
  struct Case {
    const char* name;
    Ids frames;
    std::string shown;
    Ids merged;
    bool shownAtAll;
    std::string text;
    std::string tooltip;
    std::string accessible;
    std::string icon;
  };
  // The ids are listed newest first, so "c" is 3 of 3 and "a" is 1 of 3. With "m" in front, "b"
  // sits at index 2 of the raw list but at index 1 once "m" is removed, hence 2 of 3. A burst of
  // nothing but merged photos shows nothing, even for a merged photo.
  const Case cases[] = {
      {"newest of three",
       {"c", "b", "a"},
       "c",
       {},
       true,
       "3 of 3",
       "Frame 3 of 3 of this burst. Compare them",
       "Frame 3 of 3 of this burst, compare the frames",
       "burst_mode"},
      {"oldest of three",
       {"c", "b", "a"},
       "a",
       {},
       true,
       "1 of 3",
       "Frame 1 of 3 of this burst. Compare them",
       "Frame 1 of 3 of this burst, compare the frames",
       "burst_mode"},
      {"a merged photo is no frame",
       {"m", "c", "b", "a"},
       "b",
       {"m"},
       true,
       "2 of 3",
       "Frame 2 of 3 of this burst. Compare them",
       "Frame 2 of 3 of this burst, compare the frames",
       "burst_mode"},
      {"the merged photo shown",
       {"m", "c", "b", "a"},
       "m",
       {"m"},
       true,
       "Merged",
       "Merged from frames of this burst. Compare them",
       "Merged from frames of this burst, compare the frames",
       "layers"},
      {"not among the frames", {"c", "b", "a"}, "x", {}, false, "", "", "", ""},
      {"no frames", {}, "a", {}, false, "", "", "", ""},
      {"only merged photos", {"m"}, "m", {"m"}, false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    // The case name is added to each check below, since a loop would otherwise not tell which row
    // failed.
    const auto got = burstPositionOf(c.frames, c.shown, c.merged);
    EXPECT_EQ(got.shown, c.shownAtAll) << c.name;
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_EQ(got.tooltip, c.tooltip) << c.name;
    EXPECT_EQ(got.accessibleName, c.accessible) << c.name;
    EXPECT_EQ(got.icon, c.icon) << c.name;
  }
}

TEST(BurstPositionModel, ChangesOnlyWhenWhatItShowsChanges) {
  BurstPositionModel model;
  // Attached before the first setter, so the counts below cover each change from the start.
  QSignalSpy changed(&model, &BurstPositionModel::positionChanged);
  EXPECT_FALSE(model.shown());
  model.setFrames({"c", "b", "a"});
  // The frames alone give a hidden result equal to the initial one, so no signal is sent although
  // an input changed.
  EXPECT_EQ(changed.count(), 0) << "no shown id yet";
  model.setFileId("b");
  EXPECT_TRUE(model.shown());
  EXPECT_EQ(model.text(), "2 of 3");
  EXPECT_EQ(changed.count(), 1);
  // Another merged photo outside the run changes nothing it shows.
  model.setMergedIds({"z"});
  EXPECT_EQ(changed.count(), 1);
  // Marking "c" as merged leaves b and a. The shown "b" is now first of two, so 2 - 0 = 2 and the
  // text goes from "2 of 3" to "2 of 2".
  model.setMergedIds({"c"});
  EXPECT_EQ(model.text(), "2 of 2");
  EXPECT_EQ(changed.count(), 2);
}

TEST(BurstPositionButton, LoadsOffscreenAsAPillThatTapsAndNothingWithoutAFrame) {
  ombrel::testing::UiHarness ui;
  // The inputs are passed to setSource, so the button has them from its creation. The first button
  // raises the row's tap counter, and the second is given an id that is not in the burst.
  QQuickWindow* window = ui.load(QStringLiteral(R"(
  Row {
    property int taps: 0
    objectName: "row"
    Loader {
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/BurstPosition/qml/BurstPositionButton.qml",
                                       {objectName: "frame", frames: ["c", "b", "a"], fileId: "b"})
      onLoaded: item.tapped.connect(() => parent.taps++)
    }
    Loader {
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/BurstPosition/qml/BurstPositionButton.qml",
                                       {objectName: "none", frames: ["c", "b", "a"], fileId: "x"})
    }
  })"),
                                 300, 80);
  ASSERT_TRUE(window);
  auto* frame = ombrel::testing::findItem(window, QStringLiteral("frame"));
  auto* none = ombrel::testing::findItem(window, QStringLiteral("none"));
  // Both items must exist before their sizes are read through the pointers. The hidden button is
  // still created, it just takes no room.
  ASSERT_TRUE(frame && none);
  EXPECT_GT(frame->width(), 40);
  EXPECT_GE(frame->height(), 32);
  // A Loader without a size of its own follows its item, so a zero size leaves no gap where the
  // button would stand.
  EXPECT_EQ(none->width(), 0);
  EXPECT_EQ(none->height(), 0);
  // Checked apart from the size, because in Qt Quick an item of zero size can still be visible.
  EXPECT_FALSE(none->isVisible());
  ASSERT_TRUE(ombrel::testing::clickItem(ui, window, QStringLiteral("frame")));
  // One click has to arrive as exactly one tap, so both a lost and a doubled signal would fail.
  EXPECT_EQ(ui.find(QStringLiteral("row"))->property("taps").toInt(), 1);
}

}  // namespace ombrel::bursts::position_test

/*
 * Checks which drags a drop target takes, when hovering opens its folder, how far a press must
 * move to become a drag, and that the QML target loads. The acceptance and distance tests walk
 * tables with a fresh object for each row. The hover test waits on the real timer, and the last
 * one builds the QML item in a test window.
 */
#include "features/files/drop/files_drop_target.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "core/ui/tests/ui_harness.h"
#include "features/files/drop/row_drag.h"
#include "testing/src/spin_until.h"

namespace ombrel::files::drop_test {

// Files f1 and f2 listed under A, and folder A itself when asked.
FilesMoveRequest fromA(bool withFolder = false) {
  FilesMoveRequest request;
  request.files = {{FolderKey("A"), "f1"}, {FolderKey("A"), "f2"}};
  request.sources = {FolderKey("A")};
  if (withFolder) {
    request.folderIds = {"A"};
    request.blocked = {"A", "A1"};
    // Replaces the earlier source instead of adding to it: with the folder in the drag, the
    // request starts from the top level, where A sits. That is why the table expects the top level
    // to refuse this drag but take the files alone.
    request.sources = {std::nullopt};
  }
  return request;
}

TEST(FilesDropTarget, TakesOnlyDragsThatCanMoveIntoItsFolder) {
  struct Case {
    const char* name;
    QVariant folder;
    bool withFolder;
    bool taken;
  };
  for (const auto& c : std::vector<Case>{
           {"files onto the folder they are listed under", QString("A"), false, false},
           {"files onto another folder", QString("B"), false, true},
           {"files onto the top level", QVariant(), false, true},
           {"a folder onto itself", QString("A"), true, false},
           {"a folder onto its subfolder", QString("A1"), true, false},
           {"a folder onto the top level it is in", QVariant(), true, false},
       }) {
    SCOPED_TRACE(c.name);
    FilesDropTargetState target;
    target.setFolderId(c.folder);
    FilesDragPayload drag(fromA(c.withFolder));
    QSignalSpy dropped(&target, &FilesDropTargetState::dropped);
    EXPECT_EQ(target.enter(&drag), c.taken);
    EXPECT_EQ(target.lit(), c.taken);
    // Called even when enter() refused, because drop() has to judge the drag by itself: a refused
    // one must emit nothing and leave the payload unmarked.
    target.drop(&drag);
    EXPECT_FALSE(target.lit());
    EXPECT_EQ(dropped.count(), c.taken ? 1 : 0);
    EXPECT_EQ(drag.dropped(), c.taken);
  }
  // Anything that is not a drag of Files rows is refused.
  FilesDropTargetState target;
  // A plain QObject fails the cast to a payload, and so does null, so both end in the same
  // refusal.
  QObject stranger;
  EXPECT_FALSE(target.enter(&stranger));
  EXPECT_FALSE(target.enter(nullptr));
}

TEST(FilesDropTarget, HoveringOpensTheFolderOnlyAfterTheDelayAndOnlyWhereItOpens) {
  FilesDropTargetState row;
  row.setFolderId(QString("B"));
  row.setOpens(true);
  FilesDragPayload drag(fromA());
  QSignalSpy opened(&row, &FilesDropTargetState::openRequested);

  // Leaving before the delay opens nothing.
  ASSERT_TRUE(row.enter(&drag));
  EXPECT_TRUE(row.openPending());
  row.leave();
  EXPECT_FALSE(row.openPending());
  EXPECT_FALSE(drag.opened());

  ASSERT_TRUE(row.enter(&drag));
  // Exactly one signal is expected, from the second hover; the first one's timer was stopped by
  // leave().
  ASSERT_TRUE(::ombrel::testing::spinUntil([&] { return opened.count() == 1; }));
  EXPECT_TRUE(drag.opened());
  EXPECT_FALSE(row.openPending());

  // The sidebar's Files item takes drops but never opens anything.
  FilesDropTargetState sidebar;
  // A new payload is needed because the opened mark is never taken back: the first drag already
  // carries it, so the last check below would fail with it.
  FilesDragPayload other(fromA());
  ASSERT_TRUE(sidebar.enter(&other));
  // No timer runs since opening is off unless it is set.
  EXPECT_FALSE(sidebar.openPending());
  // A drop cancels a pending open.
  ASSERT_TRUE(row.enter(&other));
  row.drop(&other);
  EXPECT_FALSE(row.openPending());
  EXPECT_FALSE(other.opened());
}

TEST(FilesDropTarget, ARowDragStartsPastSixPixelsInAStraightLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> moves;
    bool claimed;
  };
  // The distance is the length of the summed movement, and it must exceed 6. Two steps of (3, 3)
  // sum to (6, 6), about 8.5, and (4.5, 4.5) gives about 6.4, so both claim. Going 5 out, 5 back
  // and 3 out never gets further than 5 from the start, although the path is 13 long.
  for (const auto& c : std::vector<Case>{
           {"six pixels across stays a click", {{6, 0}}, false},
           {"a little more starts the drag", {{6.1, 0}}, true},
           {"small steps add up", {{3, 3}, {3, 3}}, true},
           {"along both axes, under six in each", {{4.5, 4.5}}, true},
           {"back and forth ends near the start", {{5, 0}, {-5, 0}, {3, 0}}, false},
       }) {
    SCOPED_TRACE(c.name);
    RowDragTracker tracker;
    for (auto [dx, dy] : c.moves)
      tracker.moved(dx, dy);
    EXPECT_EQ(tracker.claimed(), c.claimed);
  }
}

TEST(FilesDropTarget, TheTargetLoadsAndLightsUnderADragOfRows) {
  ::ombrel::testing::UiHarness ui;
  auto* window = ui.load(QStringLiteral(R"(
      Loader {
        width: 100; height: 40
        source: "qrc:/qt/qml/Ombrel/FilesDrop/qml/FilesDropTarget.qml"
        onLoaded: {
          item.objectName = "target"
          item.folderId = "B"
          item.opens = true
        }
      })"),
                         200, 100);
  ASSERT_TRUE(window);
  auto* target = ::ombrel::testing::findShownItem(window, "target");
  ASSERT_TRUE(target);
  EXPECT_FALSE(target->property("lit").toBool());
  // Ties the key in the QML to the C++ constant; if the two differed, the target would not take
  // drags of rows.
  EXPECT_EQ(target->property("keys").toStringList(), QStringList{kFilesRowsDragKey});
}

}  // namespace ombrel::files::drop_test

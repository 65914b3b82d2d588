// The move picker sheet offscreen over a real index: what it shows, what it closes with, the folder it
// makes, and how it looks in both palettes.
#include "core/log/log.h"
#include "features/albums/screens/tests/album_screens_rig.h"
#include "features/files/index/files_queries.h"
#include "features/files/picker/move_picker_model.h"

namespace ombrel::files::picker_sheet_test {

using ::ombrel::testing::clickItem;
using ::ombrel::testing::findShownItem;
using ::ombrel::testing::spinUntil;

// The index comes from `library`, while the sheet runs in the offscreen window of the base
// fixture. `refresh` is empty until a watch from `watch()` has been called, so a test can use it
// only after the sheet has subscribed.
struct MovePickerSheet : ::ombrel::testing::AlbumScreensTest {
  ::ombrel::testing::AlbumLibrary library;
  std::string folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
    return library.albums.create(name, kFileFolderKind, parent);
  }
  // The index as the Files area would hand it over, read afresh on each call.
  FilesIndexWatch watch() {
    // The callback gets an index at once, then again on each `refresh()`. A second sheet's watch
    // replaces `refresh`, which then reaches the newer sheet alone.
    return [this](std::function<void(const FilesIndexPtr&)> onIndex) {
      onIndex(loadFilesIndex(*library.index));
      refresh = [this, onIndex] { onIndex(loadFilesIndex(*library.index)); };
      return Subscription();
    };
  }
  std::function<void()> refresh;
  // Without a shown list this gives an empty result instead of failing, so it can be polled inside
  // `spinUntil`.
  QStringList keys() {
    QStringList out;
    if (auto* list = findShownItem(window_, "filesMoveList"))
      for (const auto& line : list->property("model").toList())
        out << line.toMap().value("key").toString();
    return out;
  }
};

// Opening down to the source is what makes the count below come out: the top line, Work, Taxes
// 2024, Receipts, the Photos folder and Archive are six lines. With Work or Taxes 2024 closed,
// Receipts would not be among them.
TEST_F(MovePickerSheet, ShowsTheTreeOpenAtTheSourceAndClosesWithTheChoice) {
  Log::setConsole(false);
  const auto work = folder("Work");
  const auto taxes = folder("Taxes 2024", work);
  folder("Receipts", taxes);
  // A name with markup characters goes through the list like any other and is one of the six
  // lines.
  folder("<img src=x> Photos");
  folder("Archive");
  FilesMoveRequest request;
  // Three files and no label, so the title gives the count instead of a name.
  request.files = {{taxes, "f1"}, {taxes, "f2"}, {taxes, "f3"}};
  request.sources = {taxes};
  ASSERT_TRUE(load(900, 640));
  auto picking = showMovePicker(host(), library.container, request, watch());
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "filesMoveList"); }));
  ui_.settle(20);
  EXPECT_EQ(keys().size(), 6) << keys().join(",").toStdString();
  EXPECT_EQ(findShownItem(window_, "filesMoveTitle")->property("text").toString(), "Move 3 items to");
  // Nothing is chosen when the sheet opens, not even the source folder, so there is nothing to
  // confirm yet.
  EXPECT_FALSE(findShownItem(window_, "filesMoveConfirm")->isEnabled());
  EXPECT_TRUE(findShownItem(window_, "filesMoveCancel"));
  QTest::keyClick(window_, Qt::Key_Down);
  ui_.settle();
  EXPECT_TRUE(findShownItem(window_, "filesMoveConfirm")->isEnabled());
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "files-move-picker");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  ASSERT_TRUE(clickItem(ui_, window_, "filesMoveConfirm"));
  auto choice = finish(picking);
  ASSERT_TRUE(choice);
  // The result is nested: the outer value says the sheet has closed, the next one holds a choice
  // or nothing, and a choice whose folder is nullopt means the top level. Escape therefore gives a
  // set outer value with nullopt in it.
  ASSERT_TRUE(*choice);
  EXPECT_EQ(**choice, FilesMoveChoice{std::nullopt});  // the top line: Arrow Down from nothing

  // Escape closes it with nothing.
  auto again = showMovePicker(host(), library.container, request, watch());
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "filesMoveList"); }));
  ui_.settle(20);
  QTest::keyClick(window_, Qt::Key_Escape);
  auto escaped = finish(again);
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped, std::nullopt);
}

// At 420 px the sheet has no Cancel button, so the test covers the two other ways out. Each one
// needs its own sheet, since the first dismissal closes it.
TEST_F(MovePickerSheet, ANarrowWindowShowsASheetWithoutCancelAndAPressOutsideClosesWithNothing) {
  Log::setConsole(false);
  const auto work = folder("Work");
  FilesMoveRequest request;
  request.folderIds = {work};
  // The moved folder blocks itself: it cannot be its own target.
  request.blocked = {work};
  request.sources = {std::nullopt};
  request.label = "Work";
  ASSERT_TRUE(load(420, 640));
  auto picking = showMovePicker(host(), library.container, request, watch());
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "filesMoveList"); }));
  ui_.settle(20);
  EXPECT_FALSE(findShownItem(window_, "filesMoveCancel"));
  EXPECT_EQ(findShownItem(window_, "filesMoveTitle")->property("text").toString(), "Move \"Work\" to");
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "files-move-picker-narrow");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // Escape dismisses it, and so does a press above the sheet.
  QTest::keyClick(window_, Qt::Key_Escape);
  auto escaped = finish(picking);
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped, std::nullopt);
  auto again = showMovePicker(host(), library.container, request, watch());
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "filesMoveList"); }));
  ui_.settle(20);
  // The point is 40 px below the top edge of a 640 px high window, clear of the sheet.
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, QPoint(200, 40));
  auto choice = finish(again);
  ASSERT_TRUE(choice);
  EXPECT_EQ(*choice, std::nullopt);
}

// Nothing is chosen before New folder is pressed, so the parent comes from the single source,
// Work.
TEST_F(MovePickerSheet, NewFolderMakesTheFolderInsideTheSourceAndChoosesIt) {
  Log::setConsole(false);
  const auto work = folder("Work");
  FilesMoveRequest request;
  request.files = {{work, "f1"}};
  request.sources = {work};
  request.label = "a.pdf";
  ASSERT_TRUE(load(900, 640));
  auto picking = showMovePicker(host(), library.container, request, watch());
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "filesMoveList"); }));
  ui_.settle(20);
  ASSERT_TRUE(clickItem(ui_, window_, "filesMoveNewFolder"));
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "albumNameField"); }));
  ui_.settle(20);
  type("Drafts");
  QTest::keyClick(window_, Qt::Key_Return);
  // Confirm turns on before the index knows the folder: the sheet takes the new folder as its
  // choice right after making it.
  ASSERT_TRUE(spinUntil([&] { return findShownItem(window_, "filesMoveConfirm")->isEnabled(); }));
  // The sheet sees Drafts in its tree only once the index is handed over again. Then three lines
  // show: the top line, Work and Drafts.
  refresh();
  ASSERT_TRUE(spinUntil([&] { return keys().size() == 3; })) << keys().join(",").toStdString();
  ASSERT_TRUE(clickItem(ui_, window_, "filesMoveConfirm"));
  auto choice = finish(picking);
  // The checks run from the outside in, because the lines below dereference each level.
  ASSERT_TRUE(choice && *choice && (*choice)->folderId);
  const auto made = library.row(*(*choice)->folderId);
  EXPECT_EQ(made.kind(), kFileFolderKind);
  EXPECT_EQ(made.parentId(), std::optional<std::string>(work));
}

}  // namespace ombrel::files::picker_sheet_test

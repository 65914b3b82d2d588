/*
 * Drives the picker's logic without a window: a request says what moves and from where, `rebuild`
 * gives the picker an index, and taps or keys then change its choice. `tree()` supplies the same
 * five folders to the tests that need lines, and `shown()` turns the picker's lines into short
 * texts, so one comparison checks order, depth, open state and what is disabled. Times are passed
 * in as plain numbers, so double taps need no waiting. A picker has no folder lines before
 * `rebuild` has brought an index with folders.
 */
#include "features/files/picker/move_picker.h"
#include "core_sync/src/db/tables/collections_g.h"

#include <gtest/gtest.h>

namespace ombrel::files::picker_test {

// Folders A (A1 (A1a)), B and C at the top level; no files.
FilesIndexPtr tree() {
  std::vector<sync::db::CollectionRow> rows;
  for (auto [id, parent] : {std::pair<const char*, const char*>{"A", nullptr},
                            {"A1", "A"},
                            {"A1a", "A1"},
                            {"B", nullptr},
                            {"C", nullptr}}) {
    sync::db::CollectionRow::Fields fields;
    fields.id = id;
    fields.kind = kFileFolderKind;
    fields.name = std::string(id);
    // A top-level folder leaves `parentId` unset. The check is needed because a std::string cannot
    // be made from a null pointer.
    if (parent) fields.parentId = std::string(parent);
    fields.createdHlc = "c";
    rows.emplace_back(fields);
  }
  return FilesIndex::build("[]", rows);
}

// Files f0, f1 and so on, all lying in `from`. Only a single file gets a label; without one the
// title counts the items.
FilesMoveRequest filesIn(FolderKey from, int count = 1) {
  FilesMoveRequest request;
  for (int i = 0; i < count; ++i)
    request.files.push_back({from, "f" + std::to_string(i)});
  request.sources = {from};
  if (count == 1) request.label = "report.pdf";
  return request;
}

// `blocked` has to name the folder itself and those below it, as nothing here works them out. The
// source is the top level whatever `id` is, so a test with a deeper folder sets `sources` itself.
FilesMoveRequest folderMove(const std::string& id, const std::set<std::string>& blocked) {
  FilesMoveRequest request;
  request.folderIds = {id};
  request.blocked = blocked;
  request.sources = {std::nullopt};
  request.label = id;
  return request;
}

// One text per line: a space for each level, the id or "top", then "v" for open or ">" for closed
// if it has children, "off" if it cannot take the move and "here" if it is the source. A1 at depth
// 2, open and the source, reads "  A1 v off here".
std::vector<std::string> shown(const MovePicker& picker) {
  std::vector<std::string> out;
  for (const auto& line : picker.lines()) {
    std::string text = std::string(static_cast<size_t>(line.depth), ' ') + line.id.value_or("top");
    if (line.hasChildren) text += line.expanded ? " v" : " >";
    if (!picker.enabled(line)) text += " off";
    if (picker.here(line)) text += " here";
    out.push_back(text);
  }
  return out;
}

using Lines = std::vector<std::string>;

// The first index may be empty, so opening down to the source has to wait for one that holds it.
// It happens once: a later rebuild must not undo what was closed by hand.
TEST(MovePicker, OpensDownToTheSourceOnceTheIndexHoldsIt) {
  MovePicker picker(filesIn("A1"));
  picker.rebuild(FilesIndex::empty());
  EXPECT_EQ(shown(picker), (Lines{"top v"}));
  picker.rebuild(tree());
  EXPECT_EQ(shown(picker), (Lines{"top v", " A v", "  A1 v off here", "   A1a", " B", " C"}));
  EXPECT_FALSE(picker.confirm());
  // What the person closes afterwards stays closed on later rebuilds.
  picker.toggle("A");
  picker.rebuild(tree());
  EXPECT_EQ(shown(picker), (Lines{"top v", " A >", " B", " C"}));
  EXPECT_EQ(picker.title(), "Move \"report.pdf\" to");
  FilesMoveRequest several = filesIn("A1", 3);
  EXPECT_EQ(MovePicker(several).title(), "Move 3 items to");
}

TEST(MovePicker, AMovedFolderIsDisabledAndNeverOpens) {
  MovePicker picker(folderMove("A", {"A", "A1", "A1a"}));
  picker.rebuild(tree());
  // A has children in the tree but shows no arrow: a moved folder counts as a line without
  // children, which also keeps A1 and A1a out of reach.
  EXPECT_EQ(shown(picker), (Lines{"top v off here", " A off", " B", " C"}));
  // A tap on a disabled folder without children does nothing.
  EXPECT_FALSE(picker.tapRow("A", 0));
  EXPECT_FALSE(picker.hasChoice());
  // Arrow Down with nothing chosen skips what cannot take the move: the top line and A.
  EXPECT_TRUE(picker.key(MovePickerKey::down));
  EXPECT_EQ(picker.choice(), FolderKey("B"));
  EXPECT_TRUE(picker.key(MovePickerKey::up));  // nothing above B can take it: no change
  EXPECT_EQ(picker.choice(), FolderKey("B"));
}

// The return value of `key` says whether the key was handled, not whether anything changed: Up
// with nothing above gives true, while Right on an open line gives false.
TEST(MovePicker, KeysStepChooseAndToggle) {
  MovePicker picker(filesIn("C"));
  picker.rebuild(tree());
  EXPECT_TRUE(picker.key(MovePickerKey::up));  // nothing chosen: nothing above
  EXPECT_FALSE(picker.hasChoice());
  EXPECT_FALSE(picker.key(MovePickerKey::right));  // nothing chosen: ignored
  EXPECT_TRUE(picker.key(MovePickerKey::down));
  // The top line's own key is nullopt, so `hasChoice()` is what tells it from having chosen
  // nothing.
  EXPECT_EQ(picker.choice(), std::nullopt);      // the top line
  EXPECT_TRUE(picker.key(MovePickerKey::left));  // the top line is open: handled, nothing changes
  EXPECT_FALSE(picker.key(MovePickerKey::right));
  picker.key(MovePickerKey::down);
  EXPECT_EQ(picker.choice(), FolderKey("A"));
  EXPECT_TRUE(picker.key(MovePickerKey::right));
  EXPECT_EQ(shown(picker), (Lines{"top v", " A v", "  A1 >", " B", " C off here"}));
  EXPECT_FALSE(picker.key(MovePickerKey::right));  // already open
  // A is open now, so the first step goes to A1 and the second to B.
  picker.key(MovePickerKey::down);
  picker.key(MovePickerKey::down);
  EXPECT_EQ(picker.choice(), FolderKey("B"));
  picker.key(MovePickerKey::down);  // C is where the file is: no line below takes it
  EXPECT_EQ(picker.choice(), FolderKey("B"));
  EXPECT_FALSE(picker.key(MovePickerKey::other));
  EXPECT_EQ(picker.confirm(), (FilesMoveChoice{FolderKey("B")}));
}

// The files already lie at the top level, so that line cannot take them and A is the first that
// can.
TEST(MovePicker, ArrowDownFromNothingSkipsTheTopLineWhenEverythingIsThere) {
  MovePicker picker(filesIn(std::nullopt, 2));
  picker.rebuild(tree());
  picker.key(MovePickerKey::down);
  EXPECT_EQ(picker.choice(), FolderKey("A"));
}

// Two taps on one line count as a pair when less than 400 ms apart: 1000 and 1399 are 399 ms apart
// and close the picker, 1450 and 1850 are exactly 400 and do not. A completed pair is used up, and
// a tap on another line starts a new one.
TEST(MovePicker, TwoQuickTapsCloseAndAThirdStartsOver) {
  MovePicker picker(filesIn("C"));
  picker.rebuild(tree());
  EXPECT_FALSE(picker.tapRow("B", 1000));
  EXPECT_EQ(picker.tapRow("B", 1399), (FilesMoveChoice{FolderKey("B")}));
  EXPECT_FALSE(picker.tapRow("B", 1450));  // the third tap is a first tap again
  EXPECT_FALSE(picker.tapRow("B", 1850));  // too slow: 400 ms
  EXPECT_FALSE(picker.tapRow("A", 1900));  // another line
  EXPECT_FALSE(picker.tapRow(std::nullopt, 1950));
  EXPECT_EQ(picker.tapRow(std::nullopt, 2000), (FilesMoveChoice{std::nullopt}));
  EXPECT_FALSE(picker.tapRow("C", 2100));  // where the file is: nothing
  // The tap on the disabled C left the earlier choice, the top line, in place.
  EXPECT_EQ(picker.choice(), std::nullopt);
}

// On such a line a tap only toggles. A starts open because it is the source, so here the tap
// closes it, and nothing gets chosen.
TEST(MovePicker, ATapOnADisabledFolderWithChildrenOpensIt) {
  MovePicker picker(filesIn("A"));
  picker.rebuild(tree());
  EXPECT_EQ(shown(picker), (Lines{"top v", " A v off here", "  A1 >", " B", " C"}));
  EXPECT_FALSE(picker.tapRow("A", 0));
  EXPECT_EQ(shown(picker), (Lines{"top v", " A > off here", " B", " C"}));
  EXPECT_FALSE(picker.hasChoice());
}

TEST(MovePicker, NewFolderGoesIntoTheChoiceOrTheSingleSource) {
  struct Case {
    const char* name;
    FilesMoveRequest request;
    // Two levels: an unset value means no tap at all, while a set value holding an empty key means
    // the top line was tapped.
    std::optional<FolderKey> chosen;
    FolderKey parent;
    std::string title;
  };
  FilesMoveRequest mixed = filesIn("A");
  mixed.sources = {FolderKey("A"), FolderKey("B")};
  // The only source, A1, is itself among the moved folders, so the parent falls back to the top
  // level.
  FilesMoveRequest blockedSource = folderMove("A1a", {"A1", "A1a"});
  blockedSource.sources = {FolderKey("A1")};
  for (const auto& c : std::vector<Case>{
           {"the top line chosen", filesIn("A"), FolderKey(), std::nullopt, "New folder in Files"},
           {"a folder chosen", filesIn("A"), FolderKey("B"), "B", "New folder in B"},
           {"nothing chosen, all in A", filesIn("A"), std::nullopt, "A", "New folder in A"},
           {"nothing chosen, several sources", mixed, std::nullopt, std::nullopt, "New folder in Files"},
           {"a moved folder is no parent", blockedSource, std::nullopt, std::nullopt, "New folder in Files"},
       }) {
    SCOPED_TRACE(c.name);
    MovePicker picker(c.request);
    picker.rebuild(tree());
    // A single tap chooses without closing the picker.
    if (c.chosen) picker.tapRow(*c.chosen, 0);
    EXPECT_EQ(picker.newFolderParent(), c.parent);
    EXPECT_EQ(picker.newFolderTitle(), c.title);
  }
  // The new folder is the choice at once; its parent opens.
  MovePicker picker(filesIn("B"));
  picker.rebuild(tree());
  picker.toggle("A");
  picker.folderCreated("A", "new");
  // "new" is not in the index yet, so no line shows it below, yet it can already be confirmed.
  EXPECT_EQ(picker.confirm(), (FilesMoveChoice{FolderKey("new")}));
  EXPECT_EQ(shown(picker), (Lines{"top v", " A v", "  A1 >", " B off here", " C"}));
}

// Each level past the first adds 20, up to depth 7: depth 2 gives 20, depth 7 gives (7 - 1) * 20 =
// 120, and depth 12 stays at 120.
TEST(MovePicker, DeepLinesKeepTheIndentOfDepthSeven) {
  EXPECT_EQ(movePickerIndent(0), 0);
  EXPECT_EQ(movePickerIndent(1), 0);
  EXPECT_EQ(movePickerIndent(2), 20);
  EXPECT_EQ(movePickerIndent(7), 120);
  EXPECT_EQ(movePickerIndent(12), 120);
}

}  // namespace ombrel::files::picker_test

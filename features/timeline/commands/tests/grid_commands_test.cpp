#include "features/timeline/commands/grid_commands.h"

#include <gtest/gtest.h>

#include <Qt>
#include <functional>
#include <set>

#include "core/ui/dialog_rules.h"
#include "features/timeline/commands/tests/fake_grid_host.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/model/tests/model_fixtures.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

KeyPress press(int key, std::string mods = "", KeyPress::Type type = KeyPress::Type::down) {
  KeyPress p;
  p.type = type;
  p.key = key;
  p.ctrl = mods.find('c') != std::string::npos;
  p.shift = mods.find('s') != std::string::npos;
  p.alt = mods.find('a') != std::string::npos;
  p.keypad = mods.find('k') != std::string::npos;
  return p;
}

struct Rig {
  explicit Rig(TimelineScope scope) : host(std::move(scope)) {
    selection.setExpansion([this](const std::string& id) {
      int cell = host.snapshot_->indexOf(id);
      return host.snapshot_->cellFrames(cell);
    });
  }
  FakeHost host;
  TimelineSelection selection;
  std::shared_ptr<FakeFileActions> files = std::make_shared<FakeFileActions>();
  std::shared_ptr<FakePendingActions> pending = std::make_shared<FakePendingActions>();
  GridCommands commands{host, selection, files, pending};
};

const TimelineScope kPhotos = TimelineScope::timeline();
const TimelineScope kTrash = TimelineScope(TimelineScopeKind::trash);
const TimelineScope kArchive = TimelineScope(TimelineScopeKind::archived);
const TimelineScope kAlbum = TimelineScope::collection("al");
const TimelineScope kGuessed = TimelineScope::review(ReviewFilter::guessedDate);

TEST(GridCommands, KeyMapAcrossScopes) {
  struct Case {
    const char* name;
    TimelineScope scope;
    std::vector<std::string> selected;  // else the cursor on cell 1, visible
    KeyPress key;
    bool handled;
    std::vector<std::string> fileCalls;
    std::vector<std::string> hostLog;
  };
  const Case cases[] = {
      {"F favourites", kPhotos, {}, press(Qt::Key_F), true, {"setFavorite e1 1"}, {}},
      {"F in the trash", kTrash, {}, press(Qt::Key_F), false, {}, {}},
      {"F in the archive", kArchive, {}, press(Qt::Key_F), false, {}, {}},
      {"F on all favourites clears", kPhotos, {"e4"}, press(Qt::Key_F), true, {"setFavorite e4 0"}, {}},
      {"F on a mix makes all favourites",
       kPhotos,
       {"e4", "e5"},
       press(Qt::Key_F),
       true,
       {"setFavorite e4,e5 1"},
       {}},
      {"F held makes favourites once",
       kPhotos,
       {},
       press(Qt::Key_F, "", KeyPress::Type::repeat),
       true,
       {},
       {}},
      {"Delete moves to the trash",
       kPhotos,
       {},
       press(Qt::Key_Delete),
       true,
       {"trash e1"},
       {"Move to trash? e1"}},
      {"Backspace too", kAlbum, {}, press(Qt::Key_Backspace), true, {"trash e1"}, {"Move to trash? e1"}},
      {"Delete in the trash deletes after asking",
       kTrash,
       {},
       press(Qt::Key_Delete),
       true,
       {"deletePermanently e1"},
       {"Delete permanently? e1"}},
      {"Ctrl+Backspace in the trash too",
       kTrash,
       {},
       press(Qt::Key_Backspace, "c"),
       true,
       {"deletePermanently e1"},
       {"Delete permanently? e1"}},
      {"R restores in the trash", kTrash, {}, press(Qt::Key_R), true, {"restore e1"}, {}},
      {"R elsewhere is nothing", kPhotos, {}, press(Qt::Key_R), false, {}, {}},
      {"Shift+R rotates", kPhotos, {}, press(Qt::Key_R, "s"), true, {"rotate e1 1"}, {}},
      {"C in a normal grid", kPhotos, {}, press(Qt::Key_C), false, {}, {}},
      {"C confirms guessed dates", kGuessed, {}, press(Qt::Key_C), true, {"confirmDates e1"}, {}},
      {"3 rates", kPhotos, {}, press(Qt::Key_3), true, {"setRating e1 3"}, {}},
      {"keypad 0 clears the rating", kPhotos, {}, press(Qt::Key_0, "k"), true, {"setRating e1 none"}, {}},
      {"A asks for an album", kAlbum, {}, press(Qt::Key_A), true, {"addToAlbum e1"}, {}},
      {"E saves copies", kPhotos, {}, press(Qt::Key_E), true, {"export e1"}, {}},
      {"D sets the date", kPhotos, {}, press(Qt::Key_D), true, {"setDate e1"}, {}},
      {"T edits details", kPhotos, {}, press(Qt::Key_T), true, {"editDetails e1"}, {}},
      {"Shift+E enhances", kPhotos, {}, press(Qt::Key_E, "s"), true, {}, {"enhance e1"}},
      {"Ctrl+Shift+V without a copied look", kPhotos, {}, press(Qt::Key_V, "cs"), false, {}, {}},
      {"Ctrl+Shift+C copies the look", kPhotos, {}, press(Qt::Key_C, "cs"), true, {}, {"copy look e1"}},
      {"Ctrl+C copies, waiting files too",
       kPhotos,
       {"e1", "e2"},
       press(Qt::Key_C, "c"),
       true,
       {},
       {"copy e1,e2"}},
      {"Ctrl+Alt+C copies smaller", kPhotos, {}, press(Qt::Key_C, "ca"), true, {}, {"copy e1 smaller"}},
      {"Ctrl+C not in the trash", kTrash, {}, press(Qt::Key_C, "c"), false, {}, {}},
      {"Return opens", kArchive, {}, press(Qt::Key_Return), true, {}, {"viewer 1"}},
      {"I shows the inspector", kPhotos, {}, press(Qt::Key_I), true, {}, {"viewer 1 inspector"}},
      {"X on a file that does not wait", kPhotos, {}, press(Qt::Key_X), false, {}, {}},
      {"Ctrl+= zooms in", kAlbum, {}, press(Qt::Key_Equal, "c"), true, {}, {"step 1"}},
      {"Ctrl+keypad minus zooms out on repeat",
       kAlbum,
       {},
       press(Qt::Key_Minus, "ck", KeyPress::Type::repeat),
       true,
       {},
       {"step -1"}},
      {"Shift+F opens the filters", kPhotos, {}, press(Qt::Key_F, "s"), true, {}, {"filters by key"}},
      {"P goes to people", kPhotos, {}, press(Qt::Key_P), true, {}, {"go /people"}},
      {"P in an album", kAlbum, {}, press(Qt::Key_P), false, {}, {}},
      {"J asks for a month", kPhotos, {}, press(Qt::Key_J), true, {}, {"pick month of 1 years"}},
      {"J in an album", kAlbum, {}, press(Qt::Key_J), false, {}, {}},
      {"waiting files are skipped with a toast",
       kPhotos,
       {"e1", "e2"},
       press(Qt::Key_F),
       true,
       {"setFavorite e1 1"},
       {"Skipped 1 file still waiting to upload"}},
      {"only waiting files: nothing but the toast",
       kPhotos,
       {"e2"},
       press(Qt::Key_Delete),
       true,
       {},
       {"Skipped 1 file still waiting to upload"}},
      {"key up", kPhotos, {}, press(Qt::Key_F, "", KeyPress::Type::up), false, {}, {}},
  };
  for (const auto& c : cases) {
    Rig rig(c.scope);
    if (c.selected.empty()) {
      rig.selection.setCursor(1);
    } else {
      rig.selection.setSelected(c.selected, true);
    }
    EXPECT_EQ(rig.commands.onKey(c.key), c.handled) << c.name;
    EXPECT_EQ(rig.files->calls, c.fileCalls) << c.name;
    EXPECT_EQ(rig.host.log, c.hostLog) << c.name;
  }
}

TEST(GridCommands, RemoveFromQueueTakesEveryTarget) {
  Rig rig(kPhotos);
  rig.selection.setSelected({"e1", "e2"}, true);
  EXPECT_TRUE(rig.commands.onKey(press(Qt::Key_X)));
  ASSERT_EQ(rig.pending->removed.size(), 1u);
  EXPECT_EQ(rig.pending->removed[0], (std::vector<std::string>{"e1", "e2"}));
}

TEST(GridCommands, TrashMenuItemIsDisabledInTheTrashButTheKeyStillAsks) {
  Rig rig(kTrash);
  EXPECT_FALSE(rig.commands.enabledCommands().contains(static_cast<int>(PhotoCommand::trash)));
  EXPECT_TRUE(rig.commands.enabledCommands().contains(static_cast<int>(PhotoCommand::restore)));
  rig.selection.setSelected({"e3"}, true);
  rig.host.confirm_ = false;
  EXPECT_TRUE(rig.commands.onKey(press(Qt::Key_Delete)));
  EXPECT_EQ(rig.host.log, std::vector<std::string>{"Delete permanently? e3"});
  EXPECT_TRUE(rig.files->calls.empty()) << "not confirmed: nothing deleted";
  EXPECT_TRUE(rig.selection.contains("e3"));

  // The question's destructive button is never what Return presses.
  const std::vector<RoleEntry> question{{DialogRoleKind::cancel, false, true},
                                        {DialogRoleKind::action, true, true}};
  EXPECT_EQ(defaultButton(question), 0u);
}

TEST(GridCommands, EscapeStepsBackOneThingAtATime) {
  struct Case {
    const char* name;
    bool selected;
    bool filterRowOpen;
    bool filtersInUse;
    bool cursorVisible;
    bool handled;
    std::vector<std::string> log;
    bool selectedAfter;
    bool cursorVisibleAfter;
  };
  const Case cases[] = {
      {"selection goes first, the cursor stays", true, true, true, true, true, {}, false, true},
      {"the open filter row closes", false, true, false, true, true, {"filters by key"}, false, true},
      {"then the cursor hides", false, false, false, true, true, {}, false, false},
      {"nothing left: the key goes on", false, false, false, false, false, {}, false, false},
      {"filters in use are cleared, the open row stays",
       false,
       true,
       true,
       false,
       true,
       {"clear filters"},
       false,
       false},
  };
  for (const auto& c : cases) {
    Rig rig(kPhotos);
    rig.selection.setCursor(1, c.cursorVisible);
    if (c.selected) rig.selection.setSelected({"e1"}, true);
    rig.host.filterRowOpen_ = c.filterRowOpen;
    rig.host.filtersInUse_ = c.filtersInUse;
    rig.host.focus_ = false;  // Escape works also while a child holds the focus
    EXPECT_EQ(rig.commands.onKey(press(Qt::Key_Escape)), c.handled) << c.name;
    EXPECT_EQ(rig.host.log, c.log) << c.name;
    EXPECT_EQ(rig.selection.isActive(), c.selectedAfter) << c.name;
    EXPECT_EQ(rig.selection.cursorVisible(), c.cursorVisibleAfter) << c.name;
  }
}

TEST(GridCommands, MovingKeysWalkTheCellsInOrder) {
  struct Case {
    const char* name;
    int cursor;
    std::vector<KeyPress> keys;
    int target;
    std::vector<std::string> selected;
  };
  const Case cases[] = {
      {"Left on the first cell stays", 0, {press(Qt::Key_Left)}, 0, {}},
      {"Right on the last cell stays", 9, {press(Qt::Key_Right)}, 9, {}},
      {"Right crosses into the next day", 5, {press(Qt::Key_Right)}, 6, {}},
      {"Down moves a row in flat order", 3, {press(Qt::Key_Down)}, 7, {}},
      {"Up from the first row stays on the first cell", 2, {press(Qt::Key_Up)}, 0, {}},
      {"Home and End", 4, {press(Qt::Key_End)}, 9, {}},
      {"Ctrl+Up goes to the first", 7, {press(Qt::Key_Up, "c")}, 0, {}},
      {"Page Down moves a screen of rows", 0, {press(Qt::Key_PageDown)}, 8, {}},
      {"first arrow with no cursor lands on the top row", -1, {press(Qt::Key_Down)}, 0, {}},
      {"Shift+Down twice without an anchor",
       0,
       {press(Qt::Key_Down, "s"), press(Qt::Key_Down, "s")},
       8,
       {"e0", "e1", "e3", "e4", "e5", "e6", "e7", "e8", "e2"}},
      {"Shift+Up after Shift+Down adds from the old cursor, removes nothing",
       8,
       {press(Qt::Key_Down, "s"), press(Qt::Key_Up, "s")},
       5,
       {"e5", "e6", "e7", "e8", "e9"}},
      {"repeats walk too", 0, {press(Qt::Key_Right, "", KeyPress::Type::repeat)}, 1, {}},
  };
  for (const auto& c : cases) {
    Rig rig(kAlbum);
    rig.selection.setCursor(c.cursor, false);
    for (const auto& key : c.keys)
      EXPECT_TRUE(rig.commands.onKey(key)) << c.name;
    EXPECT_EQ(rig.selection.cursor(), c.target) << c.name;
    EXPECT_TRUE(rig.selection.cursorVisible()) << c.name;
    std::set<std::string> expected(c.selected.begin(), c.selected.end());
    std::set<std::string> got(rig.selection.ids().begin(), rig.selection.ids().end());
    EXPECT_EQ(got, expected) << c.name;
  }
}

TEST(GridCommands, TheCursorsCellIsKeptInView) {
  Rig rig(kAlbum);
  rig.selection.setCursor(4);
  EXPECT_TRUE(rig.commands.onKey(press(Qt::Key_Down)));  // cell 8: second day, top 326, bottom 426
  EXPECT_EQ(rig.host.log, std::vector<std::string>{"scroll 176 animated"});
  rig.host.log.clear();
  EXPECT_TRUE(rig.commands.onKey(press(Qt::Key_Home)));  // cell 0: top 88 under a month title
  EXPECT_EQ(rig.host.log, std::vector<std::string>{"scroll 0 animated"});
}

TEST(GridCommands, SpaceTogglesAndReturnUsesAHiddenCursor) {
  Rig rig(kAlbum);
  EXPECT_FALSE(rig.commands.onKey(press(Qt::Key_Space))) << "no cursor";
  rig.selection.setCursor(3, false);
  EXPECT_TRUE(rig.commands.onKey(press(Qt::Key_Space)));
  EXPECT_TRUE(rig.selection.contains("e3"));
  EXPECT_EQ(rig.selection.anchor(), 3);
  EXPECT_TRUE(rig.selection.cursorVisible());
  rig.selection.clear();
  EXPECT_FALSE(rig.commands.onKey(press(Qt::Key_I))) << "info wants a visible cursor";
  EXPECT_TRUE(rig.commands.onKey(press(Qt::Key_Return)));
  EXPECT_EQ(rig.host.log, std::vector<std::string>{"viewer 3"});
}

TEST(GridCommands, InfoOnANarrowWindowOpensTheSheet) {
  Rig rig(kAlbum);
  rig.host.window_ = 800;
  rig.selection.setSelected({"e6"}, true);
  EXPECT_TRUE(rig.commands.onKey(press(Qt::Key_I, "c")));
  EXPECT_EQ(rig.host.log, std::vector<std::string>{"info e6"});
}

TEST(GridCommands, EditDetailsUnselectsWhenSaved) {
  Rig rig(kAlbum);
  rig.selection.setSelected({"e1", "e2"}, true);
  EXPECT_TRUE(rig.commands.onKey(press(Qt::Key_T)));
  EXPECT_EQ(rig.files->calls, std::vector<std::string>{"editDetails e1"});
  EXPECT_FALSE(rig.selection.isActive()) << "the waiting one is unselected too";
}

TEST(GridCommands, MenuCommandsAndSelectAll) {
  Rig rig(kPhotos);
  rig.commands.runFromMenu(PhotoCommand::selectAll);
  EXPECT_EQ(rig.selection.count(), 10);
  rig.commands.runFromMenu(PhotoCommand::deselectAll);
  EXPECT_FALSE(rig.selection.isActive());

  rig.selection.setCursor(40, true);  // past the cells: clamped to the last
  rig.commands.runFromMenu(PhotoCommand::favorite);
  EXPECT_EQ(rig.files->calls, std::vector<std::string>{"setFavorite e9 1"});

  Rig empty(kPhotos);
  empty.host.geometry_.reset();
  empty.commands.runFromMenu(PhotoCommand::selectAll);
  EXPECT_EQ(empty.selection.count(), 0);
  EXPECT_FALSE(empty.commands.onKey(press(Qt::Key_F)));
}

TEST(GridCommands, JumpingToAMonthScrollsToItsFirstDay) {
  ZoneScope zone("UTC");
  Rig rig(kPhotos);
  rig.host.pickedMonth_ = YearMonth{2024, 3};
  rig.host.offset_ = 100;
  EXPECT_TRUE(rig.commands.onKey(press(Qt::Key_J)));
  EXPECT_EQ(rig.host.log, (std::vector<std::string>{"pick month of 1 years", "scroll 0"}));
  EXPECT_EQ(rig.selection.cursor(), 0);
  EXPECT_FALSE(rig.selection.cursorVisible());
}

TEST(GridCommands, DayHeadersSelectAndUnselectTheirDay) {
  Rig rig(kAlbum);
  rig.selection.beginSelecting();
  rig.commands.selectDay(1);
  EXPECT_EQ(rig.selection.ids(), (std::vector<std::string>{"e6", "e7", "e8", "e9"}));
  EXPECT_EQ(rig.selection.anchor(), 6);
  rig.commands.selectDay(1);
  EXPECT_EQ(rig.selection.count(), 0);
  EXPECT_TRUE(rig.selection.isActive()) << "select mode stays";
  EXPECT_EQ(rig.selection.anchor(), 6);
  rig.commands.selectDay(7);  // no such day
  EXPECT_EQ(rig.selection.count(), 0);
}

// While the grid holds only a first page (e0..e7: the first day whole, the second day's first two), select
// all and the page's last day act on the rows held at once and reach the rest once the whole list is in;
// the rows the page held stay as the user left them.
TEST(GridCommands, ChoicesOnAFirstPageReachTheWholeList) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> act;
    std::vector<std::string> onThePage;
    std::vector<std::string> whole;
  };
  const std::vector<std::string> page = {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7"};
  const std::vector<std::string> all = {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9"};
  const std::vector<Case> cases = {
      {"select all", [](Rig& rig) { rig.commands.selectAll(); }, page, all},
      {"the page's last day",
       [](Rig& rig) { rig.commands.selectDay(1); },
       {"e6", "e7"},
       {"e6", "e7", "e8", "e9"}},
      {"a day the page holds whole",
       [](Rig& rig) { rig.commands.selectDay(0); },
       {"e0", "e1", "e2", "e3", "e4", "e5"},
       {"e0", "e1", "e2", "e3", "e4", "e5"}},
      {"the last day selected and unselected",
       [](Rig& rig) {
         rig.commands.selectDay(1);
         rig.commands.selectDay(1);
       },
       {},
       {}},
      {"the last day unselected after select all",
       [](Rig& rig) {
         rig.commands.selectAll();
         rig.commands.selectDay(1);
       },
       {"e0", "e1", "e2", "e3", "e4", "e5"},
       {"e0", "e1", "e2", "e3", "e4", "e5"}},
      {"a cell unselected after select all",
       [](Rig& rig) {
         rig.commands.selectAll();
         rig.commands.selectCell(3);
       },
       {"e0", "e1", "e2", "e4", "e5", "e6", "e7"},
       {"e0", "e1", "e2", "e4", "e5", "e6", "e7", "e8", "e9"}},
      {"select all, then the selection cleared",
       [](Rig& rig) {
         rig.commands.selectAll();
         rig.selection.clear();
       },
       {},
       {}},
  };
  for (const auto& [name, act, onThePage, whole] : cases) {
    SCOPED_TRACE(name);
    Rig rig(kPhotos);
    const auto wholeList = rig.host.snapshot_;
    std::vector<TimelineEntry> rows(wholeList->entries().begin(), wholeList->entries().begin() + 8);
    rig.host.snapshot_ = TimelineSnapshot::fromEntries(firstPageOf(std::move(rows)), IsoDayTexts());
    ASSERT_TRUE(rig.host.snapshot_->partial());
    rig.host.geometry_.emplace(4, rig.host.snapshot_, 2, 100, 36, 52, 406);
    rig.selection.beginSelecting();
    act(rig);
    std::set<std::string> seen(rig.selection.ids().begin(), rig.selection.ids().end());
    EXPECT_EQ(seen, std::set<std::string>(onThePage.begin(), onThePage.end())) << "on the page";
    // Nothing more while the page is held; the whole list finishes the choices, once.
    rig.commands.snapshotChanged();
    rig.host.snapshot_ = wholeList;
    rig.host.geometry_.emplace(4, wholeList, 2, 100, 36, 52, 406);
    rig.commands.snapshotChanged();
    seen = std::set<std::string>(rig.selection.ids().begin(), rig.selection.ids().end());
    EXPECT_EQ(seen, std::set<std::string>(whole.begin(), whole.end())) << "on the whole list";
    rig.selection.clear();
    rig.commands.snapshotChanged();
    EXPECT_FALSE(rig.selection.isActive());
  }
}

TEST(GridCommands, TapsOpenToggleOrExtend) {
  struct Case {
    const char* name;
    std::vector<std::string> selected;
    int anchor;
    bool mouse, shift, ctrl;
    std::vector<std::string> after;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"a plain tap opens", {}, -1, true, false, false, {}, {"viewer 3"}},
      {"Ctrl-click selects", {}, -1, true, false, true, {"e3"}, {}},
      {"Ctrl with touch opens", {}, -1, false, false, true, {}, {"viewer 3"}},
      {"with a selection a tap toggles", {"e0"}, -1, false, false, false, {"e0", "e3"}, {}},
      {"Shift-click adds from the anchor", {"e0"}, 1, true, true, false, {"e0", "e1", "e2", "e3"}, {}},
      {"Shift-click without an anchor toggles", {"e0"}, -1, true, true, false, {"e0", "e3"}, {}},
      {"Shift-click without anything opens", {}, -1, true, true, false, {}, {"viewer 3"}},
  };
  for (const auto& c : cases) {
    Rig rig(kAlbum);
    rig.selection.setSelected(c.selected, true);
    rig.selection.setAnchor(c.anchor);
    rig.commands.tapCell(3, c.mouse, c.shift, c.ctrl);
    std::set<std::string> got(rig.selection.ids().begin(), rig.selection.ids().end());
    EXPECT_EQ(got, std::set<std::string>(c.after.begin(), c.after.end())) << c.name;
    EXPECT_EQ(rig.host.log, c.log) << c.name;
  }
}

TEST(GridCommands, SkipTexts) {
  EXPECT_EQ(skippedWaitingText(1), "Skipped 1 file still waiting to upload");
  EXPECT_EQ(skippedWaitingText(12), "Skipped 12 files still waiting to upload");
}

}  // namespace
}  // namespace ombrel

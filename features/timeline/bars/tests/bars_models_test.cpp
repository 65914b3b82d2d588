/*
 * Drives the selection bar, the photo menu, the grid menu and the bottom publisher as a screen
 * would, and checks what reaches the outside. Most tests build a BarsRig, select ids, trigger an
 * action and then read two records: host.log for questions, toasts and navigation, and
 * files->calls for work on the files. Selection, host and snapshot are shared by the bar and the
 * menu of a rig, so an action in one shows in the other. Later tests assemble the same parts
 * through TimelineBars, directly or from a provider container. Look-ups and batches finish on the
 * event loop, hence the spinUntil calls before their results are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <qcoro/qcorotimer.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <Qt>

#include "core/log/log.h"
#include "core/session/library_wiring.h"
#include "core/shell/app_shell.h"
#include "features/bursts/decisions/tests/told_toasts.h"
#include "features/edit/looks/look_clipboard.h"
#include "features/edit/tone/enhance.h"
#include "features/edit/tone/tests/memory_edit_library.h"
#include "features/timeline/bars/bottom_publisher.h"
#include "features/timeline/bars/grid_menu_model.h"
#include "features/timeline/bars/photo_menu_model.h"
#include "features/timeline/bars/selection_bar_model.h"
#include "features/timeline/bars/tests/bars_rig.h"
#include "features/timeline/bars/timeline_bars.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

using K = BarActionKind;
using A = PhotoMenuAction;

// Every way to the trash and to deleting for good asks first, and does nothing when refused.
TEST(BarsTrash, EveryPathAsksFirst) {
  // The question is expected whether or not it is confirmed; the calls stay empty when it is
  // refused.
  struct Case {
    const char* name;
    TimelineScopeKind scope;
    bool fromMenu;
    bool confirm;
    std::string asked;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"bar, photos", TimelineScopeKind::timeline, false, true, "Move to trash? e0,e1", {"trash e0,e1"}},
      {"bar, photos, refused", TimelineScopeKind::timeline, false, false, "Move to trash? e0,e1", {}},
      {"bar, trash",
       TimelineScopeKind::trash,
       false,
       true,
       "Delete permanently? e0,e1",
       {"deletePermanently e0,e1"}},
      {"bar, trash, refused", TimelineScopeKind::trash, false, false, "Delete permanently? e0,e1", {}},
      {"menu, photos", TimelineScopeKind::timeline, true, true, "Move to trash? e0,e1", {"trash e0,e1"}},
      {"menu, trash",
       TimelineScopeKind::trash,
       true,
       true,
       "Delete permanently? e0,e1",
       {"deletePermanently e0,e1"}},
      {"menu, trash, refused", TimelineScopeKind::trash, true, false, "Delete permanently? e0,e1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each case, so the log and the calls compared below hold nothing from the one
    // before.
    BarsRig rig{TimelineScope(c.scope)};
    // The answer the fake host will give, set before the action because the question is asked
    // while it runs.
    rig.host.confirm_ = c.confirm;
    rig.select({"e0", "e1"});
    const bool inTrash = c.scope == TimelineScopeKind::trash;
    if (c.fromMenu) {
      // Cell 0 is e0, which is part of the selection, so the menu acts on both files and not on
      // the one clicked.
      rig.menu->openAtCell(0, {10, 10});
      rig.chooseInMenu(inTrash ? A::deleteForever : A::trash);
    } else {
      rig.bar->trigger(static_cast<int>(inTrash ? K::deleteForever : K::trash));
    }
    // The whole log is compared: exactly one question and no other message, also when the answer
    // is no.
    EXPECT_EQ(rig.host.log, std::vector<std::string>{c.asked});
    EXPECT_EQ(rig.files->calls, c.calls);
    // A confirmed deletion ends the selection. After a refusal both files stay selected, so the
    // user can pick something else for them.
    EXPECT_EQ(rig.selection.count(), c.confirm ? 0 : 2);
  }
}

// Files still waiting to upload are left out of library actions, and a toast says how many. The
// favourite calls also show how the new value is picked: e4 alone is already a favourite, so it is
// turned off (0), while e0 with e4 is mixed and both are turned on (1).
TEST(BarsWaitingFiles, MixedSelectionsSkipThemWithTheToast) {
  struct Case {
    const char* name;
    std::vector<std::string> selected;
    bool fromMenu;
    std::vector<std::string> toasts;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"bar, one waiting",
       {"e2", "e4"},
       false,
       {"Skipped 1 file still waiting to upload"},
       {"setFavorite e4 0"}},
      {"bar, only waiting", {"e2"}, false, {"Skipped 1 file still waiting to upload"}, {}},
      {"menu, one waiting",
       {"e2", "e4"},
       true,
       {"Skipped 1 file still waiting to upload"},
       {"setFavorite e4 0"}},
      {"bar, none waiting", {"e0", "e4"}, false, {}, {"setFavorite e0,e4 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarsRig rig{TimelineScope::timeline()};
    rig.select(c.selected);
    if (c.fromMenu) {
      // Opens on the last selected file. A click outside the selection would drop it, and the menu
      // would then act on one cell.
      rig.menu->openAtCell(rig.host.snapshot_->indexOf(c.selected.back()), {});
      rig.chooseInMenu(A::favorite);
    } else {
      rig.bar->trigger(static_cast<int>(K::favorite));
    }
    // The toast comes once per action, and not at all when nothing was skipped.
    EXPECT_EQ(rig.host.log, c.toasts);
    EXPECT_EQ(rig.files->calls, c.calls);
    // The selection ends even in the case where e2 was the only file and nothing was called.
    EXPECT_FALSE(rig.selection.isActive());
  }

  // Two waiting files are counted in the toast; copying and leaving the queue take them all.
  BarsRig rig{TimelineScope::timeline()};
  // Replaces the ten cells before anything is selected, so the ids below are read against this
  // list: w1 and w2 are waiting, u is uploaded.
  rig.host.snapshot_ = TimelineSnapshot::fromEntries(listOf({[] {
                                                               auto e = entry("w1", utcMs(2024, 3, 6, 9));
                                                               e.pending = true;
                                                               return e;
                                                             }(),
                                                             [] {
                                                               auto e = entry("w2", utcMs(2024, 3, 6, 8));
                                                               e.pending = true;
                                                               return e;
                                                             }(),
                                                             entry("u", utcMs(2024, 3, 6, 7))}),
                                                     IsoDayTexts());
  rig.select({"w1", "w2", "u"});
  rig.bar->trigger(static_cast<int>(K::copy));
  // Neither copying nor leaving the queue ends the selection: the export further down still finds
  // the same three files. The uploaded u is handed to the queue as well, without being filtered
  // out here.
  rig.bar->trigger(static_cast<int>(K::removeFromQueue));
  EXPECT_EQ(rig.pending->removed, (std::vector<std::vector<std::string>>{{"w1", "w2", "u"}}));
  rig.bar->trigger(static_cast<int>(K::exportCopy));
  // Two lines for three actions: copying logs itself, the export tells of the two it skipped, and
  // leaving the queue says nothing.
  EXPECT_EQ(rig.host.log,
            (std::vector<std::string>{"copy w1,w2,u", "Skipped 2 files still waiting to upload"}));
  EXPECT_EQ(rig.files->calls, std::vector<std::string>{"export u"});
}

// Rotating and copying can be repeated on the same files, so they leave the selection alone.
// Rotation skips the waiting e2, yet without the toast: the log compared below holds the copy and
// nothing else.
TEST(SelectionBarModelTest, DirectActionsKeepTheSelection) {
  BarsRig rig{TimelineScope::timeline()};
  rig.select({"e0", "e2"});
  rig.bar->trigger(static_cast<int>(K::rotate));
  rig.bar->trigger(static_cast<int>(K::rotate));
  EXPECT_EQ(rig.files->calls, (std::vector<std::string>{"rotate e0 1", "rotate e0 1"}));
  EXPECT_EQ(rig.selection.count(), 2);
  // The second argument asks for the smaller copy, which the host sees as a suffix. The waiting e2
  // is copied too.
  rig.bar->trigger(static_cast<int>(K::copy), true);
  EXPECT_EQ(rig.host.log, std::vector<std::string>{"copy e0,e2 smaller"});
  // An action this build does not offer does nothing.
  rig.bar->trigger(static_cast<int>(K::archive));
  EXPECT_EQ(rig.selection.count(), 2);
}

// Uses 31 photos, one more than the limit, to see the refusal, then three to see the order in
// which they are handed over.
TEST(SelectionBarModelTest, CompareTakesUpToThirtyPhotos) {
  // Declared before the rig, because the callback given to it writes here by reference.
  std::vector<std::vector<std::string>> compared;
  LaterActions later;
  later.compare = [&](std::vector<std::string> ids) { compared.push_back(ids); };
  std::vector<TimelineEntry> entries;
  for (int i = 0; i < 31; ++i)
    entries.push_back(entry("p" + std::to_string(i), utcMs(2024, 3, 6, 10) - i * 1000));
  BarsRig rig{TimelineScope::timeline(), later};
  rig.host.snapshot_ = TimelineSnapshot::fromEntries(listOf(entries), IsoDayTexts());

  // Too many photos: the toast is the only effect. Nothing is compared and the 31 stay selected,
  // so the user can take some out and try again.
  rig.select(rig.host.snapshot_->ids());
  rig.bar->trigger(static_cast<int>(K::compare));
  EXPECT_EQ(rig.host.log, std::vector<std::string>{"Compare takes up to 30 photos at a time."});
  EXPECT_TRUE(compared.empty());
  EXPECT_EQ(rig.selection.count(), 31);

  // Picked out of order on purpose. A higher number is an older photo, so p5, p3, p0 can only come
  // from sorting by the snapshot and not from the order of selection.
  rig.selection.clear();
  rig.select({"p0", "p5", "p3"});
  rig.bar->trigger(static_cast<int>(K::compare));
  // Oldest first.
  EXPECT_EQ(compared, (std::vector<std::vector<std::string>>{{"p5", "p3", "p0"}}));
  // Unlike the refusal, a comparison that starts ends the selection.
  EXPECT_FALSE(rig.selection.isActive());
}

// Checks both what the bar shows for a selection and how often it says so. Each notice may make
// the view rebuild its lists, so a refresh that changes nothing must stay silent.
TEST(SelectionBarModelTest, FollowsTheSelection) {
  BarsRig rig{TimelineScope::timeline()};
  int changes = 0;
  QObject::connect(rig.bar.get(), &SelectionBarModel::changed, [&] { ++changes; });
  rig.selection.beginSelecting();
  EXPECT_EQ(rig.bar->title(), QStringLiteral("Select photos"));
  // The first main action is favouriting; it is there but greyed out until something is selected.
  EXPECT_FALSE(rig.bar->mainActions().front().toMap().value("enabled").toBool());
  EXPECT_FALSE(rig.bar->bottomMoreEnabled());
  EXPECT_TRUE(rig.bar->selectAllAction().value("enabled").toBool());
  rig.select({"e0", "e1", "e3"});
  EXPECT_EQ(rig.bar->title(), QStringLiteral("3 selected"));
  EXPECT_TRUE(rig.bar->mainActions().front().toMap().value("enabled").toBool());
  // 320 is below the 400 from which the title has room for the word "selected".
  rig.bar->setWindowWidth(320);
  EXPECT_EQ(rig.bar->title(), QStringLiteral("3"));
  rig.bar->trigger(static_cast<int>(K::selectAll));
  EXPECT_EQ(rig.bar->count(), 10);
  EXPECT_EQ(rig.bar->selectAllAction().value("label").toString(), QStringLiteral("All selected"));
  // Only a lower bound: the steps above may be told in more notices than there are steps. The
  // exact counts start from the value stored next.
  EXPECT_GE(changes, 3);
  // Every list of a drop refreshes the bar: with its facts and actions unchanged, nothing is told again.
  const int told = changes;
  rig.bar->refresh();
  rig.bar->refresh();
  EXPECT_EQ(changes, told);
  // A new list without two of the selected photos changes what the bar acts on.
  std::vector<TimelineEntry> fewer;
  for (int i = 0; i < 8; ++i)
    fewer.push_back(entry("e" + std::to_string(i), utcMs(2024, 3, 6, 10) - i * 1000));
  // The list now ends at e7 while the selection still names e8 and e9, so the facts differ
  // although the selection did not change.
  rig.host.snapshot_ = TimelineSnapshot::fromEntries(listOf(fewer), IsoDayTexts());
  rig.bar->refresh();
  // Exactly one notice for the new list, and one more below when the selection is cleared.
  EXPECT_EQ(changes, told + 1);
  rig.selection.clear();
  EXPECT_EQ(changes, told + 2);
  EXPECT_FALSE(rig.bar->active());
}

// Follows one menu through two right clicks. A click inside the selection acts on the whole of it;
// a click elsewhere drops the selection and acts on that cell.
TEST(PhotoMenuModelTest, RightClickOnACell) {
  BarsRig rig{TimelineScope::timeline()};
  QPointF shownAt;
  // Takes the position from the signal, which shows both that the menu is ready and where it
  // opens.
  QObject::connect(rig.menu.get(), &PhotoMenuModel::ready, [&](QPointF at) { shownAt = at; });

  // On a selected cell: the selection stays and the menu counts it; the cursor moves there unseen.
  rig.select({"e0", "e1", "e3", "e5", "e6"});
  rig.menu->openAtCell(3, {5, 6});
  EXPECT_EQ(rig.menu->ids().size(), 5u);
  EXPECT_EQ(rig.menu->menuEntries().front().label, "5 selected");
  EXPECT_EQ(rig.selection.cursor(), 3);
  EXPECT_FALSE(rig.selection.cursorVisible());
  // Checked without waiting: for several files the menu is ready before openAtCell returns.
  EXPECT_EQ(shownAt, QPointF(5, 6));

  // On another cell: the selection goes, the menu acts on the cell alone with no count line.
  rig.menu->openAtCell(7, {7, 8});
  EXPECT_FALSE(rig.selection.isActive());
  EXPECT_EQ(rig.menu->ids(), std::vector<std::string>{"e7"});
  EXPECT_EQ(rig.selection.cursor(), 7);
  // With no selection left to show what the menu acts on, the cursor is made visible on the
  // clicked cell.
  EXPECT_TRUE(rig.selection.cursorVisible());
  // The rating lookup answers before the cut-off.
  testing::spinUntil([&] { return shownAt == QPointF(7, 8); });
  // For a single file the count line is gone and the list starts with Open.
  EXPECT_EQ(rig.menu->menuEntries().front().label, "Open");

  // The second argument is the rating, which ends up as the 4 in the recorded call.
  rig.chooseInMenu(A::rate, 4);
  rig.chooseInMenu(A::open);
  rig.menu->closed();
  EXPECT_EQ(rig.files->calls, std::vector<std::string>{"setRating e7 4"});
  EXPECT_EQ(rig.host.log, std::vector<std::string>{"viewer 7"});
  // The visible cursor belonged to the open menu, so closing it hides the cursor again.
  EXPECT_FALSE(rig.selection.cursorVisible());
  // An entry the menu did not offer does nothing.
  rig.chooseInMenu(A::archive);
  // Still one call, the rating from before: the archive action was not among the entries and
  // reached nothing.
  EXPECT_EQ(rig.files->calls.size(), 1u);
}

// A repository whose file details answer only when the test lets them.
class SlowRepository : public FakeTimelineRepository {
 public:
  // The look-up answers when this timer fires, so a test decides the moment by starting it.
  QTimer answer;
  // The rating of 5 is a marker: the tests otherwise see 0, so a 5 in the menu would mean that a
  // late answer got in.
  QCoro::Task<std::optional<sync::db::FileDetails>> fileDetails(std::string) override {
    QTimer* answered = &answer;
    co_await answered;
    sync::db::FileDetails details;
    details.rating = 5;
    co_return details;
  }
};

// The menu waits for the rating only up to a cut-off. After that it shows without one, and an
// answer that comes later must neither show it again nor change the entry under the user's
// pointer.
TEST(PhotoMenuModelTest, ASlowRatingDoesNotHoldTheMenuBack) {
  BarsRig rig{TimelineScope::timeline()};
  auto slow = std::make_shared<SlowRepository>();
  // Single shot, so that the timer turns inactive once it has fired; the wait further down depends
  // on that.
  slow->answer.setSingleShot(true);
  // Answers only when restarted below.
  slow->answer.start(std::chrono::hours(1));
  // A menu of its own on the rig's parts, because the rig's menu reads from another repository.
  PhotoMenuModel menu(rig.commands, rig.host, rig.selection, rig.files, rig.pending, slow, {});
  int shown = 0;
  QObject::connect(&menu, &PhotoMenuModel::ready, [&] { ++shown; });
  menu.openAtCell(0, {});
  // Not shown yet: openAtCell returned while the look-up was still open.
  EXPECT_EQ(shown, 0);
  // The timer is an hour away, so only the cut-off can bring the menu up here.
  EXPECT_TRUE(testing::spinUntil([&] { return shown == 1; }));
  const auto& entries = menu.menuEntries();
  const auto rate = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.label == "Rate"; });
  ASSERT_NE(rate, entries.end());
  // No rating known in time reads as 0, and the Rate entry is offered all the same.
  EXPECT_EQ(rate->rating, 0);
  // The late answer changes nothing.
  slow->answer.start(0);
  // Waits until the timer has fired, then runs the event loop once more so that the resumed
  // look-up can deliver its 5 before the checks.
  testing::spinUntil([&] { return !slow->answer.isActive(); });
  QCoreApplication::processEvents();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.label == "Rate"; })->rating,
            0);
}

// Copies on this computer by id: answers at once, never before the test lets it ("slow"), or by failing.
class FakeLocalCopies : public LocalCopies {
 public:
  // An id without an entry in the map counts as absent, so a test names just the files it cares
  // about.
  enum class Answer { here, absent, slow, fails };
  std::map<std::string, Answer> answers;
  std::vector<std::string> asked;
  std::vector<std::string> revealed;
  QTimer late;
  // The id is noted before anything else, so a look-up that fails or hangs is counted too. The
  // throw happens inside a coroutine: the caller meets it when it awaits the task, not at the
  // call.
  QCoro::Task<bool> hasLocalFile(std::string id) override {
    asked.push_back(id);
    const Answer answer = answers.count(id) ? answers[id] : Answer::absent;
    if (answer == Answer::fails) throw std::runtime_error("no index");
    if (answer == Answer::slow) {
      QTimer* answered = &late;
      co_await answered;
      // A late yes and not a late no: if the menu took it in, an entry would appear and the test
      // would notice.
      co_return true;
    }
    co_return answer == Answer::here;
  }
  QCoro::Task<> revealLocalCopy(std::string id) override {
    revealed.push_back(id);
    co_return;
  }
  // Has to exist to complete the interface; the tests here go through revealLocalCopy, which
  // records.
  QCoro::Task<> reveal(std::string) override { co_return; }
};

// "Show in Files" is offered for one file with a copy here: its look-up runs beside the rating's, the menu
// shows once both answered, and a look-up that fails or is not back after the cut-off counts as none.
TEST(PhotoMenuModelTest, ShowInFilesIsOfferedForAFileWithALocalCopy) {
  using Answer = FakeLocalCopies::Answer;
  auto copies = std::make_shared<FakeLocalCopies>();
  copies->late.setSingleShot(true);
  // An hour is far beyond the cut-off, so the slow answer stays out until the timer is restarted.
  copies->late.start(std::chrono::hours(1));
  copies->answers = {
      {"e0", Answer::here}, {"e1", Answer::absent}, {"e2", Answer::fails}, {"e3", Answer::slow}};
  LaterActions later;
  later.localCopies = copies;
  BarsRig rig{TimelineScope::timeline(), later};
  int shown = 0;
  QObject::connect(rig.menu.get(), &PhotoMenuModel::ready, [&] { ++shown; });
  // Reads the entries anew on each call, because the same menu is opened on one cell after
  // another.
  const auto offered = [&] {
    const auto& entries = rig.menu->menuEntries();
    return std::any_of(entries.begin(), entries.end(), [](auto& e) { return e.label == "Show in Files"; });
  };
  struct Case {
    int cell;
    bool offered;
    bool atOnce;  // both look-ups answered without waiting for the cut-off
  };
  // Four answers on four cells. A failure on cell 2 is an answer as well, so that menu does not
  // wait; cell 3 alone has to sit out the cut-off.
  for (const Case c :
       {Case{0, true, true}, Case{1, false, true}, Case{2, false, true}, Case{3, false, false}}) {
    SCOPED_TRACE(c.cell);
    // Counted from here, since the signal adds up over the cases.
    const int before = shown;
    rig.menu->openAtCell(c.cell, {});
    // Read straight after the call: 1 means the menu was ready before openAtCell returned.
    EXPECT_EQ(shown - before, c.atOnce ? 1 : 0);
    ASSERT_TRUE(testing::spinUntil([&] { return shown == before + 1; }));
    EXPECT_EQ(offered(), c.offered);
  }
  // The slow answer that came late changes nothing.
  copies->late.start(0);
  testing::spinUntil([&] { return !copies->late.isActive(); });
  QCoreApplication::processEvents();
  // The menu still stands on cell 3, whose look-up has just said yes; the entry must not turn up
  // afterwards.
  EXPECT_FALSE(offered());

  rig.menu->openAtCell(0, {});
  // No waiting needed, as cell 0 answers at once. The assertion guards the choice below, which
  // would do nothing without the entry.
  ASSERT_TRUE(offered());
  rig.chooseInMenu(A::showInFiles);
  EXPECT_EQ(copies->revealed, std::vector<std::string>{"e0"});

  // Several files: no look-up, no entry.
  copies->asked.clear();
  rig.select({"e0", "e1"});
  rig.menu->openAtCell(0, {});
  // It is not enough that the entry is missing: the copies must not even have been asked.
  EXPECT_TRUE(copies->asked.empty());
  EXPECT_FALSE(offered());
}

// Callbacks for a grid menu over a made-up row of sizes. They hold the log and the level by
// reference, so both must outlive the menu built from them.
GridMenuCallbacks sizedMenu(std::vector<std::string>& log, int& level) {
  GridMenuCallbacks c;
  c.selectAll = [&log] { log.push_back("select all"); };
  c.jumpToDate = [&log] { log.push_back("jump"); };
  // Levels 0..5 give 8, 6, 6, 4, 3, 3 columns.
  c.columnsAt = [](int l) { return std::vector<int>{8, 6, 6, 4, 3, 3}.at(static_cast<size_t>(l)); };
  c.level = [&level] { return level; };
  // Moves until the number of columns changes, so that a step is always visible. From level 2 (6
  // columns), a step of -1 passes level 1, which also has 6, and lands on 0 with 8; a step of 1
  // stops at 3 with 4. The first move is made before the range is looked at, so the caller must
  // not step outwards from 0 or 5.
  c.step = [&level, c2 = c.columnsAt](int step) {
    int next = level;
    do
      next += step;
    while (next > 0 && next < 5 && c2(next) == c2(level));
    level = next;
  };
  return c;
}

// One string for the whole menu: a divider reads "--", the size row "size", and the rest their
// label with the shortcut in brackets, as in "Jump to date[J]".
std::string rowLabels(const GridMenuModel& model) {
  std::string text;
  for (const auto& row : model.menuRows())
    text += (text.empty() ? "" : "|") +
            (row.type == GridMenuRow::Type::divider ? "--"
             : row.type == GridMenuRow::Type::size
                 ? "size"
                 : row.label + (row.shortcut.empty() ? "" : "[" + row.shortcut + "]"));
  return text;
}

// The rows depend on the scope, on which callbacks are set and on whether there are photos.
// Choosing goes by the row's index at that moment, with dividers counted.
TEST(GridMenuModelTest, RowsPerScope) {
  std::vector<std::string> log;
  int level = 2;
  GridMenuModel photos(TimelineScope::timeline(), sizedMenu(log, level));
  EXPECT_EQ(rowLabels(photos), "Select all[Ctrl+A]|Jump to date[J]|--|size");
  // The Photos timeline keeps its menu while filters leave it empty.
  photos.setHasPhotos(false);
  EXPECT_EQ(rowLabels(photos), "Select all[Ctrl+A]|Jump to date[J]|--|size");

  auto album = sizedMenu(log, level);
  // A callback left null takes its row away; the album menu below has no Jump to date.
  album.jumpToDate = nullptr;
  // The page's own entry sits between the common rows and the size row. The last value marks it as
  // destructive.
  album.extra = {{"delete", "Delete album", [&log] { log.push_back("delete album"); }, "", true}};
  GridMenuModel albumMenu(TimelineScope::collection("al"), album);
  EXPECT_EQ(rowLabels(albumMenu), "Select all[Ctrl+A]|Delete album|--|size");
  EXPECT_TRUE(albumMenu.menuRows()[1].destructive);
  albumMenu.setHasPhotos(false);
  // An empty album has nothing to select or resize, so the page's own entry remains alone, without
  // a divider.
  EXPECT_EQ(rowLabels(albumMenu), "Delete album");
  // Row 0 is now Delete album; with photos it would have been Select all.
  albumMenu.choose(0);
  photos.choose(1);
  // Row 3 of the photos menu is the size row, which is no command: the log below has no third
  // line.
  photos.choose(3);
  EXPECT_EQ(log, (std::vector<std::string>{"delete album", "jump"}));

  // Several entries of the page's own come once each, in their order.
  album.extra = {{"edit", "Rename", [&log] { log.push_back("rename"); }, "", false},
                 {"link", "Share link...", [&log] { log.push_back("share"); }, "", false},
                 {"delete", "Delete album", [&log] { log.push_back("delete album"); }, "", true}};
  GridMenuModel pageMenu(TimelineScope::collection("al"), album);
  EXPECT_EQ(rowLabels(pageMenu), "Select all[Ctrl+A]|Rename|Share link...|Delete album|--|size");
  log.clear();
  // Index 2 is the second of the page's entries, as Select all takes index 0.
  pageMenu.choose(2);
  EXPECT_EQ(log, (std::vector<std::string>{"share"}));

  // Touch layouts start select mode in place of selecting everything.
  auto touch = sizedMenu(log, level);
  touch.select = [&log] { log.push_back("select"); };
  GridMenuModel touchMenu(TimelineScope::timeline(), touch);
  // Both are needed here, the touch layout and the select callback set above; the row then carries
  // no shortcut.
  touchMenu.setTouchLayout(true);
  EXPECT_EQ(rowLabels(touchMenu), "Select|Jump to date[J]|--|size");
}

// The row appears because the stackBursts callback is set, and its value comes from there.
// Choosing it passes the opposite value to setStackBursts.
TEST(GridMenuModelTest, StackBurstsShowsAndFlipsTheSetting) {
  std::vector<std::string> log;
  int level = 2;
  bool stacked = true;
  auto c = sizedMenu(log, level);
  c.stackBursts = [&] { return stacked; };
  c.setStackBursts = [&](bool on) { stacked = on; };
  GridMenuModel menu(TimelineScope::timeline(), c);
  EXPECT_EQ(rowLabels(menu), "Select all[Ctrl+A]|Jump to date[J]|Stack bursts|--|size");
  EXPECT_TRUE(menu.menuRows()[2].value);
  menu.choose(2);
  EXPECT_FALSE(stacked);
  // Opening the menu is when it reads the setting again, so the tick is checked after this call.
  menu.opening();
  EXPECT_FALSE(menu.menuRows()[2].value);
}

// Starts at level 2 and walks to both ends, by keys and by direct steps, with the text showing
// columns and not levels.
TEST(GridMenuModelTest, SizeEntryStepsAndKeys) {
  std::vector<std::string> log;
  int level = 2;
  GridMenuModel menu(TimelineScope::timeline(), sizedMenu(log, level));
  EXPECT_EQ(menu.perRowText(), QStringLiteral("6 per row"));
  EXPECT_TRUE(menu.canShrink());
  EXPECT_TRUE(menu.canGrow());
  // Ctrl with the equals key enlarges as Plus does, since on many keyboards Plus shares that key
  // and needs Shift. Level 2 goes to 3, from 6 to 4 columns.
  EXPECT_TRUE(menu.sizeKey(Qt::Key_Equal, Qt::ControlModifier, false));
  EXPECT_EQ(menu.perRowText(), QStringLiteral("4 per row"));
  // None of these three is taken: no Ctrl, the last argument set, and a key that is no size key. A
  // false return leaves the key to others, and the level stays at 3.
  EXPECT_FALSE(menu.sizeKey(Qt::Key_Plus, Qt::NoModifier, false));
  EXPECT_FALSE(menu.sizeKey(Qt::Key_Plus, Qt::ControlModifier, true));
  EXPECT_FALSE(menu.sizeKey(Qt::Key_A, Qt::ControlModifier, false));
  EXPECT_EQ(level, 3);
  menu.step(1);
  EXPECT_EQ(menu.perRowText(), QStringLiteral("3 per row"));
  // The level is 4 and there is still a 5, but that has 3 columns as well. Growing is offered only
  // where the number of columns would change.
  EXPECT_FALSE(menu.canGrow());
  // The keypad's Minus brings a modifier of its own along, which must not keep Ctrl from being
  // recognised.
  EXPECT_TRUE(menu.sizeKey(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, false));
  EXPECT_EQ(menu.perRowText(), QStringLiteral("4 per row"));
  menu.step(-1);
  menu.step(-1);
  // From 3 the first step goes to 2 and the second passes level 1, with the same 6 columns, to
  // reach 0.
  EXPECT_EQ(level, 0);
  EXPECT_FALSE(menu.canShrink());
}

// TimelineBars puts its own selecting and jumping in place of the callbacks handed in: the effects
// are read from the rig's selection and host, not from the local log.
TEST(TimelineBarsTest, DesktopAndTouchLayouts) {
  for (bool touch : {false, true}) {
    SCOPED_TRACE(touch ? "touch" : "desktop");
    BarsRig rig{TimelineScope::timeline()};
    std::vector<std::string> log;
    int level = 2;
    TimelineBars bars({rig.commands,
                       rig.host,
                       rig.selection,
                       rig.files,
                       rig.pending,
                       rig.repository,
                       {},
                       sizedMenu(log, level),
                       touch});
    auto* menu = bars.gridMenu();
    EXPECT_EQ(rowLabels(*menu),
              touch ? "Select|Jump to date[J]|--|size" : "Select all[Ctrl+A]|Jump to date[J]|--|size");
    menu->choose(0);
    // Select on touch enters select mode with nothing picked, while Select all on the desktop
    // takes all ten cells. Both leave the selection active.
    EXPECT_EQ(rig.selection.count(), touch ? 0 : 10);
    EXPECT_TRUE(rig.selection.isActive());
    EXPECT_EQ(bars.selectionBar()->clearTooltip(), touch ? "Clear selection" : "Clear selection (Esc)");
    menu->choose(1);
    // The jump asks the host for a month; nothing else has been logged by then.
    EXPECT_EQ(rig.host.log, std::vector<std::string>{"pick month of 1 years"});
  }
  // Outside the Photos timeline there is no jump.
  BarsRig album{TimelineScope::collection("al")};
  std::vector<std::string> log;
  int level = 2;
  TimelineBars bars({album.commands,
                     album.host,
                     album.selection,
                     album.files,
                     album.pending,
                     album.repository,
                     {},
                     sizedMenu(log, level),
                     false});
  // The jump is left out even though the callbacks include one: the scope decides.
  EXPECT_EQ(rowLabels(*bars.gridMenu()), "Select all[Ctrl+A]|--|size");
}

// forScreen takes what it needs from the container. The first half leaves the container empty, the
// second provides file and queue actions.
TEST(TimelineBarsTest, ForAScreenWithWhatTheAppWired) {
  std::vector<std::string> log;
  int level = 2;
  auto menu = sizedMenu(log, level);
  // Without a step of its own the menu has to step through the host, which the first half checks.
  menu.step = nullptr;
  {
    // Nothing wired yet: the bars show, and what needs the library does nothing.
    BarsRig rig{TimelineScope::timeline()};
    ProviderContainer container;
    std::unique_ptr<TimelineBars> bars(
        TimelineBars::forScreen(container, rig.commands, rig.host, rig.selection, menu, false));
    rig.select({"e0", "e2"});
    bars->selectionBar()->trigger(static_cast<int>(K::favorite));
    bars->selectionBar()->trigger(static_cast<int>(K::removeFromQueue));
    bars->photoMenu()->openAtCell(0, {});
    bars->photoMenu()->choose(static_cast<int>(A::addToAlbum));
    // The selection survives, because no action went through that would have ended it.
    EXPECT_TRUE(rig.selection.isActive());
    // The size entry steps through the screen.
    bars->gridMenu()->step(1);
    // The one line in the log is the size step: the actions before it did not even tell of skipped
    // files.
    EXPECT_EQ(rig.host.log, std::vector<std::string>{"step 1"});
  }
  BarsRig rig{TimelineScope::timeline()};
  ProviderContainer container{
      {fileActionsProvider.overrideWithValue(std::shared_ptr<FileActions>(rig.files)),
       pendingActionsProvider.overrideWithValue(std::shared_ptr<PendingActions>(rig.pending))}};
  std::unique_ptr<TimelineBars> bars(
      TimelineBars::forScreen(container, rig.commands, rig.host, rig.selection, menu, false));
  rig.select({"e0", "e2"});
  // Leaving the queue comes first because it keeps the selection. Favouriting ends it, and the
  // removal would then find no files.
  bars->selectionBar()->trigger(static_cast<int>(K::removeFromQueue));
  bars->selectionBar()->trigger(static_cast<int>(K::favorite));
  EXPECT_EQ(rig.pending->removed, (std::vector<std::vector<std::string>>{{"e0", "e2"}}));
  // Only e0: the waiting e2 is skipped here as it is with a directly built bar.
  EXPECT_EQ(rig.files->calls, std::vector<std::string>{"setFavorite e0 1"});
}

TEST(TimelineBarsTest, AnAlbumsCoverIsSetThroughTheAlbumWriter) {
  // A locked library: the album guard's log line shows that the cover change reached the writer.
  // Handlers stay for the process: the count is static.
  static std::atomic<int> failures{0};
  // A static initialiser runs once per process, so repeating the test does not add a second
  // handler that would count each failure twice.
  static const bool installed = [] {
    Log::addHandler([](const LogRecord& record) {
      if (record.loggerName == "ombrel.albums" && record.message == "album action failed") ++failures;
    });
    return true;
  }();
  (void)installed;
  // Failures are compared with this starting value, since the counter is kept across runs in the
  // same process.
  const int before = failures.load();
  // Silences the console for the failure that is expected here; it is switched on again at the
  // end.
  Log::setConsole(false);
  BarsRig rig{TimelineScope::collection("al")};
  // Null keys stand for the locked library, so the cover change fails inside the album writer and
  // leaves its log line.
  ProviderContainer container({libraryKeysProvider.overrideWithValue(nullptr)});
  std::unique_ptr<TimelineBars> bars(
      TimelineBars::forScreen(container, rig.commands, rig.host, rig.selection, {}, false));
  rig.select({"e0"});
  bars->selectionBar()->trigger(static_cast<int>(K::albumCover));
  // The change runs on its own after trigger returns, so its log line has to be waited for.
  EXPECT_TRUE(testing::spinUntil([&] { return failures.load() == before + 1; }));
  Log::setConsole(true);
}

// The slot is shared by the pages, so the publisher may fill it only while page, layout and
// selection all agree, and may empty it only while its own bar is in it.
TEST(SelectionBottomPublisherTest, PublishesOnlyOnAVisibleTouchPageWithASelection) {
  QQmlEngine engine;
  QQmlComponent bar(&engine);
  bar.setData("import QtQuick\nItem {}", QUrl());
  QQmlComponent someoneElse(&engine);
  someoneElse.setData("import QtQuick\nItem {}", QUrl());
  ShellBottomSlot slot;
  // Held by pointer so that the test can destroy it before the slot and look at what it leaves
  // behind.
  auto publisher = std::make_unique<SelectionBottomPublisher>();
  publisher->setSlot(&slot);
  publisher->setBar(&bar);
  publisher->setPageVisible(true);
  publisher->setSelectionActive(true);
  // A desktop layout never publishes.
  EXPECT_EQ(slot.component(), nullptr);
  // The last of the three conditions to come true; visibility and selection were already set
  // above.
  publisher->setTouchLayout(true);
  EXPECT_EQ(slot.component(), &bar);
  // Covered by another page: withdrawn; back on top: published again.
  publisher->setPageVisible(false);
  EXPECT_EQ(slot.component(), nullptr);
  publisher->setPageVisible(true);
  EXPECT_EQ(slot.component(), &bar);
  publisher->setSelectionActive(false);
  EXPECT_EQ(slot.component(), nullptr);
  // What another page put there stays.
  publisher->setSelectionActive(true);
  slot.setComponent(&someoneElse);
  publisher->setSelectionActive(false);
  // Ending the selection normally empties the slot. Here it holds another component, which must
  // not be cleared.
  EXPECT_EQ(slot.component(), &someoneElse);
  publisher->setSelectionActive(true);
  // The bar is back in the slot when the publisher goes, so its destructor has something to
  // withdraw. Without that the shell would keep showing a bar nobody looks after.
  slot.setComponent(&bar);
  publisher.reset();
  EXPECT_EQ(slot.component(), nullptr);
}

}  // namespace
}  // namespace ombrel

namespace ombrel::bars_enhance_test {

using namespace testing_timeline;

// Runs enhancing from both entrances against an edit library in memory. Success is read twice:
// from the toast, which counts the photos, and from the "edit" object that appears in the stored
// metadata.
TEST(TimelineBarsTest, EnhanceFromTheSelectionBarAndThePhotoMenuRunsTheBatch) {
  told_test::ToldToasts toasts;
  auto library = std::make_shared<edit::MemoryEditLibrary>();
  for (const char* id : {"e0", "e1", "e2"})
    library->metadata[id] = Json::parse(R"({"kind":"photo"})");
  BarsRig rig{TimelineScope::timeline()};
  ProviderContainer container{
      {fileActionsProvider.overrideWithValue(std::shared_ptr<FileActions>(rig.files)),
       pendingActionsProvider.overrideWithValue(std::shared_ptr<PendingActions>(rig.pending)),
       edit::editLibraryProvider.overrideWithValue(std::shared_ptr<edit::EditLibrary>(library))}};
  std::unique_ptr<TimelineBars> bars(
      TimelineBars::forScreen(container, rig.commands, rig.host, rig.selection, {}, false));
  rig.select({"e0", "e2"});
  bars->selectionBar()->trigger(static_cast<int>(BarActionKind::enhance));
  // The batch finishes on the event loop and the toast comes at its end, so the metadata is read
  // after this wait.
  ASSERT_TRUE(testing::spinUntil([&] { return !toasts.told.empty(); }));
  EXPECT_EQ(toasts.last().text, "1 photo enhanced.") << "the file still waiting to upload is left out";
  EXPECT_TRUE(library->metadata["e0"].contains("edit"));
  // The library does know e2 as a photo, so it is left out for waiting to upload and not for
  // missing metadata.
  EXPECT_FALSE(library->metadata["e2"].contains("edit"));

  // Cleared first, so that the menu plainly acts on e1 alone.
  rig.selection.clear();
  bars->photoMenu()->openAtCell(1, {});
  bars->photoMenu()->choose(static_cast<int>(PhotoMenuAction::enhance));
  ASSERT_TRUE(testing::spinUntil([&] { return toasts.told.size() == 2; }));
  EXPECT_EQ(toasts.last().text, "1 photo enhanced.");
  EXPECT_TRUE(library->metadata["e1"].contains("edit"));
}

// The copied look travels from the menu to the bar through the shared store, without the two
// knowing each other. The source e0 has a tone and a crop, the target e1 only an angle, so what is
// carried over and what is kept can be told apart.
TEST(TimelineBarsTest, AdjustmentsCopiedInThePhotoMenuPasteFromTheSelectionBar) {
  told_test::ToldToasts toasts;
  auto library = std::make_shared<edit::MemoryEditLibrary>();
  library->metadata["e0"] =
      Json::parse(R"({"kind":"photo","edit":{"tone":{"warmth":0.4},"crop":[0.1,0,1,1]}})");
  library->metadata["e1"] = Json::parse(R"({"kind":"photo","edit":{"angle":3}})");
  BarsRig rig{TimelineScope::timeline()};
  // Held by the test as well as by the container, so that it can push edits to whoever follows the
  // repository.
  auto repository = std::make_shared<FakeTimelineRepository>();
  ProviderContainer container{
      {fileActionsProvider.overrideWithValue(std::shared_ptr<FileActions>(rig.files)),
       pendingActionsProvider.overrideWithValue(std::shared_ptr<PendingActions>(rig.pending)),
       timelineRepositoryProvider.overrideWithValue(std::shared_ptr<TimelineRepository>(repository)),
       edit::editLibraryProvider.overrideWithValue(std::shared_ptr<edit::EditLibrary>(library))}};
  // The grid follows the stored edits; the menu offers a copy only where one has adjustments.
  auto edits = container.listen(photoEditsProvider, [](const auto&) {});
  // Pushed before the bars are built; the menu decides from these edits whether there is something
  // to copy.
  repository->pushEdits({{"e0", *media::PhotoEdit::fromJson(library->metadata["e0"]["edit"])},
                         {"e1", *media::PhotoEdit::fromJson(library->metadata["e1"]["edit"])}});
  std::unique_ptr<TimelineBars> bars(
      TimelineBars::forScreen(container, rig.commands, rig.host, rig.selection, {}, false));
  int readies = 0;
  QObject::connect(bars->photoMenu(), &PhotoMenuModel::ready, [&] { ++readies; });
  // Opens the menu on a cell and tells whether it offers copying. The count is compared with its
  // value before, as the menu is opened twice.
  auto offered = [&](int cell) {
    const int before = readies;
    bars->photoMenu()->openAtCell(cell, {});
    // With a repository the menu shows once the rating's look-up answered.
    EXPECT_TRUE(testing::spinUntil([&] { return readies > before; }));
    const auto& entries = bars->photoMenu()->menuEntries();
    return std::any_of(entries.begin(), entries.end(),
                       [](const PhotoMenuEntry& e) { return e.action == PhotoMenuAction::copyAdjustments; });
  };
  EXPECT_FALSE(offered(1)) << "straightening alone is no adjustment";
  bars->photoMenu()->closed();
  // Must hold before going on: choosing an entry that is not offered does nothing, and the wait
  // for the toast would be in vain.
  ASSERT_TRUE(offered(0));
  bars->photoMenu()->choose(static_cast<int>(PhotoMenuAction::copyAdjustments));
  ASSERT_TRUE(testing::spinUntil([&] { return !toasts.told.empty(); }));
  EXPECT_EQ(toasts.last().text, "Adjustments copied.");
  // The look has to be in the store by now, since the paste below takes it from there.
  ASSERT_TRUE(edit::copiedLookStore()->look());

  rig.select({"e1"});
  bars->selectionBar()->trigger(static_cast<int>(BarActionKind::pasteAdjustments));
  // The second toast marks the end of the paste; only then is e1's metadata read.
  ASSERT_TRUE(testing::spinUntil([&] { return toasts.told.size() == 2; }));
  EXPECT_EQ(toasts.last().text, "Adjustments pasted on 1 photo.");
  // The tone comes over; the target keeps its own straightening, and the source's crop stays behind.
  const Json edit = library->metadata["e1"]["edit"];
  // Warmth is the copied value, the angle of 3 was there before, and the crop [0.1,0,1,1] of e0 is
  // not carried along.
  EXPECT_EQ(edit["tone"]["warmth"], 0.4);
  EXPECT_EQ(edit["angle"], 3);
  EXPECT_FALSE(edit.contains("crop"));
}

}  // namespace ombrel::bars_enhance_test

/*
 * Checks the watched folders list from its text rules up to the clicked page. The first tests call
 * the functions behind the status line, the selection and the questions directly, with tables of
 * input and expected words. The screen tests use ScreenRig, where clicks on the QML page reach
 * WatchedFoldersModel, whose actions land as lines of text in ActionLog, so one comparison checks
 * both what was asked for and in which order. The last two tests drive the model without a page.
 * Time comes from a fixed value or from fake timers, which keeps every age in the texts exact.
 */
#include "features/folder_import/screens/watched_folders_model.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/leaks_ignored.h"
#include "testing/src/qt_warnings.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

// Milliseconds, like lastScanMs. Tests state an age by subtracting from it: kNow - 5 * 60'000
// reads as "5 min ago".
constexpr int64_t kNow = 1'700'000'000'000;

// Leaves the scan fields, the content and the watch flag at their defaults, so a folder straight
// from here counts as not scanned yet.
WatchedFolder folderAt(const std::string& id, const std::string& name) {
  WatchedFolder folder;
  folder.id = id;
  folder.displayName = name;
  folder.path = "/home/ada/Pictures/" + name;
  folder.bookmark = "Ym0=";
  return folder;
}

// Each row sets up more than one possible line and expects the stronger one. The failed folder
// shows its error only while it is neither scanning nor unreachable, and the error in turn hides
// the watching state and the counts.
TEST(FolderStatusLine, TheFirstRuleThatAppliesNamesTheState) {
  WatchedFolder scanned = folderAt("a", "Holiday");
  scanned.lastScanMs = kNow - 5 * 60'000;
  scanned.lastScanFound = 1200;
  scanned.lastScanRemoved = 3;
  WatchedFolder failed = scanned;
  failed.lastScanError = "The folder is not reachable right now. Nothing in the library changed.";
  WatchedFolder fresh = folderAt("b", "New");
  WatchedFolder one = scanned;
  one.lastScanFound = 1;
  one.lastScanRemoved = 0;
  one.content = FolderContent::files;
  using S = FolderWatchState;
  struct Case {
    WatchedFolder folder;
    bool scanning;
    std::optional<S> state;
    int64_t pending;
    std::string line;
  };
  // In the last rows, 3 pending files replace both the file count and the removed count, and
  // without a watch state the line drops "Watching.". A count of 1 takes the singular, and 0
  // removed is left out.
  for (const auto& each : std::vector<Case>{
           {failed, true, S::watching, 0, "Scanning"},
           {failed, false, S::unreachable, 0, "Not reachable, watching again when it is back"},
           {scanned, false, S::moved, 0, "Moved. Rescan to go on from where it is now"},
           {failed, false, S::watching, 0, *failed.lastScanError},
           {fresh, false, std::nullopt, 0, "Not scanned yet"},
           {scanned, false, S::watching, 0,
            "Watching. Scanned 5 min ago, 1,200 files, 3 removed from the library"},
           {scanned, false, std::nullopt, 3, "Scanned 5 min ago, 3 queued"},
           {one, false, std::nullopt, 0, "Scanned 5 min ago, 1 file"},
       }) {
    FolderQueue queue;
    queue.pending = each.pending;
    EXPECT_EQ(folderStatusLine(each.folder, each.scanning, each.state, queue, kNow), each.line);
  }
}

// The two flags of tap are Shift, then Control. Indexes refer to the list passed in, so the same
// ids in the same order must be given each time for an anchor to keep its meaning.
TEST(FolderSelection, TapsToggleShiftTapsSelectRangesAndAPlainTapOpensTheFolder) {
  std::vector<std::string> ids{"a", "b", "c", "d", "e"};
  FolderSelection selection;
  EXPECT_EQ(selection.tap(ids, 1, false, false), FolderSelection::Tap::openFolder);
  // Index 9 lies outside the five ids and is ignored rather than opening or selecting something.
  EXPECT_EQ(selection.tap(ids, 9, false, false), FolderSelection::Tap::nothing);
  // Shift with no anchor toggles and sets the anchor.
  EXPECT_EQ(selection.tap(ids, 3, true, false), FolderSelection::Tap::changed);
  EXPECT_EQ(selection.selected(), (std::set<std::string>{"d"}));
  EXPECT_EQ(selection.anchor(), 3);
  // With one selected, a plain tap adds.
  selection.tap(ids, 0, false, false);
  EXPECT_EQ(selection.selected(), (std::set<std::string>{"a", "d"}));
  // Toggling c moves the anchor to 2, so the Shift-tap on 4 adds c, d and e. It adds to the
  // selection instead of replacing it, which is why a stays, and the anchor does not move with the
  // range.
  selection.toggleAt(ids, 2);
  selection.tap(ids, 4, true, false);
  EXPECT_EQ(selection.selected(), (std::set<std::string>{"a", "c", "d", "e"}));
  EXPECT_EQ(selection.anchor(), 2);
  // Only narrows: d and e go because they are not in the given ids, while b is in them but was not
  // selected and stays out.
  selection.keepOnly({"a", "b", "c"});
  EXPECT_EQ(selection.selected(), (std::set<std::string>{"a", "c"}));
  selection.selectAll(ids);
  EXPECT_EQ(selection.selected().size(), 5u);
  selection.clear();
  EXPECT_EQ(selection.anchor(), 2);
}

// A single folder is named in the text, and from several on only the title carries their number.
TEST(StopWatchingQuestion, NamesOneFolderOrCountsSeveral) {
  EXPECT_EQ(stopWatchingTitle({"Holiday"}), "Stop watching this folder?");
  EXPECT_EQ(stopWatchingText({"Holiday"}),
            "Nothing already uploaded is deleted. Holiday is not scanned again until you add it back.");
  EXPECT_EQ(stopWatchingTitle({"A", "B", "C"}), "Stop watching 3 folders?");
  EXPECT_EQ(
      stopWatchingText({"A", "B", "C"}),
      "Nothing already uploaded is deleted. The folders are not scanned again until you add them back.");
}

// Media and sidecars are given as bare counts, while the other files are real entries in files, so
// their number is the length of that list.
DroppedFolder readFolder(const std::string& path, int64_t media, int others, int64_t sidecars) {
  DroppedFolder folder;
  folder.path = path;
  folder.mediaCount = media;
  folder.sidecarsSkipped = sidecars;
  for (int i = 0; i < others; ++i)
    folder.files.push_back({path + "/f" + std::to_string(i), ".", 1});
  return folder;
}

// The total for Files includes the sidecars although the "Holds" sentence does not mention them:
// 1200 media, 3 others and 2 sidecars make 1,205. A folder without anything in it gets wording
// about what is new instead of zeros, and the trailing slash of "/home/ada/Desk/" does not leave
// the name empty.
TEST(FolderContentQuestion, SaysWhatTheFolderHoldsAndWhereEachChoiceSendsIt) {
  struct Case {
    DroppedFolder folder;
    FolderContentQuestion question;
  };
  for (const auto& each : std::vector<Case>{
           {readFolder("/home/ada/Fresh", 0, 0, 0),
            {"Watch Fresh as", "Nothing in it yet.",
             "New photos and videos go to the library, others are ignored", "Everything new goes to Files"}},
           {readFolder("/home/ada/Desk/", 1200, 3, 2),
            {"Watch Desk as", "Holds 1,200 photos and videos and 3 other files.",
             "1,200 go to the library, others are ignored", "All 1,205 go to Files"}},
           {readFolder("/media/card/Notes", 0, 1, 0),
            {"Watch Notes as", "Holds 0 photos and videos and 1 other files.",
             "0 go to the library, others are ignored", "All 1 go to Files"}},
       })
    EXPECT_EQ(folderContentQuestion(each.folder), each.question) << each.folder.path;
  // A name that is not UTF-8 is still shown.
  EXPECT_EQ(folderContentQuestion(readFolder("/home/ada/Caf\xe9", 0, 0, 0)).title, "Watch Caf\uFFFD as");
}

// Tells three outcomes apart with two optionals: the outer one is empty while the question is
// open, the inner one is empty when it was dismissed. QCoro starts the task at once and callers
// drop it, so the rest runs when the answer comes. model and answer are references and must still
// exist then; folder is taken by value for the same reason.
QCoro::Task<> askInto(WatchedFoldersModel& model, DroppedFolder folder,
                      std::optional<std::optional<FolderContent>>& answer) {
  auto asking = model.chooseContent(std::move(folder));
  answer = co_await std::move(asking);
}

// What the model asked for.
struct ActionLog {
  std::vector<std::string> calls;
  // What the folder chooser answers: a folder, none (cancelled), or it does not open.
  std::optional<std::string> chosen;
  bool chooserFails = false;
  // The returned functions point back to this log, so it must outlive the model that holds them
  // and must not move.
  WatchedFoldersModel::Actions actions() {
    WatchedFoldersModel::Actions out;
    out.pickFolder = [this](std::string title) -> QCoro::Task<std::optional<std::string>> {
      calls.push_back("pick " + title);
      // Thrown inside a coroutine, the exception is kept in the task and surfaces where the model
      // awaits it. The pick is logged before that, so a failed attempt still leaves its line.
      if (chooserFails) throw std::runtime_error("no chooser");
      co_return chosen;
    };
    out.addFolder = [this](const std::string& path) { calls.push_back("add " + path); };
    out.rescanAll = [this] { calls.push_back("rescan all"); };
    // The ids are joined in the order they arrive, so the logged line also proves the order in
    // which the model passes them.
    out.rescan = [this](const std::vector<std::string>& ids) {
      std::string line = "rescan";
      for (const auto& id : ids)
        line += " " + id;
      calls.push_back(line);
    };
    out.reimport = [this](const std::string& id) { calls.push_back("reimport " + id); };
    out.retryFailed = [this](const std::string& id) { calls.push_back("retry " + id); };
    out.setWatchAutomatically = [this](const std::string& id, bool watch) {
      calls.push_back("watch " + id + (watch ? " on" : " off"));
    };
    out.remove = [this](const std::vector<std::string>& ids) {
      std::string line = "remove";
      for (const auto& id : ids)
        line += " " + id;
      calls.push_back(line);
    };
    out.open = [this](const std::string& location) { calls.push_back("open " + location); };
    out.pickerFailed = [this](const std::string& text) { calls.push_back("picker failed: " + text); };
    return out;
  }
};

// Every kind of tile: watching with its files, scanning, failed uploads under way, a failed scan,
// unreachable and moved; a one-time import never shows.
std::vector<WatchedFolder> everyKindOfFolder() {
  // The order matters: the screen test finds tiles by index, with holiday 0, phone 1, docs 2, card
  // 3, nas 4 and moved 5. A folder added in between shifts those numbers. Scanning, watch states
  // and queues are not part of a folder and are set on the model by the test.
  std::vector<WatchedFolder> folders;
  auto holiday = folderAt("holiday", "Holiday 2024");
  holiday.lastScanMs = kNow - 3 * 60'000;
  holiday.lastScanFound = 1284;
  holiday.lastScanRemoved = 2;
  folders.push_back(holiday);
  auto phone = folderAt("phone", "Phone dump");
  phone.lastScanMs = kNow - 2 * 3'600'000;
  folders.push_back(phone);
  auto docs = folderAt("docs", "Scanned letters");
  docs.content = FolderContent::files;
  docs.lastScanMs = kNow - 26 * 3'600'000;
  docs.lastScanFound = 40;
  folders.push_back(docs);
  auto card = folderAt("card", "Camera card");
  card.lastScanMs = kNow - 4 * 86'400'000;
  card.lastScanError = "The folder is not reachable right now. Nothing in the library changed.";
  folders.push_back(card);
  auto nas = folderAt("nas", "Family archive");
  nas.lastScanMs = kNow - 60'000;
  folders.push_back(nas);
  auto moved = folderAt("moved", "Old exports");
  moved.lastScanMs = kNow - 10 * 60'000;
  folders.push_back(moved);
  auto once = folderAt("once", "Imported once");
  // This seventh folder is filtered out by the model, which leaves the 6 tiles the screen test
  // asks for.
  once.oneTime = true;
  folders.push_back(once);
  return folders;
}

class ScreenRig {
 public:
  // log.actions() runs while the model is being built, which works because log is declared, and so
  // constructed, before model.
  ScreenRig() : model(log.actions(), [] { return kNow; }) {}
  QQuickWindow* load(int width = 640, int height = 820) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("screenModel"), &model);
    window = ui.load(QStringLiteral(R"(
      Loader {
        objectName: "viewLoader"
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/FolderImport/qml/WatchedFoldersScreen.qml",
                                         {model: screenModel})
      })"),
                     width, height);
    return window;
  }
  QQuickItem* find(const QString& name) { return testing::findItem(window, name); }
  // Waits for a visible item of that name.
  QQuickItem* shown(const QString& name) {
    QQuickItem* item = nullptr;
    // The limit of 200 rounds turns an item that never becomes visible into a null result. Items
    // can exist in the page while hidden, so being found is not enough.
    for (int round = 0; round < 200 && !(item && item->isVisible()); ++round) {
      ui.settle();
      item = find(name);
    }
    return item && item->isVisible() ? item : nullptr;
  }
  bool shows(const QString& name) { return shown(name) != nullptr; }
  bool click(const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QQuickItem* item = shown(name);
    if (!item) return false;
    // Clicks at half the width but 12 below the top edge, not in the middle, so an item has to be
    // taller than that to be hit.
    QTest::mouseClick(window, Qt::LeftButton, modifiers,
                      item->mapToScene(QPointF(item->width() / 2, 12)).toPoint());
    ui.settle();
    return true;
  }
  QString screenshots(const QString& name) { return testing::screenshotsInBothPalettes(ui, name); }

  // The order of these members is needed: destruction runs backwards, so the UI goes before the
  // model its page uses, and the model before the log its actions write to.
  ActionLog log;
  WatchedFoldersModel model;
  testing::UiHarness ui;
  QQuickWindow* window = nullptr;
};

TEST(WatchedFoldersScreen, ShowsEveryFolderStateAndSelectsByTapAndShiftTap) {
  ScreenRig rig;
  rig.model.setFolders(everyKindOfFolder());
  // phone is the folder being scanned; the second argument, a folder still being read, stays
  // empty.
  rig.model.setImport({"phone"}, std::nullopt);
  // card is left without a state, so its scan error is what its tile can show.
  rig.model.setWatchStates({{"holiday", FolderWatchState::watching},
                            {"docs", FolderWatchState::watching},
                            {"nas", FolderWatchState::unreachable},
                            {"moved", FolderWatchState::moved}});
  FolderQueue uploading;
  uploading.working = 2;
  uploading.pending = 10;
  uploading.done = 28;
  // The failed uploads of docs are what the retry button on tile 2 acts on.
  uploading.failed = 3;
  rig.model.setQueues({{"docs", uploading}});
  ASSERT_EQ(rig.model.tiles().size(), 6);
  ASSERT_NE(rig.load(), nullptr);
  const QString problems = rig.screenshots("watched-folders");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // A plain tap opens the folder's comparison; the retry and rescan buttons act on their folder.
  EXPECT_TRUE(rig.click("folderTile0"));
  EXPECT_TRUE(rig.click("retryButton2"));
  EXPECT_TRUE(rig.click("inlineRescan3"));
  EXPECT_EQ(rig.log.calls, (std::vector<std::string>{"open /settings/folders/compare/holiday", "retry docs",
                                                     "rescan card"}));

  // Control-tap starts a selection, Shift-tap extends it; the bar rescans in list order.
  EXPECT_TRUE(rig.click("folderTile4", Qt::ControlModifier));
  EXPECT_TRUE(rig.click("folderTile2", Qt::ShiftModifier));
  EXPECT_EQ(rig.model.selection().selected(), (std::set<std::string>{"docs", "card", "nas"}));
  // The scan of phone, which is not even selected, keeps the button disabled until the next line
  // reports no running scan.
  EXPECT_FALSE(rig.find("rescanSelectedButton")->isEnabled());
  rig.model.setImport({}, std::nullopt);
  const QString selecting = rig.screenshots("watched-folders-selecting");
  EXPECT_TRUE(selecting.isEmpty()) << selecting.toStdString();
  EXPECT_TRUE(rig.click("rescanSelectedButton"));
  // selected() is a set sorted by id, which would give card first. The action gets docs, card,
  // nas, the order of the list.
  EXPECT_EQ(rig.log.calls.back(), "rescan docs card nas");

  // Removing asks first, then stops watching every selected folder.
  EXPECT_TRUE(rig.click("removeSelectedButton"));
  EXPECT_TRUE(rig.click("confirmButton"));
  EXPECT_EQ(rig.log.calls.back(), "remove docs card nas");
  // Confirming the removal also ends the selection, although the folders themselves are still in
  // the model here.
  EXPECT_FALSE(rig.model.selecting());
}

TEST(WatchedFoldersScreen, WithoutFoldersOffersToAddOneAndShowsAFolderBeingRead) {
  ScreenRig rig;
  rig.model.setFolders(std::vector<WatchedFolder>{});
  ASSERT_NE(rig.load(640, 480), nullptr);
  const QString problems = rig.screenshots("watched-folders-empty");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  EXPECT_TRUE(rig.find("noFolders")->isVisible());
  // No folder is watched yet, but one is being read by name, and that alone replaces the empty
  // notice with the reading row.
  rig.model.setImport({}, std::string("Holiday 2024"));
  rig.ui.settle();
  EXPECT_FALSE(rig.find("noFolders")->isVisible());
  EXPECT_TRUE(rig.find("readingRow")->isVisible());
  EXPECT_EQ(rig.find("readingText")->property("text").toString(), QStringLiteral("Reading Holiday 2024"));
  // The walk's running count joins the line as it comes.
  rig.model.setImport({}, std::string("Holiday 2024"), 12800);
  rig.ui.settle();
  EXPECT_EQ(rig.find("readingText")->property("text").toString(),
            QStringLiteral("Reading Holiday 2024, 12,800 files found"));
  const QString reading = rig.screenshots("watched-folders-reading");
  EXPECT_TRUE(reading.isEmpty()) << reading.toStdString();
  // The picker's answer comes as a file URL.
  rig.model.addFolder(QStringLiteral("file:///home/ada/Pictures/Holiday%202024"));
  rig.model.addFolder(QString());
  EXPECT_EQ(rig.log.calls, std::vector<std::string>{"add /home/ada/Pictures/Holiday 2024"});
}

// A chooser that cannot open (no portal, and Qt's own dialog missing a module) is said so, not ignored.
TEST(WatchedFoldersScreen, AChooserThatCannotLoadIsSaidSo) {
  ScreenRig rig;
  rig.log.chooserFails = true;
  rig.model.setFolders(std::vector<WatchedFolder>{});
  ASSERT_NE(rig.load(640, 480), nullptr);
  for (const char* button : {"emptyAddFolder", "addFolderButton"})
    EXPECT_TRUE(rig.click(button)) << button;
  const std::vector<std::string> each = {"pick Choose a folder to watch",
                                         "picker failed: Could not open the folder chooser."};
  // Each button must produce the same pair, the attempt and then its failure, and no "add" line in
  // between.
  std::vector<std::string> twice = each;
  twice.insert(twice.end(), each.begin(), each.end());
  EXPECT_EQ(rig.log.calls, twice);
}

// Both buttons ask the desktop's chooser (the same one every folder choice uses): the folder chosen is
// added, a cancelled choice adds nothing.
TEST(WatchedFoldersScreen, AddFolderOpensTheChooser) {
  ScreenRig rig;
  rig.model.setFolders(std::vector<WatchedFolder>{});
  ASSERT_NE(rig.load(640, 480), nullptr);
  rig.log.chosen = "/home/ada/Pictures/Holiday";
  ASSERT_TRUE(rig.click("emptyAddFolder"));
  // An empty choice stands for a cancelled chooser, so the second button logs its pick but no
  // "add" after it.
  rig.log.chosen.reset();
  ASSERT_TRUE(rig.click("addFolderButton"));
  EXPECT_EQ(rig.log.calls,
            (std::vector<std::string>{"pick Choose a folder to watch", "add /home/ada/Pictures/Holiday",
                                      "pick Choose a folder to watch"}));
}

TEST(WatchedFoldersScreen, AFolderInDoubtIsAskedAboutAndTheAnswerOrItsDismissalComesBack) {
  ScreenRig rig;
  rig.model.setFolders(everyKindOfFolder());
  std::optional<std::optional<FolderContent>> answer;
  // No screen shows the model yet: nobody can answer.
  askInto(rig.model, readFolder("/home/ada/Desk", 1200, 3, 2), answer);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::nullopt);

  ASSERT_NE(rig.load(), nullptr);
  // Empties the outer optional, so that a later value can only come from the next question.
  answer.reset();
  askInto(rig.model, readFolder("/home/ada/Desk", 1200, 3, 2), answer);
  EXPECT_EQ(rig.model.question().value("title").toString(), QStringLiteral("Watch Desk as"));
  ASSERT_TRUE(rig.shows("photoFolderOption"));
  const QString problems = rig.screenshots("watched-folders-watch-as");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  EXPECT_FALSE(answer);
  ASSERT_TRUE(rig.click("filesFolderOption"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, FolderContent::files);
  // Answering also clears the question from the model, so the page has nothing left to ask.
  EXPECT_TRUE(rig.model.question().isEmpty());

  answer.reset();
  askInto(rig.model, readFolder("/home/ada/Fresh", 0, 0, 0), answer);
  ASSERT_TRUE(rig.shows("photoFolderOption"));
  const QString empty = rig.screenshots("watched-folders-watch-as-empty");
  EXPECT_TRUE(empty.isEmpty()) << empty.toStdString();
  ASSERT_TRUE(rig.click("cancelButton"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::nullopt);

  // The screen closing with the question open dismisses it.
  answer.reset();
  askInto(rig.model, readFolder("/home/ada/Desk", 1, 1, 0), answer);
  EXPECT_FALSE(answer);
  // An inactive Loader destroys the screen it loaded. The question has to end with it, or whoever
  // awaits the answer would wait forever.
  rig.find("viewLoader")->setProperty("active", false);
  rig.ui.settle();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::nullopt);
}

TEST(WatchedFoldersModel, RescanAllWaitsForRunningScansAndTheMenuActsOnItsFolder) {
  ActionLog log;
  WatchedFoldersModel model(log.actions(), [] { return kNow; });
  // Nothing is logged for this call, as there are no folders yet, nor for the one below while
  // phone is being scanned. Only the third call, with folders and no running scan, gets through.
  model.rescanAll();
  model.setFolders(everyKindOfFolder());
  model.setImport({"phone"}, std::nullopt);
  model.rescanAll();
  EXPECT_TRUE(log.calls.empty());
  model.setImport({}, std::nullopt);
  model.rescanAll();
  // Toggling logs "off" first because a folder from folderAt is watched automatically by default.
  model.toggleWatch(QStringLiteral("holiday"));
  model.reimport(QStringLiteral("card"));
  // With nothing selected, the removal covers just the folder whose menu was used.
  EXPECT_EQ(model.removalIds(QStringLiteral("card")), QStringList{QStringLiteral("card")});
  EXPECT_EQ(model.removalTitle({QStringLiteral("card")}), QStringLiteral("Stop watching this folder?"));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"rescan all", "watch holiday off", "reimport card"}));
}

TEST(WatchedFoldersModel, TheStatusLineFollowsTheClockWhileAScreenShowsIt) {
  ActionLog log;
  // Declared before the model, which keeps a pointer to the timers and reads its clock from them.
  testing::FakeUiTimers timers(kNow);
  WatchedFoldersModel model(
      log.actions(), [&] { return timers.nowMs(); }, &timers);
  auto folder = folderAt("holiday", "Holiday 2024");
  folder.lastScanMs = kNow - 60'000;
  folder.lastScanFound = 3;
  model.setFolders(std::vector{folder});
  auto status = [&] { return model.tiles().front().toMap()["status"].toString().toStdString(); };
  EXPECT_EQ(status(), "Scanned 1 min ago, 3 files");
  model.viewOpened();
  timers.advance(std::chrono::minutes(5));
  EXPECT_EQ(status(), "Scanned 6 min ago, 3 files");
  // Nothing shows it: it waits for the next screen.
  model.viewClosed();
  // Closing the last view cancels the refresh timer, so an unseen list costs no wakeups. The line
  // then stays at 6 minutes although the clock moves on by 5, which shows that tiles holds a
  // stored text and does not work out the age on reading.
  EXPECT_EQ(timers.pending(), 0u);
  timers.advance(std::chrono::minutes(5));
  EXPECT_EQ(status(), "Scanned 6 min ago, 3 files");
  model.viewOpened();
  timers.advance(std::chrono::minutes(1));
  // The age comes from the clock, not from counting ticks, so the time without a view is included:
  // 1 + 5 + 5 + 1 minutes.
  EXPECT_EQ(status(), "Scanned 12 min ago, 3 files");
}

}  // namespace
}  // namespace ombrel::folder_import

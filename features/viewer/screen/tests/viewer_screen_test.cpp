/*
 * Drives the photo viewer from the outside: it loads the QML screen over fake services, sends Qt
 * key, mouse, touch, wheel and gesture events, and checks the controller, the pages and the calls
 * the fakes recorded. The main fixture fills the fakes with five generated photos and hands them
 * over through a launcher, so what a test changes in the fixture's fields has to be in place
 * before it opens the viewer. Work such as fetching and decoding finishes later, which is why
 * results are polled for rather than read at once. Other tests drive a page, the zoomable picture,
 * the flight picture, the swipe rules or the decoder without the screen. The theme is one shared
 * instance, so tests that turn reduced motion off turn it on again at their end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "core_media/tests/media_builders.h"
#include "features/viewer/screen/hero_shuttle.h"
#include "features/viewer/screen/swipe_back.h"
#include "features/viewer/screen/tests/viewer_fakes.h"
#include "features/viewer/screen/viewer_controller.h"
#include "features/viewer/screen/zoom_image.h"
#include "features/viewer/video/tests/fake_players.h"

namespace ombrel::viewer {
namespace {

using namespace testing;
using ombrel::testing::clickItem;
using ombrel::testing::findItem;
using ombrel::testing::screenshotsInBothPalettes;
using ombrel::testing::UiHarness;

// The order is the order of the viewer: open(2) shows "c" with "b" before and "d" after it. The
// expected ids and position texts throughout the tests follow from it.
const std::vector<std::string> kIds = {"a", "b", "c", "d", "e"};

// Gives each photo a hue of its own, taken from the first letter of its id: "a" is 40, "c" is 40 +
// 60 * 2 = 160 and "e" is 280. A hue has to stay below 360, so "f" at 340 is the last letter this
// formula can serve. The id must not be empty.
QColor skyOf(const std::string& id) {
  return QColor::fromHsv(40 + 60 * (id[0] - 'a'), 120, 220);
}

// Holds the fakes, the launcher and the loaded window of one test. Members are destroyed in
// reverse order, so the files in dir and the fakes outlast the screen that uses them. The window
// pointer is not owned here.
class ViewerScreenTest : public ::testing::Test {
 protected:
  // Prepares three versions of every photo: 40 x 30, 480 x 360 and 1600 x 1200. They share the 4:3
  // shape but differ in size, so a test can tell from the picture's size which one a page shows.
  // The original is a real file because it is fetched as a path and decoded from disk.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    for (const auto& id : kIds) {
      fetcher->small[id] = jpegBytes(scene(160, 120, skyOf(id)).scaled(40, 30));
      fetcher->large[id] = jpegBytes(scene(480, 360, skyOf(id)));
      const auto path = std::filesystem::path(dir.path().toStdString()) / (id + ".jpg");
      ASSERT_TRUE(scene(1600, 1200, skyOf(id)).save(QString::fromStdString(path.string()), "JPEG", 92));
      // Tests make a fetch fail by erasing this entry, and make the decoding fail by overwriting
      // the file it points to.
      fetcher->originals[id] = path;
      entries->entries[id] = entryOf(id, 1600, 1200);
      entries->names[id] = "IMG_" + id + ".jpg";
    }
  }

  // Collects the parts from the fixture's fields at the moment of the call. A null field means the
  // viewer was not given that part: with extraArchive null there is no archive button, although
  // the archive feature is switched on here.
  ViewerServices services() {
    ViewerServices out;
    out.fetcher = fetcher;
    out.thumbs = thumbs;
    out.actions = actions;
    out.pending = pending;
    // Answers with the same entries whatever the scope, so a test that opens the trash has to mark
    // the entries as trashed itself.
    out.entriesFor = [this](const TimelineScope&) -> std::shared_ptr<ViewerEntries> { return entries; };
    out.features = ViewerFeatures{.info = false, .menu = withMenu, .enhance = true, .archive = true};
    out.copies = extraCopies;
    out.infoSources = extraPlaces;
    out.archive = extraArchive;
    out.enhancer = extraEnhancer;
    out.players = players;
    out.motions = extraMotions;
    out.bursts = extraBursts;
    out.merger = extraMerger;
    // Records each original the viewer says it is done with, in order, so a test can see both that
    // a file is given back and when.
    out.originalDone = [this](const std::string& id) { originalsDone.push_back(id); };
    return out;
  }

  // Builds a new launcher, loads the screen and waits until its controller can be found. It may be
  // called again within a test, which replaces the viewer: pointers to the former controller,
  // pages or items have to be looked up again afterwards. Returns null when the controller does
  // not appear in time, so ASSERT_TRUE(open(...)) ends the test there.
  QQuickWindow* open(int index, int width = 900, int height = 600,
                     TimelineScope scope = TimelineScope::timeline(), std::optional<ViewerRect> from = {}) {
    launcher = std::make_unique<ViewerLauncher>([this] { return services(); });
    launcher->open(ViewerArgs{.onMoved = [this](const std::string& id) { moves.push_back(id); },
                              .ids = kIds,
                              .index = index,
                              .scope = scope,
                              .from = from,
                              .cellOf = [this](const std::string& id) -> std::optional<ViewerRect> {
                                // An id without an entry in cells stands for a photo whose grid
                                // cell is out of view; the viewer then has no place to fly the
                                // picture back to.
                                auto found = cells.find(id);
                                if (found == cells.end()) return std::nullopt;
                                return found->second;
                              },
                              .onFlight = [this](const std::string& id) { flights.push_back(id); }});
    // Set before the load, because the QML below reads viewerLauncher as soon as its Loader is
    // completed.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("viewerLauncher"), launcher.get());
    // The model is passed along with setSource, so the screen has it from its creation instead of
    // starting without one and being given it later.
    window = ui.load(QStringLiteral(R"(
  Loader {
    objectName: "viewLoader"
    anchors.fill: parent
    focus: true
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Viewer/qml/ViewerScreen.qml", {model: viewerLauncher})
  })"),
                     width, height);
    if (window && !waitFor([&] { return controller() != nullptr; })) return nullptr;
    return window;
  }

  // Looked up anew at each call, so after a second open() it gives the new viewer's controller.
  // Null when there is none.
  ViewerController* controller() {
    return qobject_cast<ViewerController*>(ui.find(QStringLiteral("viewerController")));
  }

  // The page of the item shown now, which is another one after paging. It can be null while the
  // viewer starts, hence the "current() &&" in many of the waits.
  ViewerPage* current() {
    auto* c = controller();
    return c ? c->pageFor(c->currentId()) : nullptr;
  }

  // Polls a condition while the event loop runs, so queued signals, timers and results from
  // workers can arrive. It gives up after 500 rounds of 5 ms, about 2.5 s plus the settling. The
  // condition runs many times over, so it should only look and change nothing.
  template <class F>
  bool waitFor(F done) {
    for (int round = 0; round < 500; ++round) {
      if (done()) return true;
      QTest::qWait(5);
      ui.settle(1);
    }
    // One more look, for what the last round's settling brought.
    return done();
  }

  // Waits for the last stage of the page shown. Screenshot tests of photos call it first, since a
  // shot taken earlier could catch a preview.
  bool showsOriginal() {
    return waitFor([&] { return current() && current()->stage() == ViewerPage::Original; });
  }

  // Sends a key as press and release and settles, so that the effects a key has at once can be
  // checked on the next line. Slower effects, such as a page's fetch, still need waitFor.
  void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window, static_cast<Qt::Key>(code), modifiers);
    ui.settle();
  }

  QTemporaryDir dir;
  std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
  std::vector<std::string> originalsDone;
  std::shared_ptr<FakeActions> actions = std::make_shared<FakeActions>();
  std::shared_ptr<FakeEntries> entries = std::make_shared<FakeEntries>();
  std::shared_ptr<FakePending> pending = std::make_shared<FakePending>();
  std::shared_ptr<MemoryThumbs> thumbs = std::make_shared<MemoryThumbs>();
  // The fields named extra start null, which leaves that part out of the viewer. A test or a
  // derived fixture fills in what it needs before open().
  std::shared_ptr<ViewerArchiveActions> extraArchive;
  std::shared_ptr<ViewerEnhancer> extraEnhancer;
  std::shared_ptr<fixtures::FakePlayers> players = std::make_shared<fixtures::FakePlayers>();
  std::shared_ptr<ViewerMotions> extraMotions;
  std::shared_ptr<FakeBursts> extraBursts;
  std::shared_ptr<FakeMerger> extraMerger;
  std::shared_ptr<PhotoCopies> extraCopies;
  std::shared_ptr<InfoSources> extraPlaces;
  bool withMenu = false;
  // Declared before the harness and so destroyed after it: the loaded QML refers to the launcher
  // through a context property.
  std::unique_ptr<ViewerLauncher> launcher;
  // The ids the viewer reported as it moved, in order. Opening reports none: after open(2) and one
  // Right the list is just "d".
  std::vector<std::string> moves;
  // The grid's cells in view, and what it was told of the flight back.
  std::map<std::string, ViewerRect> cells;
  // One flight back reports twice, at its start and at its end, so the tests compare the whole
  // list.
  std::vector<std::string> flights;
  UiHarness ui;
  QQuickWindow* window = nullptr;
};

// Index 2 of five reads "3 / 5", as the text counts from one. Left and PageUp both go one back, so
// from "d" they lead to "b". At either end the keys stay put and do not wrap round.
TEST_F(ViewerScreenTest, OpensOnTheIdListAndPagesWithTheKeys) {
  ASSERT_TRUE(open(2));
  auto* viewer = controller();
  EXPECT_EQ(viewer->currentId(), "c");
  EXPECT_EQ(viewer->positionTextValue(), "3 / 5");
  EXPECT_EQ(viewer->title(), "IMG_c.jpg");
  EXPECT_EQ(viewer->titleDetailsText(), "14 Nov 2023, 23:13");
  key(Qt::Key_Right);
  EXPECT_EQ(viewer->currentId(), "d");
  EXPECT_EQ(moves, (std::vector<std::string>{"d"}));
  key(Qt::Key_Left);
  key(Qt::Key_PageUp);
  EXPECT_EQ(viewer->currentId(), "b");
  key(Qt::Key_Home);
  EXPECT_EQ(viewer->currentId(), "a");
  key(Qt::Key_Left);
  EXPECT_EQ(viewer->currentId(), "a");
  // End goes to "e", and the Right after it has nowhere to go. The last place has a neighbour on
  // one side only, which is why just two pages are expected below.
  key(Qt::Key_End);
  key(Qt::Key_Right);
  EXPECT_EQ(viewer->currentId(), "e");
  // Only the current page and its neighbour are kept.
  EXPECT_EQ(viewer->pages().size(), 2u);
  // The pager shows the current page.
  auto* pager = findItem(window, QStringLiteral("viewerPager"));
  ASSERT_TRUE(pager);
  // The controller has moved by the time the key returns, but the pager may follow a moment later,
  // so its index is waited for.
  EXPECT_TRUE(waitFor([&] { return pager->property("currentIndex").toInt() == 4; }));
  // H hides the bars; Escape closes.
  key(Qt::Key_H);
  EXPECT_FALSE(viewer->chromeVisible());
  // A spy counts from its creation on, so it has to exist before the key that should close the
  // viewer.
  QSignalSpy closed(viewer, &ViewerController::closeRequested);
  key(Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 1);
}

// Covers both ways a page stops using a file. The original of "b" arrives after its page was left
// and is reported at once; that of "c" is on screen and is reported when a second open() replaces
// the viewer.
TEST_F(ViewerScreenTest, EveryFetchedOriginalIsGivenBackOnceItsPageNoLongerUsesIt) {
  fetcher->holdOriginals = true;
  ASSERT_TRUE(open(1));
  // The fetch has to be under way before the page is left, or there would be no late file to give
  // back.
  ASSERT_TRUE(waitFor([&] { return fetcher->fetched.size() == 1; }));
  // Left while fetching: the file that still comes is given back at once.
  key(Qt::Key_Right);
  fetcher->holdOriginals = false;
  ASSERT_TRUE(showsOriginal());
  ASSERT_TRUE(waitFor([&] { return !originalsDone.empty(); }));
  EXPECT_EQ(originalsDone, std::vector<std::string>{"b"});
  // The one shown is given back when the viewer goes.
  ASSERT_TRUE(open(0));
  ASSERT_TRUE(waitFor([&] { return originalsDone.size() == 2; }));
  EXPECT_EQ(originalsDone[1], "c");
}

// Holds back the large picture and the original and lets them go one at a time, so each stage
// lasts long enough to be seen. The sizes 480 x 360 and 1600 x 1200 prove which version the page
// really shows.
TEST_F(ViewerScreenTest, RevealsSmallThenLargeThenTheOriginal) {
  fetcher->holdLarge = true;
  fetcher->holdOriginals = true;
  ASSERT_TRUE(open(1));
  ASSERT_TRUE(waitFor([&] { return current() && current()->stage() == ViewerPage::Small; }));
  // The small picture is up while the original is still on its way, so the page reports progress
  // here. The status is empty once the original is shown from the local cache.
  EXPECT_EQ(current()->status(), "progress");
  // Only the current page fetches, and holds its original while it does.
  EXPECT_EQ(fetcher->fetched, (std::vector<std::string>{"b"}));
  EXPECT_TRUE(fetcher->isHeld("b"));
  fetcher->holdLarge = false;
  ASSERT_TRUE(waitFor([&] { return current()->stage() == ViewerPage::Large; }));
  EXPECT_EQ(current()->picture().size(), QSize(480, 360));
  fetcher->holdOriginals = false;
  ASSERT_TRUE(showsOriginal());
  EXPECT_EQ(current()->picture().size(), QSize(1600, 1200));
  EXPECT_EQ(current()->status(), "");
}

// Follows one page through a download that is broken off, and the next through one that completes.
// The originals are held so that the download of "b" is still running when the key leaves the
// page.
TEST_F(ViewerScreenTest, LeavingAPageCancelsItsDownload) {
  fetcher->holdOriginals = true;
  fetcher->downloads = true;
  fetcher->progressOnThread = true;
  ASSERT_TRUE(open(1));
  // Progress is waited for, so the cancel meets a download that has started rather than one not
  // yet asked for.
  ASSERT_TRUE(waitFor([&] { return current() && current()->progress() >= 0; }));
  EXPECT_EQ(current()->progressPercent(), 40);
  key(Qt::Key_Right);
  EXPECT_EQ(fetcher->cancelled, (std::vector<std::string>{"b"}));
  // The hold goes on a worker, never on the UI thread.
  ASSERT_TRUE(waitFor([&] { return !fetcher->isHeld("b"); }));
  EXPECT_TRUE(fetcher->isHeld("c"));
  // Without this check an empty list would let the loop below pass without having compared
  // anything.
  ASSERT_FALSE(fetcher->releaseThreads().empty());
  // The test itself runs on the UI thread, so its own thread id is the one that must not appear
  // among the releases.
  for (const auto& thread : fetcher->releaseThreads())
    EXPECT_NE(thread, std::this_thread::get_id());
  fetcher->holdOriginals = false;
  ASSERT_TRUE(showsOriginal());
  // A download (not the local cache) says so once.
  EXPECT_EQ(current()->status(), "fullQuality");
}

// Trashing "c" leaves four items and "d" moves up into its place. Undo puts "c" back at index 2
// rather than at the end, and shows it again, which the grid is told through onMoved.
TEST_F(ViewerScreenTest, TrashThenUndoPutsTheItemBackInItsPlace) {
  ASSERT_TRUE(open(2));
  auto* viewer = controller();
  key(Qt::Key_Delete);
  EXPECT_EQ(actions->calls, (std::vector<std::string>{"trash c"}));
  ASSERT_TRUE(waitFor([&] { return viewer->count() == 4; }));
  EXPECT_EQ(viewer->currentId(), "d");
  // The undo that came with the trash call; running it stands in for the user's Undo.
  ASSERT_TRUE(actions->undo);
  actions->undo();
  ui.settle();
  EXPECT_EQ(viewer->ids(), (QStringList{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(viewer->currentId(), "c");
  EXPECT_EQ(moves.back(), "c");
}

// The list of calls is compared as a whole, which also proves that plain R and X added nothing:
// the item is neither in the trash nor waiting to upload. Shift+R rotates, so the modifier decides
// between two commands on the same key, and 0 clears the rating.
TEST_F(ViewerScreenTest, CommandsRunOnTheItemShown) {
  ASSERT_TRUE(open(0));
  key(Qt::Key_F);
  key(Qt::Key_3);
  key(Qt::Key_0);
  key(Qt::Key_R, Qt::ShiftModifier);
  key(Qt::Key_A);
  key(Qt::Key_E);
  // Restore is for the trash only; X for files waiting to upload.
  key(Qt::Key_R);
  key(Qt::Key_X);
  EXPECT_EQ(actions->calls, (std::vector<std::string>{"favorite a on", "rate a 3", "rate a none",
                                                      "rotate a 1", "album a", "export a"}));
  // The menu bar offers what applies to the item, and runs it on the item.
  const QList<int> enabled = controller()->enabledCommands();
  EXPECT_TRUE(enabled.contains(int(PhotoCommand::favorite)));
  EXPECT_TRUE(enabled.contains(int(PhotoCommand::trash)));
  EXPECT_FALSE(enabled.contains(int(PhotoCommand::restore)));
  EXPECT_FALSE(enabled.contains(int(PhotoCommand::selectAll)));
  // Both go through the menu bar's route. Restore does not apply to this item, so the date command
  // stays the last call recorded.
  controller()->runMenuCommand(int(PhotoCommand::setDate));
  controller()->runMenuCommand(int(PhotoCommand::restore));
  EXPECT_EQ(actions->calls.back(), "date a");
  ASSERT_TRUE(clickItem(ui, window, QStringLiteral("viewerBottom_trash")));
  EXPECT_EQ(actions->calls.back(), "trash a");
}

// In the trash scope Delete removes for good, so the key by itself records no call; the call
// follows the confirm button. R, ignored for a photo of the library, restores here.
TEST_F(ViewerScreenTest, DeletingForGoodInTheTrashAsksFirst) {
  // Marks the entries as trashed, since entriesFor hands out the same ones for every scope.
  for (auto& [id, entry] : entries->entries)
    entry.trashedMs = 1;
  ASSERT_TRUE(open(4, 900, 600, TimelineScope(TimelineScopeKind::trash)));
  auto* viewer = controller();
  key(Qt::Key_Delete);
  EXPECT_TRUE(actions->calls.empty());
  ASSERT_TRUE(clickItem(ui, window, QStringLiteral("confirmButton")));
  EXPECT_EQ(actions->calls, (std::vector<std::string>{"delete e"}));
  ASSERT_TRUE(waitFor([&] { return viewer->count() == 4; }));
  // The last item went: the one before shows.
  EXPECT_EQ(viewer->currentId(), "d");
  key(Qt::Key_R);
  EXPECT_EQ(actions->calls.back(), "restore d");
}

// The viewer looks at the entry when a command is given, not just when news arrives. A command on
// a file that is gone drops the item from the list and records no call. After "c" and "d" went
// this way the list is "a", "b", "e", so Left from "e" shows "b".
TEST_F(ViewerScreenTest, AFileThatVanishedIsDroppedNotActedOn) {
  ASSERT_TRUE(open(2));
  auto* viewer = controller();
  // Deleted on another device; the news has not reached the viewer when the key comes.
  entries->goneNow("c", false);
  key(Qt::Key_Delete);
  EXPECT_TRUE(actions->calls.empty());
  EXPECT_FALSE(viewer->ids().contains("c"));
  EXPECT_EQ(viewer->currentId(), "d");
  entries->goneNow("d", false);
  key(Qt::Key_A);
  EXPECT_TRUE(actions->calls.empty());
  EXPECT_EQ(viewer->currentId(), "e");
  key(Qt::Key_Left);
  // A neighbour hidden elsewhere leaves the list; the item shown stays.
  const QString shown = viewer->currentId();
  // There is a next item to take: "e" still follows "b" in the shortened list. Going one past the
  // end would fail in at().
  const QString next = viewer->ids().at(viewer->index() + 1);
  // This time the news is passed on, so the list has to change without a key being pressed.
  entries->goneNow(next.toStdString());
  ui.settle();
  EXPECT_FALSE(viewer->ids().contains(next));
  EXPECT_EQ(viewer->currentId(), shown);
}

// Both "b" and "c" wait in the upload queue, but the upload of "c" has failed, which gives the
// other text. Favorite and Delete record no call for such an item, while X turns to the queue.
TEST_F(ViewerScreenTest, AFileWaitingToUploadSaysSoAndLeavesTheQueue) {
  for (const char* id : {"b", "c"})
    entries->entries[id].pending = true;
  entries->phases["c"] = PendingPhase::failed;
  ASSERT_TRUE(open(1));
  auto* viewer = controller();
  EXPECT_EQ(viewer->waitingTextValue(), "Waiting to upload. Not in the library yet.");
  key(Qt::Key_Right);
  EXPECT_EQ(viewer->waitingTextValue(), "Upload failed. See Failed uploads.");
  ASSERT_TRUE(showsOriginal());
  // The result is compared with an empty string instead of a flag, so a failing test prints the
  // text that came back.
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-waiting"), "");
  // Commands of the library wait; X asks the queue, and the item leaves once it went.
  key(Qt::Key_F);
  key(Qt::Key_Delete);
  EXPECT_TRUE(actions->calls.empty());
  // The queue takes out nothing at first, so the item has to stay although the queue was asked.
  // The second try, with one item removed, makes it leave and "d" show.
  pending->removes = 0;
  key(Qt::Key_X);
  EXPECT_EQ(pending->asked, (std::vector<std::string>{"c"}));
  EXPECT_EQ(viewer->currentId(), "c");
  pending->removes = 1;
  ASSERT_TRUE(clickItem(ui, window, QStringLiteral("viewerBottom_removeFromQueue")));
  ASSERT_TRUE(waitFor([&] { return viewer->currentId() == "d"; }));
  EXPECT_EQ(viewer->waitingTextValue(), "");
}

// The flight into the page needs a cell to start from and reduced motion off. It ends with
// progress 1, hidden, with the pager at full opacity in its place.
TEST_F(ViewerScreenTest, ThePictureFliesInFromTheGridCell) {
  // The grid's thumbnail is put in memory before the viewer opens, so a picture for the flight is
  // at hand.
  thumbs->memory["c"] = jpegBytes(scene(160, 120, skyOf("c")));
  Theme::instance().setReducedMotion(false);
  ASSERT_TRUE(open(2, 900, 600, TimelineScope::timeline(), ViewerRect{100, 200, 120, 120}));
  auto* flight = qobject_cast<HeroShuttle*>(findItem(window, QStringLiteral("viewerHeroFlight")));
  ASSERT_TRUE(flight);
  auto* pager = findItem(window, QStringLiteral("viewerPager"));
  // It lands on the page, which then shows itself.
  ASSERT_TRUE(waitFor([&] { return !flight->isVisible(); }));
  EXPECT_EQ(flight->progress(), 1.0);
  EXPECT_EQ(pager->opacity(), 1.0);
  Theme::instance().setReducedMotion(true);
}

// The picture flies back when two things hold: the item has a cell in view and motion is not
// reduced. In each case the viewer still closes, so back() is waited for before the flight is
// looked at.
TEST_F(ViewerScreenTest, ClosingFliesThePictureBackToTheCellOfTheItemShown) {
  struct Case {
    const char* name;
    bool cellInView;
    bool reducedMotion;
    bool flies;
  };
  for (const Case& c : {Case{"cell in view", true, false, true}, Case{"cell off screen", false, false, false},
                        Case{"reduced motion", true, true, false}}) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so what the former one left behind is cleared first.
    cells.clear();
    flights.clear();
    // The grid kept the cell of the item paged to in view; the opened one scrolled away.
    if (c.cellInView) cells["d"] = ViewerRect{300, 40, 100, 100};
    Theme::instance().setReducedMotion(c.reducedMotion);
    // Opens "c" and pages to "d", so a flight that aimed at the photo first opened would be
    // noticed.
    ASSERT_TRUE(open(2));
    key(Qt::Key_Right);
    ASSERT_EQ(controller()->currentId(), "d");
    auto* flight = qobject_cast<HeroShuttle*>(findItem(window, QStringLiteral("viewerHeroFlight")));
    auto* screen = findItem(window, QStringLiteral("viewerScreen"));
    ASSERT_TRUE(flight && screen);
    // Waits for the picture, so that a missing flight comes down to the cell or the motion setting
    // and not to a picture still loading.
    ASSERT_TRUE(waitFor([&] { return flight->hasPicture(); }));
    // back() is looked up by name, as the screen is known here only as a QQuickItem, which has no
    // such signal to point to.
    QSignalSpy back(screen, SIGNAL(back()));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return back.count() == 1; }));
    if (!c.flies) {
      EXPECT_TRUE(flights.empty());
      EXPECT_FALSE(flight->isVisible());
      continue;
    }
    // It covered the cell, which the grid left empty until the picture landed on it.
    EXPECT_EQ(flight->property("landing").toRectF(), QRectF(300, 40, 100, 100));
    EXPECT_EQ(QRectF(flight->x(), flight->y(), flight->width(), flight->height()), QRectF(300, 40, 100, 100));
    EXPECT_EQ(flight->progress(), 0.0);
    EXPECT_EQ(flights, (std::vector<std::string>{"d", ""}));
    EXPECT_FALSE(flight->isVisible());
    EXPECT_EQ(findItem(window, QStringLiteral("viewerBackdrop"))->opacity(), 0.0);
    EXPECT_TRUE(screen->property("seeThrough").toBool());
  }
  Theme::instance().setReducedMotion(true);
}

// Checks the rules as plain functions. A drag closes beyond 120 or faster than 800, both limits
// excluded: 121 at rest closes, 120 does not, and neither does 119 at 800. A quick move back up
// does not save a drag that has gone far, as 200 at -900 still closes.
TEST(SwipeBackRule, ClosesPastTheDistanceOrTheSpeedAndShrinksTheDraggedPage) {
  struct Close {
    double offset;
    double velocity;
    bool closes;
  };
  for (const Close& c : {Close{121, 0, true}, Close{120, 0, false}, Close{0, 801, true},
                         Close{119, 800, false}, Close{200, -900, true}, Close{10, -900, false}}) {
    EXPECT_EQ(swipeCloses(c.offset, c.velocity), c.closes) << c.offset << " at " << c.velocity;
  }
  // The page cannot be dragged above its resting place: 10 - 30 would be -20 and becomes 0, while
  // 10 + 5 gives 15.
  EXPECT_EQ(swipeOffsetAfter(10, -30), 0.0);
  EXPECT_EQ(swipeOffsetAfter(10, 5), 15.0);
  struct Look {
    double offset;
    double height;
    SwipeLook look;
  };
  // The rows agree with progress = offset / half the height, held at 1, a scale of 1 - 0.2 *
  // progress and a backdrop of 1 - 0.85 * progress. For 150 of 600 that is 0.5, 0.9 and 0.575. A
  // height of zero gives the look at rest, so a window not yet laid out causes no division by
  // zero.
  for (const Look& c :
       {Look{0, 600, {0, 1, 1}}, Look{150, 600, {0.5, 0.9, 0.575}}, Look{300, 600, {1, 0.8, 0.15}},
        Look{900, 600, {1, 0.8, 0.15}}, Look{50, 0, {0, 1, 1}}}) {
    const SwipeLook got = swipeLook(c.offset, c.height);
    EXPECT_DOUBLE_EQ(got.progress, c.look.progress) << c.offset;
    EXPECT_DOUBLE_EQ(got.pageScale, c.look.pageScale) << c.offset;
    EXPECT_DOUBLE_EQ(got.backdropOpacity, c.look.backdropOpacity) << c.offset;
  }
}

// Plays whole scroll gestures, from begin through updates to end, through the window. Reduced
// motion is off, so the spring back and the closing take time and are waited for.
TEST_F(ViewerScreenTest, ATrackpadDragDownClosesOrSpringsBack) {
  Theme::instance().setReducedMotion(false);
  ASSERT_TRUE(open(2));
  auto* swipe = qobject_cast<SwipeBack*>(findItem(window, QStringLiteral("viewerSwipe")));
  auto* screen = findItem(window, QStringLiteral("viewerScreen"));
  auto* topBar = findItem(window, QStringLiteral("viewerTopBar"));
  ASSERT_TRUE(swipe && screen && topBar);
  QSignalSpy back(screen, SIGNAL(back()));
  const QPointF middle(450, 300);
  // Sends one wheel event at the middle of the window. The time stamp is the test's own, so the
  // speed of a drag does not depend on how fast the machine runs. A trackpad event carries a pixel
  // delta; without one the event looks like a mouse wheel.
  const auto wheel = [&](Qt::ScrollPhase phase, int dy, ulong at, bool pixels = true) {
    QWheelEvent event(middle, window->mapToGlobal(middle.toPoint()), pixels ? QPoint(0, dy) : QPoint(),
                      QPoint(0, dy * 2), Qt::NoButton, Qt::NoModifier, phase, false);
    event.setTimestamp(at);
    QCoreApplication::sendEvent(window, &event);
    ui.settle(1);
  };
  // A mouse wheel at rest is no drag, and a sideways trackpad gesture is left to the pages to its end.
  wheel(Qt::NoScrollPhase, 120, 10, false);
  EXPECT_EQ(swipe->offset(), 0.0);
  // The first move, 40 across and 3 down, settles the direction. The later one is mostly downward
  // but must not turn the gesture into a swipe. The events go straight to the swipe item, so it
  // can be seen that it leaves them unaccepted for the pages behind it.
  for (const auto& [phase, delta] :
       std::vector<std::pair<Qt::ScrollPhase, QPoint>>{{Qt::ScrollBegin, {}},
                                                       {Qt::ScrollUpdate, {-40, 3}},
                                                       {Qt::ScrollUpdate, {-5, 30}},
                                                       {Qt::ScrollEnd, {}}}) {
    QWheelEvent sideways(middle, middle, delta, delta * 2, Qt::NoButton, Qt::NoModifier, phase, false);
    QCoreApplication::sendEvent(swipe, &sideways);
    EXPECT_FALSE(sideways.isAccepted());
    EXPECT_FALSE(swipe->swiping());
  }
  // Slow and short: the page follows, the grid shows through, the bars hide; let go, it springs back.
  wheel(Qt::ScrollBegin, 0, 100);
  // 60 and then 40 make 100, short of the 120 that closes, and 40 in 100 ms is 400 a second, below
  // the speed limit of 800. So letting go springs the page back.
  wheel(Qt::ScrollUpdate, 60, 200);
  wheel(Qt::ScrollUpdate, 40, 300);
  EXPECT_EQ(swipe->offset(), 100.0);
  EXPECT_TRUE(screen->property("seeThrough").toBool());
  EXPECT_FALSE(topBar->property("shown").toBool());
  wheel(Qt::ScrollEnd, 0, 310);
  ASSERT_TRUE(waitFor([&] { return swipe->offset() == 0.0; }));
  EXPECT_EQ(back.count(), 0);
  EXPECT_FALSE(screen->property("seeThrough").toBool());
  EXPECT_TRUE(topBar->property("shown").toBool());
  // Short but fast: closes.
  wheel(Qt::ScrollBegin, 0, 1000);
  // Only 60 in total, but 30 in 20 ms is 1500 a second, well past 800, so the speed alone closes
  // the viewer.
  wheel(Qt::ScrollUpdate, 30, 1010);
  wheel(Qt::ScrollUpdate, 30, 1030);
  wheel(Qt::ScrollEnd, 0, 1031);
  ASSERT_TRUE(waitFor([&] { return back.count() == 1; }));
  // Zoomed in, the scroll pans the picture instead.
  ASSERT_TRUE(open(2));
  // The former swipe item belongs to the screen that open() has just replaced, so the pointer is
  // taken again.
  swipe = qobject_cast<SwipeBack*>(findItem(window, QStringLiteral("viewerSwipe")));
  controller()->setZoomed(true);
  ui.settle(1);
  EXPECT_FALSE(swipe->active());
  wheel(Qt::ScrollBegin, 0, 100);
  // 200 would be far enough to close, so an offset of 0 shows that the zoom switched the swipe
  // off.
  wheel(Qt::ScrollUpdate, 200, 200);
  wheel(Qt::ScrollEnd, 0, 210);
  EXPECT_EQ(swipe->offset(), 0.0);
  Theme::instance().setReducedMotion(true);
}

// One finger, two directions: a drag across turns the page and leaves the swipe at 0, a drag down
// moves the swipe and leaves the page. Both go through the window, so the pager and the swipe have
// to settle between them who takes the touch.
TEST_F(ViewerScreenTest, AFingerDraggingThePictureDownCarriesItAndClosesTheViewer) {
  ASSERT_TRUE(open(2));
  auto* swipe = qobject_cast<SwipeBack*>(findItem(window, QStringLiteral("viewerSwipe")));
  auto* screen = findItem(window, QStringLiteral("viewerScreen"));
  ASSERT_TRUE(swipe && screen);
  QSignalSpy back(screen, SIGNAL(back()));
  // Static, so the process registers one touch device even when the test is repeated.
  static QPointingDevice* finger = QTest::createTouchDevice();
  // Sideways the finger still pages.
  QTest::touchEvent(window, finger).press(0, QPoint(800, 300));
  ui.settle(1);
  // Moves in steps of 40 with the events handled in between, as a drag is recognised from several
  // moves. From 800 to 200 is two thirds of the 900 wide window, enough to turn the page.
  for (int x = 760; x >= 200; x -= 40) {
    QTest::touchEvent(window, finger).move(0, QPoint(x, 300));
    ui.settle(1);
  }
  QTest::touchEvent(window, finger).release(0, QPoint(200, 300));
  ASSERT_TRUE(waitFor([&] { return controller()->currentId() == "d"; }));
  EXPECT_EQ(swipe->offset(), 0.0);
  auto* pager = findItem(window, QStringLiteral("viewerPager"));
  // The pager has to rest before the next press, or the finger could catch the pages still in
  // motion.
  ASSERT_TRUE(waitFor([&] { return !pager->property("moving").toBool(); }));
  QTest::touchEvent(window, finger).press(0, QPoint(450, 150));
  ui.settle(1);
  // The finger travels 200, from 150 to 350. Part of that is used up before a drag is recognised,
  // so the check asks for more than the closing distance of 120 and not for 200.
  for (int y = 170; y <= 350; y += 20) {
    QTest::touchEvent(window, finger).move(0, QPoint(450, y));
    ui.settle(1);
  }
  EXPECT_TRUE(swipe->swiping());
  // The handler's last moves may land a frame later on a loaded machine.
  EXPECT_TRUE(waitFor([&] { return swipe->offset() > 120.0; })) << swipe->offset();
  EXPECT_EQ(controller()->currentId(), "d");
  QTest::touchEvent(window, finger).release(0, QPoint(450, 350));
  ASSERT_TRUE(waitFor([&] { return back.count() == 1; }));
}

// Calls the swipe directly: 150 is past 120, so it closes even with a speed of 0 at the end. A
// swipe has to close by the same way as Escape, flying the picture to the cell and reporting the
// flight to the grid.
TEST_F(ViewerScreenTest, AFarDragDownClosesWithTheFlightBack) {
  Theme::instance().setReducedMotion(false);
  cells["c"] = ViewerRect{300, 40, 100, 100};
  ASSERT_TRUE(open(2));
  auto* swipe = qobject_cast<SwipeBack*>(findItem(window, QStringLiteral("viewerSwipe")));
  auto* flight = qobject_cast<HeroShuttle*>(findItem(window, QStringLiteral("viewerHeroFlight")));
  auto* screen = findItem(window, QStringLiteral("viewerScreen"));
  ASSERT_TRUE(swipe && flight && screen);
  ASSERT_TRUE(waitFor([&] { return flight->hasPicture(); }));
  QSignalSpy back(screen, SIGNAL(back()));
  swipe->start();
  swipe->dragBy(150);
  swipe->finish(0);
  ASSERT_TRUE(waitFor([&] { return back.count() == 1; }));
  EXPECT_EQ(flights, (std::vector<std::string>{"c", ""}));
  EXPECT_EQ(QRectF(flight->x(), flight->y(), flight->width(), flight->height()), QRectF(300, 40, 100, 100));
  Theme::instance().setReducedMotion(true);
}

// Each pass starts and drops the work on the original. A dropped attempt must neither count as a
// failed one nor keep the last attempt from running, so the page ends with the full picture and
// without the error status.
TEST(ViewerPageTest, APagePassedOverManyTimesStillShowsItsOriginalOnceAtRest) {
  QTemporaryDir dir;
  const auto path = std::filesystem::path(dir.path().toStdString()) / "a.jpg";
  ASSERT_TRUE(scene(1600, 1200).save(QString::fromStdString(path.string()), "JPEG", 90));
  auto fetcher = std::make_shared<FakeFetcher>();
  fetcher->originals["a"] = path;
  ViewerServices services;
  services.fetcher = fetcher;
  ViewerPage page("a", services);
  // Held right arrow: the page is current for a moment, again and again.
  for (int pass = 0; pass < 10; ++pass) {
    page.setCurrent(true);
    page.setCurrent(false);
  }
  page.setCurrent(true);
  // Waits at most 1000 times 5 ms, about 5 s, on the event loop alone, since this page has no
  // window.
  for (int round = 0; round < 1000 && page.stage() != ViewerPage::Original; ++round)
    QTest::qWait(5);
  EXPECT_EQ(page.stage(), ViewerPage::Original);
  EXPECT_EQ(page.picture().size(), QSize(1600, 1200));
  EXPECT_NE(page.status(), "originalUnavailable");
}

// Follows the picture's rectangle with a 3:2 picture in a square item. At progress 0 it covers the
// square like a grid cell and is cut at the sides; at progress 1 it fits inside like the page.
TEST(HeroShuttleTest, StartsAsTheCoveringCropAndEndsAsTheContainedFit) {
  auto fetcher = std::make_shared<FakeFetcher>();
  fetcher->small["a"] = jpegBytes(scene(150, 100));
  ViewerServices services;
  services.fetcher = fetcher;
  // Declared before the harness, so the page outlasts the window and the shuttle in it, which
  // keeps a pointer to the page.
  ViewerPage page("a", services);
  ombrel::testing::UiHarness ui;
  auto* window = ui.load(QString(), 400, 400);
  ASSERT_TRUE(window);
  auto* shuttle = new HeroShuttle(window->contentItem());
  shuttle->setPage(&page);
  for (int round = 0; round < 500 && !shuttle->hasPicture(); ++round) {
    QTest::qWait(5);
    ui.settle(1);
  }
  ASSERT_TRUE(shuttle->hasPicture());
  shuttle->setSize(QSizeF(100, 100));
  // Covering 100 x 100 takes the full height, which makes the width 150. Centred, that leaves 25
  // over on either side, hence x = -25.
  EXPECT_EQ(shuttle->pictureRect(), QRectF(-25, 0, 150, 100));
  shuttle->setSize(QSizeF(150, 150));
  shuttle->setProgress(1);
  // Fitted into 150 x 150 the picture takes the full width and is 100 high, so 25 stays free above
  // and below.
  EXPECT_EQ(shuttle->pictureRect(), QRectF(0, 25, 150, 100));
  // Half way: half way between the two sizes, centred.
  shuttle->setProgress(0.5);
  const QRectF half = shuttle->pictureRect();
  EXPECT_EQ(half.center(), QPointF(75, 75));
  // In a 150 square the covering size is 225 x 150 and the contained one 150 x 100. Half way
  // between them is 187.5 x 125, about the centre at 75, 75.
  EXPECT_DOUBLE_EQ(half.width(), (225.0 + 150.0) / 2);
  EXPECT_DOUBLE_EQ(half.height(), (150.0 + 100.0) / 2);
}

// The features switch archive and enhance on from the start, yet both stay away until their parts
// are given. The viewer is opened a second time because the parts are handed over with the
// services at opening.
TEST_F(ViewerScreenTest, ArchiveAndEnhanceComeWithTheirParts) {
  auto archive = std::make_shared<FakeArchive>();
  auto enhancer = std::make_shared<FakeEnhancer>();
  // Keeps the enhance run going until the test lets it end, so the state in between can be looked
  // at.
  enhancer->hold = true;
  ASSERT_TRUE(open(1));
  auto* viewer = controller();
  // Not given: no archive button, Shift+E does nothing.
  EXPECT_FALSE(findItem(window, QStringLiteral("viewerBottom_archive")));
  key(Qt::Key_E, Qt::ShiftModifier);
  EXPECT_TRUE(enhancer->runs.empty());
  // Given (a viewer opened anew).
  extraArchive = archive;
  extraEnhancer = enhancer;
  // In the archive's own scope the same button takes the photo out of the archive, so the call
  // recorded is "unarchive b".
  ASSERT_TRUE(open(1, 900, 600, TimelineScope(TimelineScopeKind::archived)));
  viewer = controller();
  ASSERT_TRUE(clickItem(ui, window, QStringLiteral("viewerBottom_archive")));
  EXPECT_EQ(archive->calls, (std::vector<std::string>{"unarchive b"}));
  ASSERT_TRUE(waitFor([&] { return viewer->currentId() == "c"; }));
  archive->undo();
  ui.settle();
  EXPECT_EQ(viewer->currentId(), "b");
  // One enhance run per file at a time; the bar shows it running.
  key(Qt::Key_E, Qt::ShiftModifier);
  key(Qt::Key_E, Qt::ShiftModifier);
  EXPECT_EQ(enhancer->runs, (std::vector<std::string>{"b"}));
  EXPECT_TRUE(findItem(window, QStringLiteral("viewerTop_enhancing")));
  // The page says so too, once the run has lasted a moment.
  EXPECT_EQ(current()->status(), "enhancing");
  ASSERT_TRUE(waitFor([&] {
    auto* notice = findItem(window, QStringLiteral("viewerEnhancing"));
    return notice && notice->isVisible();
  }));
  // Back from the archive, the page shows its preview until the original is read: the shot waits for it.
  ASSERT_TRUE(showsOriginal());
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-enhancing"), "");
  enhancer->hold = false;
  // The button goes by another name while a run lasts, so finding viewerTop_enhance again means
  // the run is over. After that a further Shift+E is accepted, which makes the second "b" in the
  // list.
  ASSERT_TRUE(waitFor([&] { return findItem(window, QStringLiteral("viewerTop_enhance")) != nullptr; }));
  EXPECT_EQ(current()->status(), "") << "the tone on screen is the photo's";
  key(Qt::Key_E, Qt::ShiftModifier);
  EXPECT_EQ(enhancer->runs, (std::vector<std::string>{"b", "b"}));
}

// Takes the menu through both its openings, the right click and the "More" button, and checks
// after each that the keyboard works again. The choice has to act on the photo shown at that time:
// "c" at first, then "e".
TEST_F(ViewerScreenTest, ARightClickOpensTheItemsMenuAndItsChoiceActsOnTheItem) {
  withMenu = true;
  ASSERT_TRUE(open(2, 900, 600));
  auto* menu = ui.find(QStringLiteral("viewerMenu"));
  ASSERT_TRUE(menu);
  // A secondary press dragged away is no click.
  QTest::mousePress(window, Qt::RightButton, {}, QPoint(300, 300));
  QTest::mouseMove(window, QPoint(360, 300));
  QTest::mouseRelease(window, Qt::RightButton, {}, QPoint(360, 300));
  ui.settle();
  EXPECT_FALSE(menu->property("opened").toBool());
  QTest::mouseClick(window, Qt::RightButton, {}, QPoint(300, 300));
  // The menu can report itself opened before its entries have their places, and a click sent then
  // would miss. Its height and the visible entry show that the layout is done.
  ASSERT_TRUE(waitFor([&] {
    auto* trash = findItem(window, QStringLiteral("menu Move to trash"));
    // Laid out: every entry in its place.
    return menu->property("opened").toBool() && trash && trash->isVisible() &&
           menu->property("height").toDouble() > 300;
  }));
  // Opened where the click was let go (a menu taller than the room below moves up).
  EXPECT_NEAR(menu->property("x").toDouble(), 300, 1);
  ASSERT_TRUE(clickItem(ui, window, QStringLiteral("menu Move to trash")));
  EXPECT_EQ(actions->calls, std::vector<std::string>{"trash c"});
  ASSERT_TRUE(
      waitFor([&] { return controller()->currentId() == "d" && !menu->property("visible").toBool(); }));
  // The keys reach the viewer again.
  key(Qt::Key_Right);
  EXPECT_EQ(controller()->currentId(), "e");

  // The "More" button opens the same menu.
  ASSERT_TRUE(clickItem(ui, window, QStringLiteral("viewerTop_more")));
  ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
  EXPECT_EQ(controller()->menu()->ids(), std::vector<std::string>{"e"});
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
  // Closed with Escape, the menu hands the keys back to the viewer, not to the button that opened it: the
  // next Escape closes the viewer.
  QSignalSpy closed(controller(), &ViewerController::closeRequested);
  key(Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 1);
}

// The photo shown goes (trashed, hidden, archived): the next one shows in its place, its picture drawn and
// the pager resting on it.
TEST_F(ViewerScreenTest, TheNextPhotoShowsWhereARemovedOneWas) {
  // With motion on, removing a photo can leave the pager between two places or the next picture
  // half faded in. The test waits for the state at rest, not for the id alone.
  Theme::instance().setReducedMotion(false);
  ASSERT_TRUE(open(2));
  ASSERT_TRUE(showsOriginal());
  // The picture of "d" is loaded beforehand, so the wait further down is about drawing and placing
  // it and not about fetching.
  ASSERT_TRUE(waitFor([&] {
    auto* next = controller()->pageFor(QStringLiteral("d"));
    return next && !next->picture().isNull();
  }));
  auto* pager = findItem(window, QStringLiteral("viewerPager"));
  ASSERT_NE(pager, nullptr);
  controller()->removeId("c");
  EXPECT_EQ(controller()->currentId(), "d");
  ZoomImage* shown = nullptr;
  // Looks for the zoomable picture that belongs to the page of "d" inside the pager's current
  // item. The pointer is reset in each round, as the pager may replace its items in the meantime.
  // At rest the pager's contentX equals the item's x exactly.
  const bool drawn = waitFor([&] {
    auto* item = pager->property("currentItem").value<QQuickItem*>();
    shown = nullptr;
    for (auto* picture : item ? item->findChildren<ZoomImage*>() : QList<ZoomImage*>())
      if (picture->page() == controller()->pageFor(QStringLiteral("d"))) shown = picture;
    return item && shown && !shown->pictureRect().isEmpty() && shown->reveal() == 1.0 &&
           pager->property("contentX").toDouble() == item->x() && !pager->property("moving").toBool();
  });
  // Prints where the wait got stuck; a reveal of -1 means that no picture of the page was found.
  EXPECT_TRUE(drawn) << "shown " << (shown != nullptr) << " reveal " << (shown ? shown->reveal() : -1)
                     << " contentX " << pager->property("contentX").toDouble();
  Theme::instance().setReducedMotion(true);
}

// Uses a controller without any screen. Removing an id that is not in the list changes nothing,
// while removing the last one left asks for closing, once, and leaves no pages.
TEST_F(ViewerScreenTest, RemovingTheOnlyItemCloses) {
  launcher = std::make_unique<ViewerLauncher>([this] { return services(); });
  ViewerController viewer;
  QSignalSpy closed(&viewer, &ViewerController::closeRequested);
  viewer.start(ViewerArgs{.onMoved = {}, .ids = {"a"}, .index = 0, .scope = TimelineScope::timeline()},
               services());
  viewer.removeId("zz");
  EXPECT_EQ(closed.count(), 0);
  viewer.removeId("a");
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(viewer.count(), 0);
  EXPECT_TRUE(viewer.pages().empty());
}

// Separates two failures that look the same to the user. For "c" the file arrives but cannot be
// decoded; for "d" the fetch itself fails. Both pages report originalUnavailable and go on showing
// a thumbnail.
TEST_F(ViewerScreenTest, ACorruptOriginalKeepsTheLargeThumbnailAndOffersRetry) {
  QFile bad(QString::fromStdString(fetcher->originals["c"].string()));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
  bad.write(QByteArray("\xff\xd8\xff\xe0 not a picture at all", 24));
  bad.close();
  ASSERT_TRUE(open(2));
  ASSERT_TRUE(waitFor([&] { return current() && current()->status() == "originalUnavailable"; }));
  EXPECT_TRUE(waitFor([&] { return current()->stage() == ViewerPage::Large; }));
  auto* error = findItem(window, QStringLiteral("viewerOriginalUnavailable"));
  ASSERT_TRUE(error);
  EXPECT_TRUE(waitFor([&] { return error->isVisible(); }));
  // A failed fetch is fetched again on Retry.
  fetcher->originals.erase("d");
  // "d" was taken out before paging to it: only the current page fetches its original, so nothing
  // had been fetched for it yet.
  key(Qt::Key_Right);
  ASSERT_TRUE(waitFor([&] { return current()->status() == "originalUnavailable"; }));
  fetcher->originals["d"] = std::filesystem::path(dir.path().toStdString()) / "c.jpg";
  // Writes a good picture over the broken c.jpg, to which "d" points from the line before. The
  // page then tries again because retryOriginal() asks it to.
  ASSERT_TRUE(scene(800, 600).save(dir.filePath("c.jpg"), "JPEG"));
  current()->retryOriginal();
  EXPECT_TRUE(showsOriginal());
}

// Checks the limits of the decoder: the size of what it returns, and a null picture for files it
// cannot use, including one that does not exist.
TEST(ViewerOriginalDecode, BoundedAndSafeOnBadFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto path = [&](const char* name) { return std::filesystem::path(dir.filePath(name).toStdString()); };
  ASSERT_TRUE(scene(1600, 1200).save(dir.filePath("fine.jpg"), "JPEG"));
  ASSERT_TRUE(scene(9000, 40).save(dir.filePath("wide.png"), "PNG"));
  QFile fine(dir.filePath("fine.jpg"));
  ASSERT_TRUE(fine.open(QIODevice::ReadOnly));
  const QByteArray whole = fine.readAll();
  // An ASSERT in here leaves just the lambda and not the test, but it does mark the test as
  // failed.
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  write("truncated.jpg", whole.left(600));
  write("garbage.jpg", QByteArray(4096, '\x42'));
  // A PNG whose header claims 30000 x 30000 pixels.
  QByteArray huge = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200007530000075300806000000");
  huge += QByteArray(4, '\0') + QByteArray(64, '\x11');
  write("huge.png", huge);
  write("empty.jpg", QByteArray());

  EXPECT_EQ(decodeOriginalPicture(path("fine.jpg")).size(), QSize(1600, 1200));
  // 9000 is wider than the limit, so the picture comes back reduced to exactly the limit.
  EXPECT_EQ(decodeOriginalPicture(path("wide.png")).width(), kOriginalSideLimit);
  // With a limit of 400 the longer side becomes 400 and the other follows: 1200 * 400 / 1600 =
  // 300.
  EXPECT_EQ(decodeOriginalPicture(path("fine.jpg"), 400).size(), QSize(400, 300));
  for (const char* name : {"garbage.jpg", "huge.png", "empty.jpg", "missing.jpg"})
    EXPECT_TRUE(decodeOriginalPicture(path(name)).isNull()) << name;
  // A truncated file gives a picture or nothing, never more than its header says.
  const QImage cut = decodeOriginalPicture(path("truncated.jpg"));
  EXPECT_TRUE(cut.isNull() || cut.size() == QSize(1600, 1200));
}

// One decoding gives two pictures: the full one for zooming in and a copy reduced to the view. The
// table checks that the bound touches the copy alone, and that a file that is missing gives two
// null pictures.
TEST(ViewerOriginalDecode, FitsACopyToTheViewAndKeepsTheFullPixels) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto path = [&](const char* name) { return std::filesystem::path(dir.filePath(name).toStdString()); };
  ASSERT_TRUE(scene(1600, 1200).save(dir.filePath("fine.jpg"), "JPEG", 95));
  QImage clear(600, 400, QImage::Format_ARGB32);
  clear.fill(QColor(30, 140, 200, 128));
  ASSERT_TRUE(clear.save(dir.filePath("clear.png"), "PNG"));
  struct Case {
    const char* file;
    QSize bound;
    QSize full;
    QSize fitted;
  };
  // The tighter side decides. 1600 x 1200 into 800 x 800 is halved to 800 x 600; into 300 x 900
  // the width rules, 300 / 1600 = 0.1875, which gives a height of 225.
  const Case cases[] = {
      {"fine.jpg", {800, 800}, {1600, 1200}, {800, 600}},
      {"fine.jpg", {300, 900}, {1600, 1200}, {300, 225}},
      // Never enlarged; no bound at all keeps the size.
      {"fine.jpg", {4000, 4000}, {1600, 1200}, {1600, 1200}},
      {"fine.jpg", {}, {1600, 1200}, {1600, 1200}},
      {"clear.png", {300, 300}, {600, 400}, {300, 200}},
  };
  for (const auto& c : cases) {
    const OriginalPictures pictures = decodeOriginalPictures(path(c.file), c.bound);
    EXPECT_EQ(pictures.full.size(), c.full) << c.file << " " << c.bound.width();
    EXPECT_EQ(pictures.fitted.size(), c.fitted) << c.file << " " << c.bound.width();
    // The copy has no alpha channel, even for the half transparent PNG.
    EXPECT_EQ(pictures.fitted.format(), QImage::Format_RGB32) << c.file;
    // The same picture: the middle pixel agrees within what averaging moves it.
    const QColor whole = pictures.full.pixelColor(c.full.width() / 2, c.full.height() / 2);
    const QColor fitted = pictures.fitted.pixelColor(c.fitted.width() / 2, c.fitted.height() / 2);
    EXPECT_NEAR(whole.red(), fitted.red(), 24) << c.file;
    EXPECT_NEAR(whole.green(), fitted.green(), 24) << c.file;
    EXPECT_NEAR(whole.blue(), fitted.blue(), 24) << c.file;
  }
  const OriginalPictures none = decodeOriginalPictures(path("missing.jpg"), {800, 800});
  EXPECT_TRUE(none.full.isNull());
  EXPECT_TRUE(none.fitted.isNull());
}

// An empty subclass, there to give the screenshot tests a suite name of their own, by which a test
// filter can pick them or leave them out.
class ViewerScreenshots : public ViewerScreenTest {};

// Z switches from the fitted picture to its own pixels. While it is zoomed, the keys serve the
// zoom first: Right does not page, and the first Escape goes back to the fit and does not close.
TEST_F(ViewerScreenshots, PhotoAtFitAndAtItsPixels) {
  ASSERT_TRUE(open(2, 900, 600));
  ASSERT_TRUE(showsOriginal());
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-fit-wide"), "");
  key(Qt::Key_Z);
  auto* picture = qobject_cast<ZoomImage*>(findItem(window, QStringLiteral("viewerPicture")));
  ASSERT_TRUE(waitFor([&] { return controller()->zoomed(); }));
  EXPECT_TRUE(picture);
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-pixels"), "");
  // Paging is refused while zoomed; Escape resets the zoom first.
  key(Qt::Key_Right);
  EXPECT_EQ(controller()->currentId(), "c");
  key(Qt::Key_Escape);
  EXPECT_FALSE(controller()->zoomed());
}

// The layout depends on the height as well as the width: at 500 wide the bars are stacked in a
// window 600 high and inline in one 400 high.
TEST_F(ViewerScreenshots, BarsByWindowSize) {
  struct Case {
    int width, height;
    const char* layout;
    const char* name;
  };
  const Case cases[] = {{380, 640, "icons", "viewer-bars-narrow"},
                        {500, 600, "stacked", "viewer-bars-stacked"},
                        {500, 400, "inline", "viewer-bars-short"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(open(0, c.width, c.height));
    // The added text tells how far the page got, since a wait that ran out says nothing by itself.
    ASSERT_TRUE(showsOriginal()) << (current() ? current()->stage() : -1) << " "
                                 << (current() ? current()->status().toStdString() : "no page") << " "
                                 << controller()->currentId().toStdString();
    EXPECT_EQ(controller()->barLayout(), c.layout);
    EXPECT_EQ(screenshotsInBothPalettes(ui, c.name), "") << c.name;
  }
}

// The viewer lists the newest photo first, so of "a" to "d" the oldest is "d" and "c" comes
// second: "2 of 4". With "a" taken as a merged picture, "b", "c" and "d" are left and "c" is "2 of
// 3". A burst that has its merged picture no longer offers the Merge button.
TEST_F(ViewerScreenshots, TheTopBarShowsTheFramesPlaceInItsBurst) {
  extraBursts = std::make_shared<FakeBursts>();
  extraBursts->runs = {{"a", "b", "c", "d"}};
  extraMerger = std::make_shared<FakeMerger>();
  ASSERT_TRUE(open(2));  // c: the second oldest of four frames
  // The picture at rest, so the shots compare only the bar.
  ASSERT_TRUE(showsOriginal());
  auto* text = findItem(window, QStringLiteral("burstPositionText"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(findItem(window, QStringLiteral("viewerBurstPosition"))->isVisible());
  EXPECT_EQ(text->property("text").toString(), "2 of 4");
  ASSERT_TRUE(findItem(window, QStringLiteral("viewerTop_mergeBurst")));
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-burst"), "");
  // "a" turns out to be merged from the others: the frames count without it, and the run offers no Merge.
  extraBursts->merged = {"a"};
  extraBursts->update();
  ui.settle();
  EXPECT_EQ(text->property("text").toString(), "2 of 3");
  EXPECT_FALSE(findItem(window, QStringLiteral("viewerTop_mergeBurst")));
  controller()->goTo(0);
  ASSERT_TRUE(showsOriginal());
  EXPECT_EQ(text->property("text").toString(), "Merged");
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-burst-merged"), "");
  // A tap compares the frames, oldest first.
  std::vector<std::vector<std::string>> compared;
  // The opener is shared beyond this test and its lambda writes to the local list above. It is
  // cleared before the click is asserted, since a failing ASSERT leaves the test at once and would
  // leave a reference to a list that is gone. That is why the click's result is kept in a
  // variable.
  setBurstOpener(
      [&](std::vector<std::string> ids, bool, BurstPagesApplied) { compared.push_back(std::move(ids)); });
  const bool clicked = clickItem(ui, window, QStringLiteral("viewerBurstPosition"));
  setBurstOpener({});
  ASSERT_TRUE(clicked);
  EXPECT_EQ(compared, (std::vector<std::vector<std::string>>{{"d", "c", "b", "a"}}));
}

// 150 in a window 600 high is the half way row of the swipe table, so the shot shows the page
// reduced and the backdrop partly faded. The drag is held there while the shot is taken, and ended
// afterwards.
TEST_F(ViewerScreenshots, DraggedDownHalfWay) {
  ASSERT_TRUE(open(2, 900, 600));
  ASSERT_TRUE(showsOriginal());
  auto* swipe = qobject_cast<SwipeBack*>(findItem(window, QStringLiteral("viewerSwipe")));
  ASSERT_TRUE(swipe);
  swipe->start();
  swipe->dragBy(150);
  ui.settle();
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-swipe"), "");
  swipe->finish(0);
}

TEST_F(ViewerScreenshots, TheItemsMenuOpen) {
  withMenu = true;
  extraCopies = std::make_shared<FakeCopies>();
  extraArchive = std::make_shared<FakeArchive>();
  ASSERT_TRUE(open(2, 900, 640));
  ASSERT_TRUE(showsOriginal());
  auto* menu = ui.find(QStringLiteral("viewerMenu"));
  ASSERT_TRUE(menu);
  // Clicked near the top, which leaves the menu room to open downwards from the pointer.
  QTest::mouseClick(window, Qt::RightButton, {}, QPoint(520, 60));
  ASSERT_TRUE(waitFor([&] {
    auto* trash = findItem(window, QStringLiteral("menu Move to trash"));
    // Laid out: every entry in its place.
    return menu->property("opened").toBool() && trash && trash->isVisible() &&
           menu->property("height").toDouble() > 300;
  }));
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-menu"), "");
}

// With two places to show the photo in, the menu entry opens a sheet to choose from. Choosing
// Photos has to pass on both the photo and the place.
TEST_F(ViewerScreenshots, ShowInAsksAmongSeveralPlaces) {
  withMenu = true;
  auto places = std::make_shared<FakeInfoSources>();
  // The number is midnight UTC of 14 November 2023 in milliseconds, the same day as the date
  // written beside it; the two have to be changed together.
  places->places = {InPhotos{}, OnItsDay{1'699'920'000'000, {2023, 11, 14}}};
  extraPlaces = places;
  ASSERT_TRUE(open(2, 900, 640, TimelineScope(TimelineScopeKind::favorites)));
  ASSERT_TRUE(showsOriginal());
  auto* menu = ui.find(QStringLiteral("viewerMenu"));
  ASSERT_TRUE(menu);
  QTest::mouseClick(window, Qt::RightButton, {}, QPoint(300, 100));
  ASSERT_TRUE(waitFor([&] {
    auto* showIn = findItem(window, QStringLiteral("menu Show in..."));
    return menu->property("opened").toBool() && showIn && showIn->isVisible() &&
           menu->property("height").toDouble() > 300;
  }));
  ASSERT_TRUE(clickItem(ui, window, QStringLiteral("menu Show in...")));
  auto* sheet = ui.find(QStringLiteral("viewerShowInSheet"));
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }));
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-show-in"), "");
  ASSERT_TRUE(clickItem(ui, window, QStringLiteral("showIn Photos")));
  ASSERT_TRUE(waitFor([&] { return !places->shown.empty(); }));
  EXPECT_EQ(places->shown.front().first, "c");
  EXPECT_EQ(places->shown.front().second, PhotoPlace(InPhotos{}));
}

// Covers a photo with stored edits, and the comparison with its unedited tones while the mouse is
// held. The release must end the comparison without counting as a tap, or the bars would be
// toggled.
TEST_F(ViewerScreenshots, AnEditedPhotoAndHoldingItToCompare) {
  thumbs->edits["c"] = Json{{"crop", {0.05, 0.1, 0.75, 0.95}}, {"angle", 8}, {"brightness", 0.4}};
  ASSERT_TRUE(open(2, 900, 600));
  ASSERT_TRUE(showsOriginal());
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-edited"), "");
  // A long press on the picture shows it without its brightness, still cropped, until the release.
  QTest::mousePress(window, Qt::LeftButton, {}, QPoint(450, 300));
  // The press becomes a comparison after being held for a while, so the state is waited for with
  // the button still down.
  ASSERT_TRUE(waitFor([&] { return current()->comparing(); }));
  auto* pill = findItem(window, QStringLiteral("viewerComparing"));
  ASSERT_TRUE(pill);
  EXPECT_TRUE(pill->isVisible());
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-compare"), "");
  QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(450, 300));
  ASSERT_TRUE(waitFor([&] { return !current()->comparing(); }));
  EXPECT_FALSE(pill->isVisible());
  EXPECT_TRUE(controller()->chromeVisible()) << "a held press is no tap";
}

// Crop, angle and a turn together, as their order matters for what is framed. The picture is taken
// at the fit and again at its own pixels, so both ways of drawing it are covered.
TEST_F(ViewerScreenshots, ATurnedStraightenedCropAtTheFitAndZoomedIn) {
  thumbs->edits["c"] = Json{{"crop", {0.4, 0, 1, 0.9}}, {"angle", -6}};
  thumbs->turns["c"] = 1;
  ASSERT_TRUE(open(2, 900, 600));
  ASSERT_TRUE(showsOriginal());
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-edited-turned"), "");
  // Zoomed in, the original's own pixels are framed alike.
  key(Qt::Key_Z);
  ASSERT_TRUE(waitFor([&] { return controller()->zoomed(); }));
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-edited-turned-zoomed"), "");
  key(Qt::Key_Escape);
}

// With neither original nor large picture, the small one is all the page can show. The error has
// to appear over it and not in its place.
TEST_F(ViewerScreenshots, ErrorStatus) {
  fetcher->originals.erase("b");
  fetcher->large.erase("b");
  ASSERT_TRUE(open(1, 700, 500));
  ASSERT_TRUE(waitFor([&] { return current() && current()->status() == "originalUnavailable"; }));
  ASSERT_TRUE(waitFor([&] { return current()->stage() == ViewerPage::Small; }));
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-error"), "");
}

}  // namespace
}  // namespace ombrel::viewer

namespace ombrel::viewer {
namespace {

// The zoomable picture on its own: a 1600 x 1200 original shown in an 800 x 600 item.
class ZoomImageTest : public ::testing::Test {
 protected:
  // Stops the page at its small picture by holding the large one back, so each test starts from
  // the same stage. The facts give the shape and the original's width of 1600, so the zoom can be
  // reckoned in original pixels though no original is loaded.
  void SetUp() override {
    fetcher->small["a"] = testing::jpegBytes(testing::scene(160, 120));
    fetcher->large["a"] = testing::jpegBytes(testing::scene(480, 360));
    fetcher->holdLarge = true;
    ViewerServices services;
    services.fetcher = fetcher;
    page = std::make_unique<ViewerPage>("a", services);
    page->setFacts(4.0 / 3.0, 1600);
    window = ui.load(QString(), 800, 600);
    ASSERT_TRUE(window);
    zoom = new ZoomImage(window->contentItem());
    zoom->setSize(QSizeF(800, 600));
    zoom->setPage(page.get());
    // Without a picture there is nothing to lay out or zoom, so the first stage is waited for, for
    // 500 rounds at most.
    for (int round = 0; round < 500 && page->stage() == ViewerPage::None; ++round) {
      QTest::qWait(5);
      ui.settle(1);
    }
    ASSERT_EQ(page->stage(), ViewerPage::Small);
  }
  // A fetch still held back ends before the fetcher goes.
  void TearDown() override {
    // Lets the held fetch go and gives it a moment to run out while the page and the harness still
    // exist.
    fetcher->holdLarge = false;
    QTest::qWait(20);
  }

  // Sends a trackpad gesture straight to the picture. The one point serves as local, scene and
  // global position, which fits because the picture lies at the window's origin. For a zoom the
  // value is the change relative to the present size.
  void gesture(Qt::NativeGestureType type, QPointF at, double value = 0, QPointF delta = {}) {
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, at, value, delta);
    QCoreApplication::sendEvent(zoom, &event);
  }

  // Where a point of the item falls on the picture, as a share of its width and height.
  QPointF onPicture(QPointF at) const {
    // Zoomed to x = -400 and a width of 1600, the point 400 falls on (400 + 400) / 1600 = 0.5, the
    // middle of the picture. Comparing such shares before and after shows whether a point stayed
    // under the fingers.
    const QRectF rect = zoom->pictureRect();
    return {(at.x() - rect.x()) / rect.width(), (at.y() - rect.y()) / rect.height()};
  }

  std::shared_ptr<testing::FakeFetcher> fetcher = std::make_shared<testing::FakeFetcher>();
  // Declared before the harness and so destroyed after it, since the picture in the window keeps a
  // pointer to the page.
  std::unique_ptr<ViewerPage> page;
  ombrel::testing::UiHarness ui;
  QQuickWindow* window = nullptr;
  // Belongs to the window's content item, so it is not deleted here.
  ZoomImage* zoom = nullptr;
};

// The zoom counts item pixels per original pixel, so resting at 800 of 1600 is 0.5. At 1.0 the
// picture is 1600 x 1200 and centred, which puts its corner at (800 - 1600) / 2 = -400 and (600 -
// 1200) / 2 = -300.
TEST_F(ZoomImageTest, RestsContainedAndZoomsToTheOriginalsPixels) {
  EXPECT_FALSE(zoom->zoomed());
  EXPECT_DOUBLE_EQ(zoom->zoom(), 0.5);
  EXPECT_EQ(zoom->pictureRect(), QRectF(0, 0, 800, 600));
  zoom->setZoomed(true);
  EXPECT_TRUE(zoom->zoomed());
  EXPECT_DOUBLE_EQ(zoom->zoom(), 1.0);
  EXPECT_EQ(zoom->pictureRect(), QRectF(-400, -300, 1600, 1200));
  // Panning stops at the picture's edges.
  zoom->panBy({1000, 0});
  EXPECT_EQ(zoom->pictureRect().x(), 0);
  // At most four times the covering fit.
  zoom->zoomAt(100, {400, 300});
  EXPECT_DOUBLE_EQ(zoom->zoom(), 2.0);
  zoom->setZoomed(false);
  EXPECT_FALSE(zoom->zoomed());
  EXPECT_EQ(zoom->pictureRect(), QRectF(0, 0, 800, 600));
}

// Lets the large picture arrive and catches the fade under way: the reveal is below 1 right after
// the change and reaches 1 within the rounds allowed.
TEST_F(ZoomImageTest, ASharperPictureFadesInOverTheLastUnlessZoomed) {
  Theme::instance().setReducedMotion(false);
  fetcher->holdLarge = false;
  QSignalSpy arrived(page.get(), &ViewerPage::pictureChanged);
  ASSERT_TRUE(arrived.wait(5000));
  EXPECT_EQ(page->stage(), ViewerPage::Large);
  EXPECT_LT(zoom->reveal(), 1.0);
  for (int round = 0; round < 100 && zoom->reveal() < 1.0; ++round)
    ui.settle(1);
  EXPECT_EQ(zoom->reveal(), 1.0);
  Theme::instance().setReducedMotion(true);
}

// The steps multiply: 0.5 * 1.5 * 1.2 = 0.9. The point at (600, 200) lies three quarters across
// and one third down the picture, and has to stay there at the new size.
TEST_F(ZoomImageTest, ATrackpadPinchKeepsThePointUnderTheFingers) {
  const QPointF fingers(600, 200);
  const QPointF before = onPicture(fingers);
  gesture(Qt::BeginNativeGesture, fingers);
  gesture(Qt::ZoomNativeGesture, fingers, 0.5);
  gesture(Qt::ZoomNativeGesture, fingers, 0.2);
  EXPECT_TRUE(zoom->zoomed());
  EXPECT_NEAR(zoom->zoom(), 0.5 * 1.5 * 1.2, 1e-9);
  EXPECT_NEAR(onPicture(fingers).x(), before.x(), 1e-9);
  EXPECT_NEAR(onPicture(fingers).y(), before.y(), 1e-9);
  // Moving fingers: the picture follows them.
  const QPointF under = onPicture(fingers);
  // The fingers move by (-30, 20) and pinch at their new place. The share of the picture that lay
  // under them at (600, 200) must now be found at (570, 220), although the size has changed as
  // well.
  gesture(Qt::PanNativeGesture, fingers, 0, {-30, 20});
  gesture(Qt::ZoomNativeGesture, fingers + QPointF(-30, 20), 0.1);
  EXPECT_NEAR(onPicture(fingers + QPointF(-30, 20)).x(), under.x(), 1e-9);
  EXPECT_NEAR(onPicture(fingers + QPointF(-30, 20)).y(), under.y(), 1e-9);
  gesture(Qt::EndNativeGesture, fingers);
}

// 240 is two notches of a usual mouse wheel. With Ctrl they zoom about the pointer. Without it a
// scroll moves the zoomed picture, and at rest it is left unaccepted, so that whatever lies behind
// the picture can have it.
TEST_F(ZoomImageTest, CtrlWheelZoomsAboutThePointerAndAPlainWheelPansOnlyWhenZoomed) {
  const QPointF pointer(200, 450);
  const QPointF before = onPicture(pointer);
  QWheelEvent zoomIn(pointer, pointer, QPoint(), QPoint(0, 240), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(zoom, &zoomIn);
  EXPECT_TRUE(zoom->zoomed());
  EXPECT_NEAR(onPicture(pointer).x(), before.x(), 1e-9);
  EXPECT_NEAR(onPicture(pointer).y(), before.y(), 1e-9);
  const QRectF zoomedRect = zoom->pictureRect();
  QWheelEvent pan(pointer, pointer, QPoint(0, -20), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(zoom, &pan);
  EXPECT_NE(zoom->pictureRect(), zoomedRect);
  zoom->setZoomed(false);
  QWheelEvent atRest(pointer, pointer, QPoint(0, -20), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(zoom, &atRest);
  EXPECT_FALSE(atRest.isAccepted());
  EXPECT_FALSE(zoom->zoomed());
}

// A double click zooms to the original's pixels and back; the second half of the double click that opened
// the viewer (its first click fell on the grid) does nothing here, not even hide the controls.
TEST_F(ZoomImageTest, ADoubleClickZoomsOnlyWhenBothClicksFellHere) {
  const QPointF at(300, 200);
  // Sends a mouse event with a time stamp chosen by the test, so the gap between two clicks is
  // exact. On a release no button is held any more; for the other events it is the left one.
  auto send = [&](QEvent::Type type, quint64 time) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, at, at, Qt::LeftButton, held, Qt::NoModifier);
    event.setTimestamp(time);
    QCoreApplication::sendEvent(zoom, &event);
  };
  QSignalSpy taps(zoom, &ZoomImage::tapped);
  struct Case {
    const char* name;
    bool firstClickHere;
    quint64 gap;  // from the first click's release to the second press
    bool zooms;
    int tapsSeen;
  };
  // Just over the platform's double click interval, so two clicks this far apart cannot be a pair
  // wherever the test runs.
  const quint64 slow = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;
  quint64 clock = 10'000;
  // The second click is sent the same way in each case; what comes before it decides. With a first
  // click here within the interval it zooms and both clicks count as taps. Otherwise it does
  // nothing, and the one tap of the last case is from the earlier click.
  for (const Case& c :
       {Case{"both clicks here", true, 100, true, 2}, Case{"first click elsewhere", false, 100, false, 0},
        Case{"first click here long before", true, slow, false, 1}}) {
    SCOPED_TRACE(c.name);
    zoom->setZoomed(false);
    taps.clear();
    // Moves the clock on by ten seconds, so the first click of a case cannot pair up with the last
    // one of the case before. In the first case the release is at 20050 and the second press at
    // 20150.
    clock += 10'000;
    if (c.firstClickHere) {
      send(QEvent::MouseButtonPress, clock);
      send(QEvent::MouseButtonRelease, clock + 50);
    }
    const quint64 second = clock + 50 + c.gap;
    send(QEvent::MouseButtonPress, second);
    // Qt reports the second click of a pair as a press and then a double click, so both are sent
    // with the same time.
    send(QEvent::MouseButtonDblClick, second);
    send(QEvent::MouseButtonRelease, second + 50);
    EXPECT_EQ(zoom->zoomed(), c.zooms);
    EXPECT_EQ(taps.size(), c.tapsSeen);
  }
}

// "b" is a video: its page is the video page, streamed or downloaded into the (fake) player.
class ViewerVideoTest : public ViewerScreenTest {
 protected:
  // The base goes first: it assigns the whole entry of "b", which would wipe out the video mark if
  // it ran later.
  void SetUp() override {
    ViewerScreenTest::SetUp();
    entries->entries["b"].isVideo = true;
    entries->names["b"] = "MOV_b.mp4";
  }

  // The video page of the item shown, or null when the controller has none for it; tests wait for
  // it after opening or paging.
  VideoPage* video() {
    auto* c = controller();
    return c ? c->videoPageFor(c->currentId().toStdString()) : nullptr;
  }

  // Space starts the video; the player opens on the downloaded original and reports it is ready.
  bool play(int width = 1280, int height = 720) {
    // The count before the key tells the new player from one left over from earlier in the test.
    const size_t before = players->opened.size();
    key(Qt::Key_Space);
    if (!waitFor([&] {
          return players->opened.size() > before && players->last() && players->last()->initialising();
        }))
      return false;
    // The length is in microseconds, so 95 seconds. Playing starts after the player has reported
    // itself ready, which the fake does when told to.
    players->last()->ready(width, height, 95'000'000);
    return waitFor([&] { return video() && video()->playing(); });
  }

  // Visible alone is not enough, because an item that faded out can still count as visible with an
  // opacity of 0. An item that does not exist counts as not shown.
  bool shown(const char* name) {
    auto* item = findItem(window, QString::fromUtf8(name));
    return item && item->isVisible() && item->opacity() > 0;
  }

  // Sends a character instead of a key code, for signs such as "<" and "." that stand for
  // themselves whatever key they are on.
  void typed(char c) {
    QTest::keyClick(window, c);
    ui.settle();
  }
};

// Takes a video from its poster through playing and pausing to leaving it. Playback positions are
// in microseconds: L and J jump ten seconds, and the comma takes back exactly what the full stop
// added, ending at 0.
TEST_F(ViewerVideoTest, AVideoPlaysFromItsPosterAndTheVideoKeysReachIt) {
  ASSERT_TRUE(open(1));
  ASSERT_TRUE(
      waitFor([&] { return video() != nullptr && current() && current()->stage() == ViewerPage::Large; }));
  // The poster is the large thumbnail; nothing of the original is fetched before the user plays.
  EXPECT_TRUE(fetcher->fetched.empty());
  EXPECT_TRUE(shown("viewerVideoPoster"));
  EXPECT_TRUE(shown("viewerVideoPlay"));
  EXPECT_FALSE(shown("viewerVideoControls"));
  ASSERT_TRUE(play());
  // No seekable source here: the original was downloaded and the player opened on the file.
  EXPECT_EQ(fetcher->fetched, (std::vector<std::string>{"b"}));
  EXPECT_TRUE(players->last() && players->opened.back()->source.isLocalFile());
  EXPECT_TRUE(waitFor([&] { return shown("viewerVideoControls") && !shown("viewerVideoPlay"); }));
  EXPECT_FALSE(shown("viewerVideoPoster"));
  // A reference to the list of this one player, so each check below sees the calls made in the
  // meantime.
  auto& calls = players->opened.back()->calls;
  key(Qt::Key_K);
  EXPECT_FALSE(video()->playing());
  EXPECT_TRUE(shown("viewerVideoFrameForward"));
  typed('.');
  EXPECT_EQ(calls.back(), "seek 33334");
  typed(',');
  EXPECT_EQ(calls.back(), "seek 0");
  key(Qt::Key_L);
  EXPECT_EQ(calls.back(), "seek 10000000");
  key(Qt::Key_J);
  EXPECT_EQ(calls.back(), "seek 0");
  // Three steps up from normal speed reach 2.0, and one step down gives 1.5, so the speeds go in
  // fixed steps.
  typed('>');
  typed('>');
  typed('>');
  EXPECT_EQ(players->last()->state().speed, 2.0);
  EXPECT_EQ(video()->speedText(), QStringLiteral("2×"));
  typed('<');
  EXPECT_EQ(players->last()->state().speed, 1.5);
  key(Qt::Key_M);
  EXPECT_TRUE(video()->muted());
  key(Qt::Key_Space);
  EXPECT_TRUE(video()->playing());
  // A command pauses the video before it acts on the file.
  key(Qt::Key_A);
  EXPECT_FALSE(video()->playing());
  EXPECT_EQ(actions->calls, (std::vector<std::string>{"album b"}));
  // The viewer's own keys still page; leaving stops the video and disposes its player.
  key(Qt::Key_Right);
  EXPECT_EQ(controller()->currentId(), "c");
  // The fake's list still holds the player after it was disposed of, which is what lets the test
  // ask about it.
  EXPECT_TRUE(players->opened.back()->disposed);
  key(Qt::Key_Left);
  ASSERT_TRUE(waitFor([&] { return video() && shown("viewerVideoPoster"); }));
  EXPECT_FALSE(video()->initialised());
  // Space on a photo still toggles the bars.
  key(Qt::Key_Right);
  // The bars may be in either state by now, so the test checks that Space changed it and not which
  // one it became.
  const bool bars = controller()->chromeVisible();
  key(Qt::Key_Space);
  EXPECT_NE(controller()->chromeVisible(), bars);
}

TEST_F(ViewerVideoTest, TheScrubberSeeksAndTheSpeedMenuSetsTheSpeed) {
  ASSERT_TRUE(open(1));
  ASSERT_TRUE(waitFor([&] { return video() != nullptr; }));
  ASSERT_TRUE(play());
  auto* slider = findItem(window, QStringLiteral("viewerVideoSlider"));
  ASSERT_TRUE(slider);
  // The slider counts milliseconds and the player microseconds: 95,000,000 there is 95,000 here.
  EXPECT_EQ(slider->property("to").toDouble(), 95'000.0);
  // A click at the middle of the track seeks there.
  const QPointF middle = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
  ui.settle();
  const auto& calls = players->opened.back()->calls;
  ASSERT_FALSE(calls.empty());
  const std::string last = calls.back();
  ASSERT_EQ(last.rfind("seek ", 0), 0u) << last;
  // Half of 95 seconds is 47.5 million microseconds. Three million either way leave room for the
  // width of the handle and for rounding to whole pixels.
  EXPECT_NEAR(std::stod(last.substr(5)), 47.5e6, 3e6);
  EXPECT_TRUE(waitFor([&] {
    return findItem(window, QStringLiteral("viewerVideoPosition"))->property("text").toString() != "0:00";
  }));
  ASSERT_TRUE(clickItem(ui, window, QStringLiteral("viewerVideoSpeed")));
  // Searched for as a plain QObject, since a popup menu is not an item of the scene.
  auto* menu = findItem(window, QStringLiteral("viewerVideoControls"))
                   ->findChild<QObject*>(QStringLiteral("viewerVideoSpeedMenu"));
  ASSERT_TRUE(menu);
  ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  // Checks that the speed changed and not to what, so the test does not depend on the entry the
  // menu starts from.
  EXPECT_TRUE(waitFor([&] { return players->last()->state().speed != 1.0; }));
}

// The player fails before it was ever ready. The page then offers its way out in place of the play
// button, and Retry clears the error and leads to a player being prepared once more.
TEST_F(ViewerVideoTest, APlayerThatCannotOpenTheFileOffersAnotherAppAndRetry) {
  ASSERT_TRUE(open(1));
  ASSERT_TRUE(waitFor([&] { return video() != nullptr; }));
  key(Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return players->last() && players->last()->initialising(); }));
  players->last()->fail("unsupported codec");
  ASSERT_TRUE(waitFor([&] { return video()->cannotPlay() && shown("viewerVideoCannotPlay"); }));
  EXPECT_FALSE(shown("viewerVideoPlay"));
  ASSERT_TRUE(clickItem(ui, window, QStringLiteral("viewerVideoRetry")));
  ASSERT_TRUE(waitFor([&] { return players->last() && players->last()->initialising(); }));
  EXPECT_FALSE(video()->cannotPlay());
}

class ViewerVideoScreenshots : public ViewerVideoTest {};

// L moves to ten seconds and K pauses, so the controls stand at a known time and the shot does not
// change from run to run. The error comes last, from a video that had opened, and leads to the
// same panel as a failed opening.
TEST_F(ViewerVideoScreenshots, PosterControlsAndCannotPlay) {
  ASSERT_TRUE(open(1, 900, 600));
  ASSERT_TRUE(
      waitFor([&] { return video() != nullptr && current() && current()->stage() == ViewerPage::Large; }));
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-video-poster"), "");
  ASSERT_TRUE(play());
  key(Qt::Key_L);
  key(Qt::Key_K);
  ASSERT_TRUE(waitFor([&] { return shown("viewerVideoFrameBack") && shown("viewerVideoPlay"); }));
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-video-controls"), "");
  // Narrow windows have no room for the frame buttons.
  window->resize(360, 600);
  ASSERT_TRUE(waitFor([&] { return !shown("viewerVideoFrameBack"); }));
  window->resize(900, 600);
  players->last()->report([](VideoPlayerState& state) { state.error = "decoder error"; });
  ASSERT_TRUE(waitFor([&] { return video()->cannotPlay(); }));
  ASSERT_TRUE(waitFor([&] { return shown("viewerVideoCannotPlay"); }));
  EXPECT_EQ(screenshotsInBothPalettes(ui, "viewer-video-cannot-play"), "");
}

// Photo motion as the test sets it; records what pages found.
class FakeMotions final : public ViewerMotions {
 public:
  // The caller owns the watch: the map keeps only a weak pointer, so dropping the handle ends it.
  // Several pages may watch the same id, hence the multimap. Ended watches stay in the map and are
  // passed over in tell().
  std::shared_ptr<void> watch(const std::string& id, std::function<void()> onChanged) override {
    auto handle = std::make_shared<std::function<void()>>(std::move(onChanged));
    watchers.emplace(id, handle);
    return handle;
  }
  // An id that is not listed has no known motion, which is not the same as an error.
  std::optional<PhotoMotion> motionOf(const std::string& id) const override {
    auto it = motions.find(id);
    return it == motions.end() ? std::nullopt : std::optional<PhotoMotion>(it->second);
  }
  // Stores the motion before telling the watchers, since a watcher may ask motionOf() straight
  // away and has to get the new answer.
  void found(const std::string& id) override {
    foundIds.push_back(id);
    motions[id] = PhotoMotion::inside();
    tell(id);
  }
  // Calls those who watch this id. Locking the weak pointer skips watches that have ended and
  // keeps the callback alive while it runs.
  void tell(const std::string& id) {
    auto [from, to] = watchers.equal_range(id);
    for (auto it = from; it != to; ++it)
      if (auto watcher = it->second.lock()) (*watcher)();
  }
  std::map<std::string, PhotoMotion> motions;
  std::multimap<std::string, std::weak_ptr<std::function<void()>>> watchers;
  std::vector<std::string> foundIds;
};

// A still whose file carries a video after the picture, as phones write them; the XMP tells where it
// starts, counted from the end (an offset past the start of the file points outside it).
Bytes motionStill(const QImage& picture, const Bytes& video, std::optional<int64_t> offsetFromEnd = {}) {
  const Bytes plain = jpegBytes(picture);
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description "
      "xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" GCamera:MicroVideo=\"1\" "
      "GCamera:MicroVideoOffset=\"" +
      std::to_string(offsetFromEnd.value_or(static_cast<int64_t>(video.size()))) + "\"/></x:xmpmeta>";
  // The XMP segment goes in right after the two bytes that open a JPEG, ahead of the picture's own
  // segments, so the still remains readable.
  return media::testing::cat({Bytes(plain.begin(), plain.begin() + 2), media::testing::xmpSegment(xmp),
                              Bytes(plain.begin() + 2, plain.end()), video});
}

// "c" is a motion photo whose original holds its clip.
class ViewerClipTest : public ViewerScreenTest {
 protected:
  // The base has already given "c" a plain original; this points the fetcher to another file with
  // a video inside. The motions are put in place here as well, before any test opens the viewer.
  void SetUp() override {
    ViewerScreenTest::SetUp();
    writeOriginal("c", motionStill(scene(1600, 1200, skyOf("c")), media::testing::tinyMovie()));
    motions->motions["c"] = PhotoMotion::inside();
    extraMotions = motions;
  }

  void writeOriginal(const std::string& id, const Bytes& bytes) {
    const auto path = std::filesystem::path(dir.path().toStdString()) / (id + ".motion.jpg");
    media::testing::writeFile(path, bytes);
    fetcher->originals[id] = path;
  }

  // True once a player is being prepared. It does not play yet: a test has to call ready() on it
  // to go on, or can stop it in this state.
  bool clipStarts() {
    return waitFor([&] { return players->last() && players->last()->initialising(); });
  }

  std::shared_ptr<FakeMotions> motions = std::make_shared<FakeMotions>();
};

// Takes the clip through its whole life: started by V, served from inside the photo's file, shown
// once the player is ready, and ended by itself. Player and server both have to be gone
// afterwards, so a second V starts anew.
TEST_F(ViewerClipTest, VPlaysTheEmbeddedClipThroughTheRangeServerAndItStopsAtItsEnd) {
  ASSERT_TRUE(open(2));
  ASSERT_TRUE(showsOriginal());
  ASSERT_TRUE(current()->hasClip());
  EXPECT_EQ(current()->clipLabel(), "Motion Photo");
  // The top bar offers it on a wide window.
  const auto buttons = controller()->topButtons();
  EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(), [](const QVariant& b) {
    return b.toMap().value("tooltip").toString() == "Play the Motion Photo (V)";
  }));
  key(Qt::Key_V);
  ASSERT_TRUE(clipStarts());
  // Served out of the still's own file on the loopback interface.
  EXPECT_EQ(players->opened.back()->source.host(), "127.0.0.1");
  ASSERT_TRUE(current()->clipServer());
  players->last()->ready(320, 240, 2'000'000);
  ASSERT_TRUE(waitFor([&] { return current()->clipShown(); }));
  EXPECT_EQ(players->opened.back()->calls, (std::vector<std::string>{"play"}));
  // At its end the clip stops by itself, and the still shows again.
  players->last()->report([](VideoPlayerState& state) { state.completed = true; });
  ASSERT_TRUE(waitFor([&] { return !current()->clipShown(); }));
  EXPECT_TRUE(players->opened.back()->disposed);
  EXPECT_FALSE(current()->clipServer());
  // V again plays it from the start; V during preparation stops it, and its late player is dropped.
  key(Qt::Key_V);
  ASSERT_TRUE(clipStarts());
  // No ready() was sent for this player, so V meets a clip still in preparation. It must stop that
  // one and not start another.
  key(Qt::Key_V);
  EXPECT_FALSE(current()->clipLoading());
  EXPECT_TRUE(players->opened.back()->disposed);
  // Zoomed in, V plays nothing.
  key(Qt::Key_Z);
  ASSERT_TRUE(waitFor([&] { return controller()->zoomed(); }));
  // The number of players opened so far; it has to be the same after V, which shows that nothing
  // was even begun.
  const size_t opened = players->opened.size();
  key(Qt::Key_V);
  EXPECT_FALSE(current()->clipLoading());
  EXPECT_EQ(players->opened.size(), opened);
}

// The clip comes first in the menu, under the same name as on the page. Its entry depends on the
// photo, so the menu is opened again on "d", which has no clip, and must not list it.
TEST_F(ViewerClipTest, TheMenuOffersTheClipByItsNameAndPlaysIt) {
  withMenu = true;
  ASSERT_TRUE(open(2));
  ASSERT_TRUE(showsOriginal());
  ASSERT_TRUE(current()->hasClip());
  controller()->showMenu({20, 20});
  const auto& entries = controller()->menu()->menuEntries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().label, "Play the Motion Photo");
  EXPECT_EQ(entries.front().shortcut, "V");
  controller()->menu()->choose(static_cast<int>(PhotoMenuAction::playClip));
  ASSERT_TRUE(clipStarts());
  // A photo without a clip is offered none.
  controller()->step(1);
  ASSERT_EQ(controller()->currentId(), "d");
  controller()->showMenu({20, 20});
  const auto& next = controller()->menu()->menuEntries();
  EXPECT_TRUE(std::none_of(next.begin(), next.end(),
                           [](const PhotoMenuEntry& e) { return e.action == PhotoMenuAction::playClip; }));
}

// The mouse button stays down from the press to the release, and the clip lasts just as long. The
// wait in clipStarts() also covers the time a press needs to count as held.
TEST_F(ViewerClipTest, HoldingThePhotoPlaysTheClipUntilTheRelease) {
  ASSERT_TRUE(open(2));
  ASSERT_TRUE(showsOriginal());
  const QPoint middle(window->width() / 2, window->height() / 2);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle);
  ASSERT_TRUE(clipStarts());
  players->last()->ready(320, 240, 2'000'000);
  ASSERT_TRUE(waitFor([&] { return current()->clipShown(); }));
  auto* clip = findItem(window, QStringLiteral("viewerClip"));
  ASSERT_TRUE(clip);
  EXPECT_TRUE(clip->isVisible());
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, middle);
  ASSERT_TRUE(waitFor([&] { return !current()->clipShown(); }));
  EXPECT_FALSE(clip->isVisible());
  EXPECT_TRUE(players->opened.back()->disposed);
}

TEST_F(ViewerClipTest, AnOffsetOutsideTheFileKeepsTheStillAndSaysSo) {
  // Replaces the file of "c" with one whose offset reaches far past its start. The bad offset is
  // noticed before a player or a server is created, so both have to be missing, and the photo
  // stays at its original.
  writeOriginal("c", motionStill(scene(1600, 1200, skyOf("c")), media::testing::tinyMovie(), 50'000'000));
  ASSERT_TRUE(open(2));
  ASSERT_TRUE(showsOriginal());
  key(Qt::Key_V);
  ASSERT_TRUE(waitFor([&] { return current()->clipFailed(); }));
  EXPECT_TRUE(players->opened.empty());
  EXPECT_FALSE(current()->clipServer());
  EXPECT_EQ(current()->stage(), ViewerPage::Original);
  auto* failed = findItem(window, QStringLiteral("viewerClipFailed"));
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->isVisible());
  // The notice goes after a while; the page stays usable.
  EXPECT_TRUE(waitFor([&] { return !current()->clipFailed(); }));
}

// Here the clip is a file of its own under another id, so it is fetched like an original and
// played from disk without a server. That file is held while it plays and let go when the clip
// stops.
TEST_F(ViewerClipTest, APairedClipPlaysFromThePartnersOriginalHeldWhileItPlays) {
  motions->motions["c"] = PhotoMotion::live("c-clip");
  // The photo of "a" serves as the partner's file; the fake player needs a path, not a real video.
  fetcher->originals["c-clip"] = fetcher->originals["a"];
  ASSERT_TRUE(open(2));
  ASSERT_TRUE(showsOriginal());
  EXPECT_EQ(current()->clipLabel(), "Live Photo");
  current()->playClip();
  ASSERT_TRUE(clipStarts());
  EXPECT_TRUE(players->opened.back()->source.isLocalFile());
  EXPECT_TRUE(fetcher->isHeld("c-clip"));
  players->last()->ready(320, 240, 2'000'000);
  ASSERT_TRUE(waitFor([&] { return current()->clipShown(); }));
  // Release (the end of a long press) stops it and lets the partner go.
  current()->stopClip();
  EXPECT_FALSE(current()->clipShown());
  EXPECT_TRUE(waitFor([&] { return !fetcher->isHeld("c-clip"); }));
  // Leaving the page while the partner downloads cancels that download.
  fetcher->holdOriginals = true;
  current()->playClip();
  ASSERT_TRUE(
      waitFor([&] { return std::count(fetcher->fetched.begin(), fetcher->fetched.end(), "c-clip") == 2; }));
  // Set before the page is left, because leaving is what sends the cancel. The cancel then stays
  // unfinished until the test lets it end.
  fetcher->holdCancels = true;
  key(Qt::Key_Right);
  EXPECT_NE(std::find(fetcher->cancelled.begin(), fetcher->cancelled.end(), "c-clip"),
            fetcher->cancelled.end());
  fetcher->holdOriginals = false;
  // Back on the photo, V waits for that cancel before it fetches the partner again.
  key(Qt::Key_Left);
  key(Qt::Key_V);
  ASSERT_TRUE(current()->clipLoading());
  // Gives a fetch that came too early the time to show itself; the count must still be 2. The
  // third fetch may follow only when the cancel is through.
  QTest::qWait(30);
  EXPECT_EQ(std::count(fetcher->fetched.begin(), fetcher->fetched.end(), "c-clip"), 2);
  fetcher->holdCancels = false;
  EXPECT_TRUE(
      waitFor([&] { return std::count(fetcher->fetched.begin(), fetcher->fetched.end(), "c-clip") == 3; }));
  EXPECT_TRUE(clipStarts());
}

// With no motion known beforehand, the page finds the video in the original once that is there and
// reports it. The photo then gains its clip while it is on screen, without being opened again.
TEST_F(ViewerClipTest, AVideoFoundInADownloadedOriginalMakesThePhotoPlayable) {
  motions->motions.clear();
  ASSERT_TRUE(open(2));
  ASSERT_TRUE(showsOriginal());
  ASSERT_TRUE(waitFor([&] { return !motions->foundIds.empty(); }));
  EXPECT_EQ(motions->foundIds, (std::vector<std::string>{"c"}));
  EXPECT_TRUE(current()->hasClip());
  key(Qt::Key_V);
  EXPECT_TRUE(clipStarts());
  // A photo without a video inside finds nothing.
  key(Qt::Key_Right);
  ASSERT_TRUE(showsOriginal());
  // There is no signal for finding nothing, so the test allows a short time in which a wrong
  // report would show up.
  QTest::qWait(50);
  EXPECT_EQ(motions->foundIds, (std::vector<std::string>{"c"}));
}

}  // namespace
}  // namespace ombrel::viewer

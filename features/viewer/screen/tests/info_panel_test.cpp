/*
 * The viewer's info panel runs here in a real QML window, with fakes for the files, their details,
 * the places and the actions. A launcher opens the viewer, keys and clicks go in through the
 * window, and the tests read back the panel's rows, the inspector's width, the sheet's state and
 * the calls the fake actions recorded. Whether the inspector is open is static state that outlives
 * a viewer, so the fixture clears it around each test. Much of the panel arrives later than the
 * window, which is why most checks wait first.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "core/ui/toast_state.h"
#include "features/viewer/screen/info_panel.h"
#include "features/viewer/screen/tests/viewer_fakes.h"
#include "features/viewer/screen/viewer_controller.h"

namespace ombrel::viewer {
namespace {

using namespace testing;
using ombrel::testing::findItem;
using ombrel::testing::screenshotsInBothPalettes;
using ombrel::testing::UiHarness;
using sync::db::FileDetails;

// The order is the paging order: index 0 opens "a", and the right arrow goes from there to "b".
const std::vector<std::string> kInfoIds = {"a", "b", "c"};

// Full details, whose values the tests expect again as literal text. The capture time is 22:13:20
// UTC on 14 November 2023, or 23:13:20 at the offset of 60 minutes; an offset of 120 would already
// move the expected day to the 15th.
FileDetails detailsOf(const std::string& id) {
  FileDetails d;
  d.fileName = "IMG_20231114_" + id + ".jpg";
  d.mime = "image/jpeg";
  d.sizeBytes = 3'412'000;
  d.width = d.storedWidth = 4032;
  d.height = d.storedHeight = 3024;
  d.captureMs = 1'700'000'000'000;
  d.tzOffsetMin = 60;
  d.captureSource = sync::db::CaptureSource::exif;
  d.cameraMake = "Apple";
  d.cameraModel = "iPhone 13";
  d.lensModel = "iPhone 13 back camera 5.1mm f/1.6";
  d.fNumber = 1.6;
  d.exposureSeconds = 0.004;
  d.iso = 50;
  d.focalMm = 5.1;
  d.lat = 46.94809;
  d.lon = 7.44744;
  d.alt = 540;
  d.caption = "Evening by the river";
  d.rating = 4;
  d.tags = {"river", "Bern"};
  // The same ids as the collections SetUp gives the sources; the albums row is checked against
  // those names.
  d.collectionIds = {"al", "trip"};
  d.metaWritable = true;
  return d;
}

class InfoPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ViewerController::setInspectorOpen(false);
    ASSERT_TRUE(dir.isValid());
    for (const auto& id : kInfoIds) {
      // Each file gets a small and a large picture in memory and an original on disk, so a page
      // can go through all its stages.
      fetcher->small[id] = jpegBytes(scene(160, 120).scaled(40, 30));
      fetcher->large[id] = jpegBytes(scene(480, 360));
      const auto path = std::filesystem::path(dir.path().toStdString()) / (id + ".jpg");
      ASSERT_TRUE(scene(1200, 900).save(QString::fromStdString(path.string()), "JPEG", 90));
      fetcher->originals[id] = path;
      entries->entries[id] = entryOf(id, 4032, 3024);
      entries->names[id] = "IMG_20231114_" + id + ".jpg";
      repository->details[id] = detailsOf(id);
    }
    // Listed with "Summer" before "Bern" on purpose: the panel has to sort them, and a test
    // expects "Bern" first.
    sources->known = {{"al", "album", "Summer", std::nullopt}, {"trip", "album", "Bern", "Trips / 2023"}};
    sources->tags = {"river", "riverside", "rain", "Bern"};
    // The day starts at 23:00 UTC on the 13th, which is midnight of the 14th at the files' offset
    // of 60 minutes. The album is among the places so that a test can see the places row leave it
    // out.
    sources->places = {InPhotos{}, OnItsDay{1'699'916'400'000, CivilDate{2023, 11, 14}},
                       InAlbum{"al", "Summer", std::nullopt}};
  }
  void TearDown() override { ViewerController::setInspectorOpen(false); }

  ViewerServices services() {
    ViewerServices out;
    out.fetcher = fetcher;
    out.actions = actions;
    out.entriesFor = [this](const TimelineScope&) -> std::shared_ptr<ViewerEntries> { return entries; };
    out.repository = repository;
    out.infoSources = sources;
    // Without this the viewer has no places service and the place row keeps to coordinates. A test
    // that wants it sets withPlaces before open().
    if (withPlaces) out.places = places;
    out.features = ViewerFeatures{.info = true, .menu = false};
    return out;
  }

  // Opens a viewer on the three files and waits until its panel has settled. Returns null when the
  // window does not load or the panel is not ready in time, so callers wrap it in ASSERT_TRUE. May
  // be called again within a test for a second viewer; the fakes and the static open state carry
  // over.
  QQuickWindow* open(int width, int height = 700, int index = 0, bool withInfo = false) {
    // An earlier viewer's launcher stays until its window goes.
    if (launcher) retired.push_back(std::move(launcher));
    launcher = std::make_unique<ViewerLauncher>([this] { return services(); });
    launcher->open(ViewerArgs{
        .ids = kInfoIds, .index = index, .scope = TimelineScope::timeline(), .withInfo = withInfo});
    // Has to be set before the load, as the QML below reads viewerLauncher as soon as its Loader
    // completes.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("viewerLauncher"), launcher.get());
    window = ui.load(QStringLiteral(R"(
  Item {
    anchors.fill: parent
    Loader {
      objectName: "viewLoader"
      anchors.fill: parent
      focus: true
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Viewer/qml/ViewerScreen.qml", {model: viewerLauncher})
    }
    ToastLayer { anchors.fill: parent }
  })"),
                     width, height);
    // Missing details count as ready too; otherwise a file without any would only run into the
    // time limit.
    if (window &&
        !waitFor([&] { return controller() && panel() && (panel()->loaded() || panel()->missing()); }))
      return nullptr;
    return window;
  }

  ViewerController* controller() {
    // Looked up afresh on each call, since a second open() brings another controller; a pointer
    // kept from before it must not be used after.
    return qobject_cast<ViewerController*>(ui.find(QStringLiteral("viewerController")));
  }
  InfoPanel* panel() { return controller() ? controller()->info() : nullptr; }

  template <class F>
  bool waitFor(F done) {
    // Up to 500 rounds of at least 5 ms, so a condition that never holds costs 2.5 seconds or more
    // before the test fails. Waiting runs the event loop, which lets tasks, timers and animations
    // go on.
    for (int round = 0; round < 500; ++round) {
      if (done()) return true;
      QTest::qWait(5);
      ui.settle(1);
    }
    // One more look, as the last round may have brought the change after its check.
    return done();
  }

  void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Sent to the window and not to an item, so whichever item has the focus gets it, as with a
    // real keyboard.
    QTest::keyClick(window, static_cast<Qt::Key>(code), modifiers);
    ui.settle();
  }

  // Does not settle; callers do so before they read what the typing changed.
  void typeText(const char* text) {
    for (const char* c = text; *c; ++c)
      QTest::keyClick(window, *c);
  }

  // An item of the inspector's panel by its object name.
  static QQuickItem* below(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    // Walks the visual children depth first and returns the first match, or null when there is
    // none.
    for (auto* child : item->childItems())
      if (auto* found = below(child, name)) return found;
    return nullptr;
  }
  QQuickItem* inInspector(const QString& name) {
    // Searching from the inspector's body keeps an item of the same name elsewhere in the window
    // from being picked. Null without an inspector, which click() then reports.
    return below(findItem(window, QStringLiteral("inspectorBody")), name);
  }

  double inspectorWidth() {
    auto* inspector = findItem(window, QStringLiteral("viewerInspector"));
    // -1 for an inspector that is not there, so a check for the closed width 0 cannot pass by
    // accident.
    return inspector ? inspector->width() : -1;
  }

  bool sheetOpen() {
    auto* sheet = ui.find(QStringLiteral("viewerInfoSheet"));
    return sheet && sheet->property("opened").toBool();
  }

  void click(QQuickItem* item) {
    // Fails the test on a null item but leaves only this helper; the calling test runs on.
    ASSERT_TRUE(item);
    // The mouse event takes window coordinates, so the item's centre is mapped to the scene first.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ui.settle();
  }

  QTemporaryDir dir;
  std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
  std::shared_ptr<FakeActions> actions = std::make_shared<FakeActions>();
  std::shared_ptr<FakeEntries> entries = std::make_shared<FakeEntries>();
  std::shared_ptr<FakeDetails> repository = std::make_shared<FakeDetails>();
  std::shared_ptr<FakeInfoSources> sources = std::make_shared<FakeInfoSources>();
  // Town names and the map, for the tests that give them.
  struct FakePlaces final : ViewerPlaces {
    std::optional<std::string> placeLabel(double, double) override { return label; }
    void showOnMap(double lat, double lon) override { shown.emplace_back(lat, lon); }
    std::shared_ptr<void> whenLoaded(std::function<void()> loaded) override {
      // Kept for the test to call when it wants the town names to have loaded; nothing calls it by
      // itself.
      this->loaded = std::move(loaded);
      return nullptr;
    }
    std::function<void()> loaded;
    std::optional<std::string> label;
    std::vector<std::pair<double, double>> shown;
  };
  std::shared_ptr<FakePlaces> places = std::make_shared<FakePlaces>();
  bool withPlaces = false;
  // Both launcher members stand before ui and so are destroyed after it: the QML uses a launcher
  // as its model until its window is gone.
  std::vector<std::unique_ptr<ViewerLauncher>> retired;
  std::unique_ptr<ViewerLauncher> launcher;
  UiHarness ui;
  QQuickWindow* window = nullptr;
};

TEST_F(InfoPanelTest, TheInfoKeyOpensTheInspectorBesideThePagesAndItFollowsThem) {
  ASSERT_TRUE(open(1400));
  auto* viewer = controller();
  EXPECT_FALSE(viewer->inspectorShown());
  EXPECT_EQ(inspectorWidth(), 0);
  key(Qt::Key_I);
  EXPECT_TRUE(viewer->inspectorShown());
  ASSERT_TRUE(waitFor([&] { return inspectorWidth() == 340; }));
  // The pages make room for the inspector and are not covered by it: 1060 of 1400 are left.
  EXPECT_EQ(findItem(window, QStringLiteral("viewerArea"))->width(), 1400 - 340);
  EXPECT_EQ(panel()->fileId(), "a");
  const auto facts = panel()->facts();
  // Not yet an exact count: the places and albums are read separately and may still be on their
  // way. The first two rows come from the details alone.
  ASSERT_GE(facts.size(), 3);
  EXPECT_EQ(facts[0].toMap()["title"].toString(), "Tuesday, 14 November 2023");
  EXPECT_EQ(facts[1].toMap()["title"].toString(), "46.94809, 7.44744");
  // The other places that show it, without albums; then the albums, sorted, with their paths.
  ASSERT_TRUE(waitFor([&] { return panel()->facts().size() == 4; }));
  const auto places = panel()->facts()[2].toMap()["chips"].toList();
  ASSERT_EQ(places.size(), 2);
  EXPECT_EQ(places[0].toMap()["label"].toString(), "In Photos");
  EXPECT_EQ(places[1].toMap()["label"].toString(), "That day, 14 Nov 2023");
  // The click has to reach the sources with both the file shown and the place of the chip.
  click(inInspector(QStringLiteral("infoChip_day")));
  ASSERT_EQ(sources->shown.size(), 1u);
  EXPECT_EQ(sources->shown[0].first, "a");
  EXPECT_TRUE(std::holds_alternative<OnItsDay>(sources->shown[0].second));
  const auto chips = panel()->facts()[3].toMap()["chips"].toList();
  ASSERT_EQ(chips.size(), 2);
  EXPECT_EQ(chips[0].toMap()["label"].toString(), "Bern");
  EXPECT_EQ(chips[0].toMap()["path"].toString(), "Trips / 2023");
  EXPECT_EQ(chips[1].toMap()["label"].toString(), "Summer");

  // Paging takes the panel along, with a fresh editor.
  auto* firstEditor = panel()->editor();
  ASSERT_TRUE(firstEditor);
  key(Qt::Key_Right);
  ASSERT_TRUE(waitFor([&] { return panel()->fileId() == "b" && panel()->loaded(); }));
  EXPECT_NE(panel()->editor(), nullptr);
  EXPECT_EQ(panel()->editor()->fileId(), "b");

  // The top bar's button shows the open state; Escape closes the inspector first, then the viewer.
  bool filled = false;
  // The icon named "info" stands for the open state. Should the button be missing, filled stays
  // false and the check fails.
  for (const auto& button : viewer->topButtons())
    if (button.toMap()["name"] == "info") filled = button.toMap()["icon"] == "info";
  EXPECT_TRUE(filled);
  // Watches for the request to close, so the first Escape can be shown to stop at the inspector.
  QSignalSpy closed(viewer, &ViewerController::closeRequested);
  key(Qt::Key_Escape);
  EXPECT_FALSE(viewer->inspectorShown());
  EXPECT_EQ(closed.count(), 0);
  ASSERT_TRUE(waitFor([&] { return inspectorWidth() == 0; }));
  key(Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(InfoPanelTest, TheInspectorStaysOpenForTheNextViewerButNotOnANarrowWindow) {
  ASSERT_TRUE(open(1200));
  // Goes through the controller, not the key, and sets the static state that the second viewer
  // finds.
  controller()->showInfo();
  EXPECT_TRUE(ViewerController::inspectorOpen());
  // Another viewer, as narrow as a phone: open, yet not shown, and the key opens the sheet.
  ASSERT_TRUE(open(700));
  EXPECT_TRUE(ViewerController::inspectorOpen());
  // Together the tests place the limit between 700, where only the sheet is used, and 900, where
  // the inspector still shows.
  EXPECT_FALSE(controller()->inspectorShown());
  EXPECT_EQ(inspectorWidth(), 0);
  key(Qt::Key_I);
  ASSERT_TRUE(waitFor([&] { return sheetOpen(); }));
  // Opening the sheet must not clear the state, or widening the window below would bring no
  // inspector back.
  EXPECT_TRUE(ViewerController::inspectorOpen());
  auto* body = findItem(window, QStringLiteral("sheetBody"));
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->isVisible());
  // The sheet starts in its caption field: Escape leaves the field, then closes the sheet.
  auto* focused = window->activeFocusItem();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->objectName(), "infoCaption");
  EXPECT_TRUE(body->isAncestorOf(focused));
  key(Qt::Key_Escape);
  EXPECT_TRUE(sheetOpen());
  ASSERT_TRUE(window->activeFocusItem());
  EXPECT_NE(window->activeFocusItem()->objectName(), "infoCaption")
      << window->activeFocusItem()->metaObject()->className();
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !sheetOpen(); }));
  // Widening the window shows the inspector that was left open.
  window->resize(1000, 700);
  // No key or call in between: the new width alone has to bring it.
  ASSERT_TRUE(waitFor([&] { return controller()->inspectorShown() && inspectorWidth() == 340; }));
}

TEST_F(InfoPanelTest, ThePeopleRowFollowsTheFileShownAndStaysAwayWithoutPeople) {
  // The row is made while the viewer opens, so the sources must offer it beforehand.
  sources->withPeopleRow = true;
  ASSERT_TRUE(open(700, 700, 0));
  QObject* row = panel()->peopleObject();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->property("fileId").toString(), QString::fromStdString(kInfoIds[0]));
  controller()->showInfo();
  ASSERT_TRUE(waitFor([&] { return sheetOpen(); }));
  auto* people = findItem(window, QStringLiteral("infoPeople"));
  ASSERT_TRUE(people);
  // The item exists but stays hidden, since no people are given to the row.
  EXPECT_FALSE(people->isVisible());
  controller()->step(1);
  // The hidden row has to follow the page as well; it could not tell whether the new file has
  // people otherwise.
  ASSERT_TRUE(
      waitFor([&] { return row->property("fileId").toString() == QString::fromStdString(kInfoIds[1]); }));
}

TEST_F(InfoPanelTest, AFileWithoutDetailsSaysSoInTheSheetAndShowsNoInspector) {
  // Taken away before opening, so the panel reports the file as missing instead of loaded; open()
  // accepts either.
  repository->details.erase("b");
  ASSERT_TRUE(open(700, 700, 1));
  ASSERT_TRUE(waitFor([&] { return panel()->missing(); }));
  controller()->showInfo();
  ASSERT_TRUE(waitFor([&] { return sheetOpen(); }));
  auto* missing = findItem(window, QStringLiteral("infoSheetMissing"));
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->isVisible());
  EXPECT_EQ(missing->property("text").toString(), "No details available");
  // The message stands in place of the body, so the empty rows and fields must not show beside it.
  EXPECT_FALSE(findItem(window, QStringLiteral("sheetBody"))->isVisible());
}

TEST_F(InfoPanelTest, RowButtonsCopyTheCoordinatesChangeTheDateAndResetAnEdit) {
  // Starts from the usual details, so only the edit and the quarter turn differ from what the
  // other tests see.
  FileDetails edited = detailsOf("a");
  edited.quarterTurns = 1;
  edited.edit = media::PhotoEdit({0, 0, 0.5, 1}, 0, 0.2, {});
  repository->details["a"] = edited;
  ASSERT_TRUE(open(1400));
  controller()->showInfo();
  ASSERT_TRUE(waitFor([&] { return inspectorWidth() == 340; }));
  // The "Edited" row says what was done first.
  QString editedLine;
  for (const QVariant& row : panel()->right())
    if (row.toMap().value("kind") == "edited") editedLine = row.toMap().value("subtitle").toString();
  // Only the start is compared, up to the line break; what follows it in the subtitle is left open
  // and printed on failure.
  EXPECT_TRUE(editedLine.startsWith("Cropped, brighter, rotated\n")) << editedLine.toStdString();
  click(findItem(window, QStringLiteral("infoAction_copyCoordinates")));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "46.94809, 7.44744");
  click(findItem(window, QStringLiteral("infoAction_setDate")));
  click(findItem(window, QStringLiteral("infoAction_resetEdit")));
  // Two calls for three clicks: copying goes to the clipboard and records none.
  ASSERT_TRUE(waitFor([&] { return actions->calls.size() >= 2; }));
  EXPECT_EQ(actions->calls, (std::vector<std::string>{"date a", "edit a none Reset 0 Back to the original"}));
}

TEST_F(InfoPanelTest, ThePlaceRowNamesTheTownAndShowsItOnTheMap) {
  withPlaces = true;
  ASSERT_TRUE(open(1400));
  controller()->showInfo();
  ASSERT_TRUE(waitFor([&] { return inspectorWidth() == 340; }));
  // Reads the rows anew each time, since the title changes while the panel stays. An empty title
  // means no place row.
  auto placeTitle = [&] {
    QString title;
    for (const QVariant& row : panel()->facts())
      if (row.toMap().value("kind") == "place") title = row.toMap().value("title").toString();
    return title;
  };
  // Before the town names load the row shows the coordinates; then it names the town.
  EXPECT_EQ(placeTitle(), "46.94809, 7.44744");
  places->label = "Bern, Switzerland";
  // The panel must have registered by now; calling an empty function would throw instead of
  // failing the check cleanly.
  ASSERT_TRUE(places->loaded);
  places->loaded();
  // No wait here: the row has to be up to date once the callback returns.
  EXPECT_EQ(placeTitle(), "Bern, Switzerland");
  click(findItem(window, QStringLiteral("infoAction_showOnMap")));
  ASSERT_EQ(places->shown.size(), 1u);
  // The map gets the file's own coordinates, not the label the row now shows.
  EXPECT_DOUBLE_EQ(places->shown[0].first, 46.94809);
  EXPECT_DOUBLE_EQ(places->shown[0].second, 7.44744);
}

TEST_F(InfoPanelTest, TheEditorWritesCaptionStarsAndTagsThroughTheFileActions) {
  ASSERT_TRUE(open(1400));
  controller()->showInfo();
  // The width alone is not enough, as the caption field may appear after the inspector has opened.
  ASSERT_TRUE(
      waitFor([&] { return inspectorWidth() == 340 && findItem(window, QStringLiteral("infoCaption")); }));
  auto* caption = findItem(window, QStringLiteral("infoCaption"));
  EXPECT_EQ(caption->property("text").toString(), "Evening by the river");

  // A changed caption is written when the field is left.
  click(caption);
  // Puts the cursor behind the existing caption, so the typed words are appended wherever the
  // click landed.
  QTest::keyClick(window, Qt::Key_End);
  typeText(" in June ");
  ui.settle();
  // Typing alone writes nothing; the write comes with the click into the tag field, which takes
  // the focus away.
  EXPECT_TRUE(actions->calls.empty());
  auto* tagField = findItem(window, QStringLiteral("infoTagField"));
  click(tagField);
  ASSERT_EQ(actions->calls.size(), 1u);
  // The space typed after "June" is gone: the caption is trimmed before it is written.
  EXPECT_EQ(actions->calls[0], R"(meta a {"caption":"Evening by the river in June"})");

  // Tab takes the first suggestion; Enter adds what was typed and keeps the focus for the next one.
  typeText("rivers");
  ui.settle();
  QTest::keyClick(window, Qt::Key_Backspace);
  ui.settle();
  auto* editor = panel()->editor();
  // After the Backspace the field holds "river". The library has "river" and "riverside", but the
  // file already carries the first, so one suggestion is left for Tab to take.
  EXPECT_EQ(editor->suggestions(), QStringList{"riverside"});
  QTest::keyClick(window, Qt::Key_Tab);
  ui.settle();
  // The comma separates two tags, which go out together in one call.
  typeText("sunset, dusk");
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  EXPECT_TRUE(tagField->hasActiveFocus());
  EXPECT_EQ(tagField->property("text").toString(), "");
  // Waits for the tags to be done too, so the stars below start with no tag write under way.
  ASSERT_TRUE(waitFor([&] { return actions->calls.size() == 3 && !editor->editor().tagsBusy(); }));
  EXPECT_EQ(actions->calls[1], R"(meta a {"tags":["riverside"]})");
  EXPECT_EQ(actions->calls[2], R"(meta a {"tags":["sunset","dusk"]})");

  // The star equal to the rating clears it; another sets it.
  click(findItem(window, QStringLiteral("infoStar4")));
  click(findItem(window, QStringLiteral("infoStar2")));
  // The indexes go on from the caption and the two tag calls, as the fake keeps every call. The
  // file has 4 stars, so star 4 writes null and star 2 writes 2.
  EXPECT_EQ(actions->calls[3], R"(meta a {"rating":null})");
  EXPECT_EQ(actions->calls[4], R"(meta a {"rating":2})");

  // Escape in a field hands the keys back to the viewer.
  click(findItem(window, QStringLiteral("infoTagField")));
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();
  // Unlike Escape on the pages, this one only leaves the field: the inspector stays, and the arrow
  // key pages again.
  EXPECT_TRUE(controller()->inspectorShown());
  key(Qt::Key_Right);
  EXPECT_EQ(controller()->currentId(), "b");
}

TEST_F(InfoPanelTest, ASyncedCaptionReplacesOneNotBeingEdited) {
  ASSERT_TRUE(open(1400));
  controller()->showInfo();
  ASSERT_TRUE(waitFor([&] { return findItem(window, QStringLiteral("infoCaption")); }));
  FileDetails synced = detailsOf("a");
  synced.caption = "Written on the other computer";
  synced.rating = 5;
  // Sent while the viewer is open, as a sync would do; the other tests set the details before
  // opening.
  repository->push("a", synced);
  ASSERT_TRUE(waitFor([&] {
    return findItem(window, QStringLiteral("infoCaption"))->property("text").toString() ==
           "Written on the other computer";
  }));
  EXPECT_EQ(panel()->editor()->rating(), 5);
  // Taking over a synced value must not write it back as if the user had typed it.
  EXPECT_TRUE(actions->calls.empty());
}

TEST_F(InfoPanelTest, AGridAskingForInfoOpensTheViewerWithItsInspectorOrItsSheet) {
  ASSERT_TRUE(open(1200, 700, 2, true));
  ASSERT_TRUE(waitFor([&] { return controller()->inspectorShown() && inspectorWidth() == 340; }));
  EXPECT_EQ(panel()->fileId(), "c");
  EXPECT_FALSE(sheetOpen());
  // Cleared so that the check at the end shows the sheet opening without setting the inspector's
  // state.
  ViewerController::setInspectorOpen(false);
  ASSERT_TRUE(open(640, 700, 1, true));
  ASSERT_TRUE(waitFor([&] { return sheetOpen(); }));
  EXPECT_FALSE(ViewerController::inspectorOpen());
  EXPECT_EQ(panel()->fileId(), "b");
}

TEST_F(InfoPanelTest, NamesFromOutsideDrawAsThemselvesInTheBarTheInspectorAndToasts) {
  const auto names = ombrel::testing::hostileNames();
  auto text = [&](size_t i) { return names.at(i).toStdString(); };
  FileDetails d = detailsOf("a");
  // Each field gets a different name, so a problem reported for one name points to the field that
  // drew it.
  d.fileName = text(5);
  d.cameraModel = text(3);
  d.caption = text(2);
  d.tags = {text(4)};
  repository->details["a"] = d;
  // The viewer's entries hold a file name of their own beside the details, so both have to carry
  // it.
  entries->names["a"] = text(5);
  sources->known = {{"al", "album", text(0), std::nullopt}, {"trip", "album", "Bern", text(1)}};
  ViewerController::setInspectorOpen(true);
  ASSERT_TRUE(open(1400, 1000));
  ASSERT_TRUE(waitFor([&] { return inspectorWidth() == 340 && panel()->facts().size() == 4; }));
  ui.settle();
  QStringList problems = ombrel::testing::hostileNameProblems(window, names);
  EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
  // Toasts are checked one name at a time, each after the window has settled with it.
  for (const QString& name : names) {
    showToast(name.toStdString());
    ui.settle();
    problems = ombrel::testing::hostileNameProblems(window, {name});
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
  }
}

// A suite name of its own lets a test filter pick the screenshots or leave them out.
class InfoPanelScreenshots : public InfoPanelTest {};

TEST_F(InfoPanelScreenshots, InspectorAndSheet) {
  ViewerController::setInspectorOpen(true);
  for (int width : {1400, 900}) {
    ASSERT_TRUE(open(width, 760));
    ASSERT_TRUE(waitFor([&] {
      // The picture changes while the page is loading, so the shot waits for the original as well
      // as for all four rows.
      auto* page = controller()->pageFor(controller()->currentId());
      return inspectorWidth() == 340 && panel()->facts().size() == 4 && page &&
             page->stage() == ViewerPage::Original;
    })) << width;
    ui.settle();
    // An empty answer is the pass; anything else is shown with the width it belongs to.
    EXPECT_EQ(screenshotsInBothPalettes(ui, QStringLiteral("viewer-inspector-%1").arg(width)), "") << width;
  }
  // A file a newer app wrote, in the sheet of a narrow window.
  FileDetails locked = detailsOf("a");
  locked.metaWritable = false;
  locked.edit = media::PhotoEdit(Json{{"crop", 1}});
  repository->details["a"] = locked;
  ASSERT_TRUE(open(600, 760));
  // The inspector's state is still open from the loop above, yet at a width of 600 this has to
  // bring up the sheet.
  controller()->showInfo();
  // The photo behind the sheet too: its preview is drawn otherwise than the original.
  ASSERT_TRUE(waitFor([&] {
    auto* page = controller()->pageFor(controller()->currentId());
    return sheetOpen() && panel()->facts().size() == 4 && page && page->stage() == ViewerPage::Original;
  }));
  ui.settle();
  EXPECT_EQ(screenshotsInBothPalettes(ui, QStringLiteral("viewer-info-sheet")), "");
}

}  // namespace
}  // namespace ombrel::viewer

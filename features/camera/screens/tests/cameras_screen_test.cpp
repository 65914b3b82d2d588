/*
 * Runs the camera screens in a real window against a CamerasModel whose outward actions are
 * replaced by recorders. A test builds a CamerasRig, gives the model its cameras and pull state,
 * loads one QML component, lets the interface settle, and then finds items by name to read or
 * click them. Clicks travel from QML through the model into the recorded calls, which the test
 * compares with what it expects. The screenshot checks cover the look of the main states.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/ui/tests/ui_harness.h"
#include "features/camera/cable/screens/cards_section_model.h"
#include "features/camera/screens/cameras_model.h"

namespace ombrel::camera::cameras_screen_test {

// The model gets this fixed time instead of the clock, so texts such as "yesterday" and the
// screenshots do not depend on the day of the run.
const int64_t kNow = QDateTime(QDate(2026, 3, 10), QTime(15, 0)).toMSecsSinceEpoch();

// The order matters: the OM camera is row 0 and the GoPro row 1. The first was last used
// 86,400,000 ms, or 24 hours, before kNow, which falls on 9 March and reads as yesterday; the
// second has no pull yet.
std::vector<CameraConfig> twoCameras() {
  CameraConfig om;
  om.id = "c1";
  om.ssid = "OM-1-P-ABCD";
  om.lastPullMs = kNow - 86'400'000;
  om.lastPullCount = 12;
  CameraConfig gopro;
  gopro.id = "c2";
  gopro.ssid = "GP24500456";
  gopro.kind = CameraKind::gopro;
  return {om, gopro};
}

// What the screens asked for, in the order of the requests. Ids and paths are kept rather than
// counted, so a test also notices a request for the wrong camera and an extra one.
struct Calls {
  std::vector<std::string> pulled;
  std::vector<std::string> pushed;
  std::vector<std::string> albums;
  std::vector<std::string> scanned;
  int cancels = 0;
  int wifi = 0;
};

// Holds everything one test needs. The model's callbacks capture this, so a rig has to stay where
// it was built and must outlive the window's use of the model.
class CamerasRig {
 public:
  // The callbacks only record, so no pull ever starts from a click; tests play the pull themselves
  // through setPullState. readCode finishes at once with no code, which is what a cancelled scan
  // gives.
  CamerasRig()
      : model(CamerasModelParts{
            .pull = [this](CameraConfig config) { calls.pulled.push_back(config.id); },
            .cancel = [this] { ++calls.cancels; },
            .wifiSettings = [this] { ++calls.wifi; },
            .openAlbum = [this](std::string id) { calls.albums.push_back(id); },
            .push = [this](std::string path) { calls.pushed.push_back(path); },
            .scanAgain = [this](CameraConfig config) { calls.scanned.push_back(config.id); },
            .nowMs = [] { return kNow; },
            .edit = {.readCode = []() -> QCoro::Task<std::optional<CameraCode>> {
              co_return std::nullopt;
            }}}),
        cards([](CardVolume, CardCopyConfirm) {}, [] { return kNow; }) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Has to wait for the constructor body, because cards is declared after model and does not
    // exist yet while model is being initialised.
    model.setCards(&cards);
  }
  ~CamerasRig() { QLocale::setDefault(QLocale::c()); }

  // Loads one component by its file name. Names ending in "Row" get just the model; the others
  // also get a routePage holding the id, as a page opened by a route would. So "CameraScreen" with
  // "c1" sees routePage.args.id as "c1", and without an id it sees an empty string. Callers check
  // the result for null before they look for items.
  QQuickWindow* load(const QString& screen, const QString& id = {}, int width = 560, int height = 640) {
    // Set before loading, because the QML text below looks these names up as soon as it is
    // created. The context does not take ownership, so the model stays the rig's.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("camerasModel"), &model);
    ui.engine().rootContext()->setContextProperty(QStringLiteral("cameraId"), id);
    window = ui.load(
        QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Camera/qml/%1.qml", %2)
      })")
            .arg(screen, screen.endsWith(QStringLiteral("Row"))
                             ? QStringLiteral("{model: camerasModel}")
                             : QStringLiteral("{model: camerasModel, routePage: {args: {id: cameraId}}}")),
        width, height);
    ui.settle();
    return window;
  }
  // The album page's strip for `albumId`, in a window `width` wide.
  QQuickWindow* loadStrip(const QString& albumId, int width) {
    // The inner Loader has a width but no height, so the strip's own height decides. That lets a
    // test check that the strip keeps its height after a pull and takes no room when hidden.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("camerasModel"), &model);
    ui.engine().rootContext()->setContextProperty(QStringLiteral("albumId"), albumId);
    window = ui.load(QStringLiteral(R"(
      Rectangle {
        anchors.fill: parent
        color: Theme.surface
        Loader {
          width: parent.width
          Component.onCompleted:
            setSource("qrc:/qt/qml/Ombrel/Camera/qml/CameraAlbumStrip.qml", {model: camerasModel, albumId: albumId})
        }
      })"),
                     width, 150);
    ui.settle();
    return window;
  }
  // Gives null for an item that does not exist, such as a list row before the cameras are set. An
  // item that exists but is hidden is still found, so tests tell the two apart with a null check
  // or isVisible.
  QQuickItem* find(const QString& name) { return testing::findItem(window, name); }
  // Does not check for null, so the named item has to exist.
  QString text(const QString& name) { return find(name)->property("text").toString(); }
  // Sends a mouse click to the window at the item's centre instead of calling the item's handler,
  // so the item must really be shown and enabled to react. The assertion ends only this helper,
  // not the test that called it.
  void click(const QString& name) {
    QQuickItem* item = find(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    ui.settle(5);
  }
  // The tests expect an empty string; any other text ends up in the failure message.
  QString screenshots(const QString& name) { return testing::screenshotsInBothPalettes(ui, name); }

  // Members are destroyed in reverse order, so the interface goes first, while the models its
  // bindings read and the calls the callbacks write to are still there.
  Calls calls;
  CamerasModel model;
  CardsSectionModel cards;
  testing::UiHarness ui;
  QQuickWindow* window = nullptr;
};

// Loads the page before the cameras are known. Unknown is not the same as none: the "no cameras"
// message must stay hidden until the list has arrived, or it would flash up at each start.
TEST(CamerasScreen, ListsTheCamerasThenTheCards) {
  CamerasRig rig;
  ASSERT_NE(rig.load("CamerasScreen"), nullptr);
  EXPECT_FALSE(rig.find("noCameras")->isVisible()) << "an empty page while loading";
  EXPECT_EQ(rig.find("cameraRow0"), nullptr);
  rig.model.setCameras(twoCameras());
  rig.ui.settle(10);
  // Stops the test here if the rows are missing, as the next lines read from them without a check.
  ASSERT_NE(rig.find("cameraRow1"), nullptr);
  EXPECT_EQ(rig.find("cameraRow0")->property("subtitle").toString(), "Last time yesterday, 12 new");
  EXPECT_EQ(rig.find("cameraRow1")->property("title").toString(), "GoPro");
  EXPECT_TRUE(rig.find("cardsSection")->isVisible());
  EXPECT_EQ(rig.screenshots("cameras-list"), "");
  rig.click("cameraRow1");
  rig.click("addCameraRow");
  // Both clicks are compared at once, so their order counts too: row 1 leads to c2, the second
  // camera in the list.
  EXPECT_EQ(rig.calls.pushed, (std::vector<std::string>{"/camera/c2", "/camera/add"}));
}

TEST(CamerasScreen, WithoutCamerasOffersToAddOne) {
  CamerasRig rig;
  // An empty vector says that the list is loaded and holds nothing, which is when the page offers
  // to add the first camera.
  rig.model.setCameras(std::vector<CameraConfig>{});
  ASSERT_NE(rig.load("CamerasScreen"), nullptr);
  EXPECT_TRUE(rig.find("noCameras")->isVisible());
  EXPECT_FALSE(rig.find("addCameraRow")->isVisible());
  EXPECT_EQ(rig.screenshots("cameras-none"), "");
  rig.click("addFirstCamera");
  EXPECT_EQ(rig.calls.pushed, std::vector<std::string>{"/camera/add"});
}

// Goes through the three states of the list in one window: not loaded, empty and filled. The row
// appears just in the last, so the settings do not mention cameras to someone who has none.
TEST(CamerasScreen, TheSettingsRowLeadsToThePage) {
  CamerasRig rig;
  ASSERT_NE(rig.load("CamerasRow", {}, 400, 72), nullptr);
  EXPECT_FALSE(rig.find("camerasRow")->isVisible()) << "while loading";
  rig.model.setCameras(std::vector<CameraConfig>{});
  rig.ui.settle(5);
  EXPECT_FALSE(rig.find("camerasRow")->isVisible()) << "without a camera";
  rig.model.setCameras(twoCameras());
  rig.ui.settle(5);
  ASSERT_TRUE(rig.find("camerasRow")->isVisible());
  rig.click("camerasRow");
  EXPECT_EQ(rig.calls.pushed, std::vector<std::string>{"/settings/cameras"});
}

// Walks one page through a whole pull. Each setPullState replaces the full state, and fields not
// named return to their defaults, so the failed step at the end carries nothing over from the
// finished one before it.
TEST(CameraScreen, ThePanelFollowsThePull) {
  CamerasRig rig;
  rig.model.setCameras(twoCameras());
  ASSERT_NE(rig.load("CameraScreen", "c1"), nullptr);
  EXPECT_EQ(rig.text("panelTitle"), "OM-1");
  EXPECT_EQ(rig.text("panelDetail"), "Last time yesterday, 12 new");
  EXPECT_TRUE(rig.find("panelHint")->isVisible());
  EXPECT_EQ(rig.screenshots("camera-idle"), "");
  // The click is merely recorded, so the steps that follow have to be set by hand.
  rig.click("pullButton");
  EXPECT_EQ(rig.calls.pulled, std::vector<std::string>{"c1"});

  rig.model.setPullState({.cameraId = "c1", .step = CameraStep::waitingForJoin});
  rig.ui.settle(10);
  EXPECT_FALSE(rig.find("pullButton")->isVisible());
  EXPECT_FALSE(rig.find("cameraSettingsButton")->isEnabled());
  EXPECT_FALSE(rig.find("panelHint")->isVisible());
  EXPECT_EQ(rig.screenshots("camera-waiting"), "");
  rig.click("wifiSettingsButton");
  rig.click("stopButton");
  EXPECT_EQ(rig.calls.wifi, 1);
  EXPECT_EQ(rig.calls.cancels, 1);

  // 3 of 12 files is 3 / 12 = 0.25 on the progress bar, which the check below reads back from QML.
  rig.model.setPullState(
      {.cameraId = "c1", .step = CameraStep::getting, .done = 3, .total = 12, .bytes = 48'000'000});
  rig.ui.settle(10);
  EXPECT_EQ(rig.text("panelTitle"), "Getting 3 of 12");
  EXPECT_DOUBLE_EQ(rig.find("panelProgress")->property("value").toDouble(), 0.25);
  EXPECT_EQ(rig.screenshots("camera-getting"), "");

  // The album button needs both the album id and a count of added photos above 0.
  rig.model.setPullState({.cameraId = "c1",
                          .step = CameraStep::done,
                          .added = 12,
                          .removed = 2,
                          .albumId = "a1",
                          .backOnOwnNetwork = false});
  rig.ui.settle(10);
  EXPECT_EQ(rig.text("panelTitle"), "12 new photos");
  EXPECT_FALSE(rig.find("panelHint")->isVisible());
  EXPECT_EQ(rig.screenshots("camera-done"), "");
  rig.click("openAlbumButton");
  EXPECT_EQ(rig.calls.albums, std::vector<std::string>{"a1"});

  // notJoined on an OM camera brings up the button for a new scan next to "Try again".
  rig.model.setPullState({.cameraId = "c1",
                          .step = CameraStep::failed,
                          .message = "Unlock the library first.",
                          .notJoined = true});
  rig.ui.settle(10);
  EXPECT_EQ(rig.text("pullButton"), "Try again");
  EXPECT_TRUE(rig.find("scanAgainButton")->isVisible());
  rig.click("scanAgainButton");
  EXPECT_EQ(rig.calls.scanned, std::vector<std::string>{"c1"});
  EXPECT_EQ(rig.screenshots("camera-failed"), "");
}

// The pull belongs to c1 while the page shows c2, so the page keeps its idle texts and blocks the
// pull button but not the settings.
TEST(CameraScreen, AnotherPullBlocksOnlyTheStartAndARemovalShows) {
  CamerasRig rig;
  rig.model.setCameras(twoCameras());
  rig.model.setPullState({.cameraId = "c1", .step = CameraStep::getting, .total = 4});
  ASSERT_NE(rig.load("CameraScreen", "c2"), nullptr);
  EXPECT_EQ(rig.text("panelTitle"), "GoPro");
  EXPECT_EQ(rig.text("pullButton"), "Get new photos");
  EXPECT_FALSE(rig.find("pullButton")->isEnabled());
  EXPECT_TRUE(rig.find("cameraSettingsButton")->isEnabled());
  // Calls the model directly, since a disabled button cannot be clicked. The model has to refuse
  // by itself, as the button's state is only what the user sees.
  rig.model.pull(QStringLiteral("c2"));
  EXPECT_TRUE(rig.calls.pulled.empty()) << "one pull at a time";
  rig.click("cameraSettingsButton");
  EXPECT_EQ(rig.calls.pushed, std::vector<std::string>{"/camera/c2/edit"});

  // Leaves c1 alone in the list while the page for c2 is open. The page then has to say that its
  // camera is gone instead of keeping the old panel.
  rig.model.setCameras(std::vector<CameraConfig>{twoCameras()[0]});
  rig.ui.settle(10);
  EXPECT_TRUE(rig.find("cameraGone")->isVisible());
  EXPECT_FALSE(rig.find("pullPanel")->isVisible());
  EXPECT_EQ(rig.screenshots("camera-removed"), "");
}

// Without an id the edit screen adds a camera: first the list of kinds, then the form for the
// chosen one. The row for removal stays hidden because there is nothing stored to remove yet.
TEST(CameraEditScreen, AddingShowsTheKindsThenTheirForm) {
  CamerasRig rig;
  rig.model.setCameras(twoCameras());
  ASSERT_NE(rig.load("CameraEditScreen"), nullptr);
  EXPECT_EQ(rig.text("editTitle"), "Add a camera");
  EXPECT_FALSE(rig.find("cameraForm")->isVisible());
  EXPECT_EQ(rig.screenshots("camera-add-kinds"), "");
  // The fourth kind is the one reached by address, so its form shows the address field and cannot
  // be saved until that is filled in.
  rig.click("kindRow3");
  EXPECT_TRUE(rig.find("cameraForm")->isVisible());
  EXPECT_TRUE(rig.find("addressField")->isVisible());
  EXPECT_FALSE(rig.find("saveButton")->isEnabled());
  EXPECT_FALSE(rig.find("removeCameraRow")->isVisible());
  // The form is an object the screen exposes as a property. Setting its fields directly skips the
  // typing but still runs the bindings for the error text and the save button.
  auto* form = rig.find("cameraEditScreen")->property("form").value<QObject*>();
  ASSERT_NE(form, nullptr);
  form->setProperty("address", QStringLiteral("192.168.1.20"));
  // Ports end at 65535, so 70000 shows the error and blocks saving even though the address is
  // filled in.
  form->setProperty("port", QStringLiteral("70000"));
  rig.ui.settle(5);
  EXPECT_TRUE(rig.find("portError")->isVisible());
  EXPECT_FALSE(rig.find("saveButton")->isEnabled());
  EXPECT_EQ(rig.screenshots("camera-add-ptpip"), "");
  // An empty port is allowed, so clearing it is enough to make the form ready to save.
  form->setProperty("port", QStringLiteral(""));
  rig.ui.settle(5);
  EXPECT_TRUE(rig.find("saveButton")->isEnabled());
}

// With the id of a stored camera the same screen edits it: the title is the camera's name, and the
// switches and the removal row appear.
TEST(CameraEditScreen, AKnownCameraShowsItsSwitchesAndRemoval) {
  CamerasRig rig;
  rig.model.setCameras(twoCameras());
  ASSERT_NE(rig.load("CameraEditScreen", "c1", 560, 760), nullptr);
  EXPECT_EQ(rig.text("editTitle"), "OM-1");
  EXPECT_EQ(rig.text("saveButton"), "Save");
  EXPECT_TRUE(rig.find("switchOffRow")->isVisible());
  EXPECT_TRUE(rig.find("deleteAfterBackupRow")->isVisible());
  EXPECT_TRUE(rig.find("removeCameraRow")->isVisible());
  EXPECT_TRUE(rig.find("scanCodeButton")->isVisible());
  EXPECT_EQ(rig.screenshots("camera-edit-om"), "");
}

TEST(CameraEditScreen, AnOmCameraOffersItsCode) {
  CamerasRig rig;
  rig.model.setCameras(twoCameras());
  ASSERT_NE(rig.load("CameraEditScreen", {}, 560, 640), nullptr);
  rig.click("kindRow0");
  ASSERT_TRUE(rig.find("scanCodeButton")->isVisible());
  EXPECT_TRUE(rig.find("scanCodeButton")->isEnabled());
  EXPECT_EQ(rig.screenshots("camera-add-om"), "");
  // readCode in the rig gives no code, so this plays a scan the user cancels. The button must be
  // usable again and the network name still empty.
  rig.click("scanCodeButton");
  EXPECT_TRUE(rig.find("scanCodeButton")->isEnabled()) << "a cancelled scan leaves the form as it was";
  EXPECT_EQ(rig.find("ssidField")->property("text").toString(), "");
}

// Both cameras fill the same album, so the strip has to choose; c1 wins because it comes first.
// Tests that need separate albums change the copy they get.
std::vector<CameraConfig> albumCameras() {
  auto cameras = twoCameras();
  cameras[0].albumId = "a1";
  cameras[1].albumId = "a1";
  return cameras;
}

// Follows one strip from loading to the removal of its camera, in one window, so every change has
// to arrive through the model's updates and not through a fresh load.
TEST(CameraAlbumStrip, FollowsThePullOfTheAlbumsCamera) {
  CamerasRig rig;
  ASSERT_NE(rig.loadStrip("a1", 560), nullptr);
  EXPECT_FALSE(rig.find("cameraAlbumStrip")->isVisible()) << "no strip while the cameras load";
  rig.model.setCameras(albumCameras());
  rig.ui.settle(20);
  ASSERT_TRUE(rig.find("cameraAlbumStrip")->isVisible());
  EXPECT_EQ(rig.text("stripTitle"), "OM-1") << "the first camera in the stored order";
  EXPECT_EQ(rig.text("stripDetail"), "Last time yesterday, 12 new");
  EXPECT_FALSE(rig.find("stripProgress")->isVisible());
  EXPECT_EQ(rig.screenshots("camera-strip-idle"), "");
  rig.click("stripPullButton");
  rig.click("stripSettingsButton");
  EXPECT_EQ(rig.calls.pulled, std::vector<std::string>{"c1"});
  EXPECT_EQ(rig.calls.pushed, std::vector<std::string>{"/camera/c1/edit"});

  rig.model.setPullState({.cameraId = "c1", .step = CameraStep::waitingForJoin});
  rig.ui.settle(20);
  EXPECT_EQ(rig.text("stripTitle"), "Pick the camera's network");
  EXPECT_FALSE(rig.find("stripPullButton")->isVisible());
  EXPECT_FALSE(rig.find("stripSettingsButton")->isVisible());
  EXPECT_TRUE(rig.find("stripProgress")->isVisible());
  EXPECT_EQ(rig.screenshots("camera-strip-waiting"), "");
  rig.click("stripWifiButton");
  rig.click("stripStopButton");
  EXPECT_EQ(rig.calls.wifi, 1);
  EXPECT_EQ(rig.calls.cancels, 1);

  // Stopping while files are still coming: the count and size stay on show, but the stop button is
  // disabled so that it cannot be pressed twice.
  rig.model.setPullState({.cameraId = "c1",
                          .step = CameraStep::getting,
                          .done = 3,
                          .total = 12,
                          .bytes = 48'000'000,
                          .stopping = true});
  rig.ui.settle(20);
  EXPECT_EQ(rig.text("stripTitle"), "Getting 3 of 12");
  EXPECT_EQ(rig.text("stripDetail"), "48 MB");
  EXPECT_FALSE(rig.find("stripWifiButton")->isVisible());
  EXPECT_EQ(rig.text("stripStopButton"), "Stopping");
  EXPECT_FALSE(rig.find("stripStopButton")->isEnabled());
  EXPECT_DOUBLE_EQ(rig.find("stripProgress")->property("value").toDouble(), 0.25);
  EXPECT_EQ(rig.screenshots("camera-strip-getting"), "");
  // Drawn, so that its layout is done.
  rig.ui.grab();
  // Kept to compare with the height after the pull ends. The strip sits above the album's photos,
  // and a change of height would make them jump.
  const double runningHeight = rig.find("cameraAlbumStrip")->height();

  rig.model.setPullState({.cameraId = "c1", .step = CameraStep::done, .added = 2, .albumId = "a1"});
  rig.ui.settle(20);
  EXPECT_EQ(rig.text("stripTitle"), "OM-1");
  EXPECT_EQ(rig.text("stripDetail"), "2 new photos");
  EXPECT_EQ(rig.text("stripPullButton"), "Get new photos");
  // Draws again before measuring, for the same reason as above: the height is read after layout.
  rig.ui.grab();
  EXPECT_DOUBLE_EQ(rig.find("cameraAlbumStrip")->height(), runningHeight)
      << "the bar's space stays when the pull ends";

  // A finished pull without new photos still has something to say when the computer has not
  // returned to its own network.
  rig.model.setPullState(
      {.cameraId = "c1", .step = CameraStep::done, .albumId = "a1", .backOnOwnNetwork = false});
  rig.ui.settle(20);
  EXPECT_EQ(rig.text("stripTitle"), "OM-1");
  EXPECT_EQ(rig.text("stripDetail"), "Nothing new on the card, switch this computer back to your Wi-Fi");

  rig.model.setPullState(
      {.cameraId = "c1", .step = CameraStep::failed, .message = "The camera did not answer."});
  rig.ui.settle(20);
  EXPECT_EQ(rig.text("stripTitle"), "That did not work");
  EXPECT_EQ(rig.text("stripDetail"), "The camera did not answer.");
  EXPECT_EQ(rig.text("stripPullButton"), "Try again");
  EXPECT_EQ(rig.find("stripIcon")->property("name").toString(), "error");
  EXPECT_EQ(rig.screenshots("camera-strip-failed"), "");
  rig.click("stripPullButton");
  // The first entry is from the idle strip and the second from "Try again", so both take the same
  // way to the model.
  EXPECT_EQ(rig.calls.pulled, (std::vector<std::string>{"c1", "c1"}));

  // Uses twoCameras, not albumCameras, so the remaining GoPro has no album and cannot take over
  // the strip.
  rig.model.setCameras(std::vector<CameraConfig>{twoCameras()[1]});
  rig.ui.settle(20);
  EXPECT_FALSE(rig.find("cameraAlbumStrip")->isVisible()) << "its camera was removed";
  // Hiding alone would leave a gap in a layout that goes by implicitHeight, so that has to drop to
  // 0 as well.
  EXPECT_DOUBLE_EQ(rig.find("cameraAlbumStrip")->implicitHeight(), 0.0);
}

TEST(CameraAlbumStrip, AnotherCamerasPullLeavesOnlySettingsOpen) {
  CamerasRig rig;
  auto cameras = albumCameras();
  // Gives the GoPro its own album, so its strip is on show while the pull runs on c1.
  cameras[1].albumId = "a2";
  rig.model.setCameras(cameras);
  rig.model.setPullState({.cameraId = "c1", .step = CameraStep::getting, .total = 4});
  ASSERT_NE(rig.loadStrip("a2", 560), nullptr);
  EXPECT_EQ(rig.text("stripTitle"), "GoPro");
  EXPECT_EQ(rig.find("stripIcon")->property("name").toString(), "videocam");
  EXPECT_FALSE(rig.find("stripPullButton")->isEnabled());
  EXPECT_TRUE(rig.find("stripSettingsButton")->isEnabled());
  EXPECT_FALSE(rig.find("stripProgress")->isVisible());
  // As on the camera page, the model itself must turn the request down, whatever the button shows.
  rig.model.pull(QStringLiteral("c2"));
  EXPECT_TRUE(rig.calls.pulled.empty()) << "one pull at a time";
}

TEST(CameraAlbumStrip, AnAlbumNoCameraFillsShowsNothing) {
  CamerasRig rig;
  rig.model.setCameras(albumCameras());
  ASSERT_NE(rig.loadStrip("a9", 560), nullptr);
  EXPECT_FALSE(rig.find("cameraAlbumStrip")->isVisible());
}

// The limit is inclusive: at 420 the button has its label, at 419 it is an icon. The failed case
// checks that the icon's label follows the step as well.
TEST(CameraAlbumStrip, BelowFourHundredTwentyThePullButtonIsAnIcon) {
  struct Case {
    int width;
    CameraStep step;
    bool labelled;
    QString label;
  };
  const Case cases[] = {
      {420, CameraStep::idle, true, "Get new photos"},
      {419, CameraStep::idle, false, "Get new photos"},
      {419, CameraStep::failed, false, "Try again"},
  };
  for (const auto& c : cases) {
    // A new rig for each case, so neither the recorded calls nor the window's width carry over.
    CamerasRig rig;
    rig.model.setCameras(albumCameras());
    rig.model.setPullState({.cameraId = "c1", .step = c.step, .message = "No answer."});
    ASSERT_NE(rig.loadStrip("a1", c.width), nullptr);
    const QString what = QString::number(c.width) + " " + c.label;
    EXPECT_EQ(rig.find("stripPullButton")->isVisible(), c.labelled) << what.toStdString();
    QQuickItem* icon = rig.find("stripPullIconButton");
    EXPECT_EQ(icon->isVisible(), !c.labelled) << what.toStdString();
    // Both buttons hold the label whichever one is visible, so the icon button still has a name
    // for what it does.
    EXPECT_EQ(icon->property("label").toString(), c.label) << what.toStdString();
    EXPECT_EQ(rig.find("stripPullButton")->property("text").toString(), c.label) << what.toStdString();
    // Limited to one case, because the screenshot has a single name and the failed strip would
    // look different.
    if (!c.labelled && c.step == CameraStep::idle) {
      EXPECT_EQ(rig.screenshots("camera-strip-narrow"), "");
      rig.click("stripPullIconButton");
      EXPECT_EQ(rig.calls.pulled, std::vector<std::string>{"c1"});
    }
  }
}

}  // namespace ombrel::camera::cameras_screen_test

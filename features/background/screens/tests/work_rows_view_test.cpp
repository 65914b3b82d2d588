// The rows of the library scans: what they show as the scanners move, what their buttons ask for, the
// switches they keep in a real index, and the rows drawn offscreen.
#include "features/background/screens/work_rows_view.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>

#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/queries.h"
#include "features/background/screens/tests/fake_scanner.h"
#include "features/background/screens/work_rows_screens.h"
#include "features/sync/scan/scan_schedule.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::background {
namespace {

using testing::FakeScanner;
using testing::scanAt;
using P = ScanPhase;

// A paused scan with this wait text gets a battery button in front of its pause button.
constexpr const char* kCharger = "Waiting for the charger";

// The view over four fake scanners, with hand-driven timers and a record of what it asks to save.
// The view is declared last because its callbacks capture this and it holds the address of the
// timers.
struct WorkRowsRig {
  // The defaulted comparison lets whole lists of flags be compared in one expectation.
  struct Flag {
    std::string key;
    bool set;
    bool operator==(const Flag&) const = default;
  };
  testing::FakeUiTimers timers;
  std::vector<Flag> flags;
  int allowed = 0;
  std::shared_ptr<FakeScanner> face = std::make_shared<FakeScanner>();
  std::shared_ptr<FakeScanner> text = std::make_shared<FakeScanner>();
  std::shared_ptr<FakeScanner> clip = std::make_shared<FakeScanner>();
  std::shared_ptr<FakeScanner> near = std::make_shared<FakeScanner>();
  WorkRowsView view{{[this](const std::string& key, bool set, std::function<void()> then) {
                       // Notes the switch and then runs the continuation at once, like a save that
                       // is already done, so a test can count wakes as soon as pause() or resume()
                       // returns.
                       flags.push_back({key, set});
                       then();
                     },
                     [this] { ++allowed; }},
                    &timers};

  // The position in the list tells the view which scan is which, so this order must stay.
  void all() { view.setScanners({face, text, clip, near}); }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& row : view.model().rows())
      out.push_back(row.value("key").toString().toStdString());
    return out;
  }
  // A missing row gives an empty map, whose values read as empty text or false. Use keys() to tell
  // whether a row is there.
  QVariantMap row(const char* key) const {
    for (const auto& row : view.model().rows())
      if (row.value("key").toString() == QLatin1String(key)) return row;
    return {};
  }
  // The sum over all four, to show that a press woke no scanner besides the expected one.
  int wakes() const { return face->wakes + text->wakes + clip->wakes + near->wakes; }
};

// A near-duplicate scan stays in the scanning phase even with a wait text, so the two can be
// combined.
ScanSnapshot nearAt(int64_t done, int64_t total, int64_t groups,
                    std::optional<std::string> wait = std::nullopt) {
  ScanSnapshot snapshot = scanAt(P::scanning, done, total);
  snapshot.groups = groups;
  snapshot.waitText = std::move(wait);
  return snapshot;
}

// Drives one view through the life of its rows: they appear, change and go as the fakes report new
// snapshots, without setScanners being called again.
TEST(WorkRowsView, RowsComeAndGoWithTheirScannersInTheirOrder) {
  WorkRowsRig rig;
  rig.view.setScanners({});
  EXPECT_TRUE(rig.view.empty());
  // The spy starts after the first, empty setScanners, so it counts just what comes from here on.
  QSignalSpy changed(&rig.view, &WorkRowsView::changed);
  rig.near->set(nearAt(10, 40, 2));
  rig.clip->set(scanAt(P::scanning, 5, 40));
  rig.face->set(scanAt(P::scanning, 1, 40, std::nullopt, 12));
  // The snapshots were set before the view knew the scanners, so three rows arrive with a single
  // change. The text scanner has reported nothing and gets no row.
  rig.all();
  EXPECT_EQ(rig.keys(), (std::vector<std::string>{"faces", "clip", "near"}));
  EXPECT_EQ(changed.count(), 1);
  // The near-duplicate row reads the face scan.
  EXPECT_EQ(rig.row("near").value("status").toString(), "Along with the face scan");
  EXPECT_EQ(rig.row("faces").value("footer").toString(), "1 of 40 · 12 faces");
  EXPECT_EQ(rig.row("faces").value("trailing").toStringList(), QStringList{"pause"});
  EXPECT_EQ(rig.row("faces").value("pauseForm").toString(), "pause");
  EXPECT_EQ(rig.row("faces").value("location").toString(), "/people");
  EXPECT_TRUE(rig.row("faces").value("push").toBool());

  rig.text->set(scanAt(P::paused, 0, 40, kCharger));
  // The text row appears last but takes its place after faces: the order follows the scanners, not
  // the time of arrival.
  EXPECT_EQ(rig.keys(), (std::vector<std::string>{"faces", "text", "clip", "near"}));
  EXPECT_EQ(rig.row("text").value("trailing").toStringList(), (QStringList{"battery", "pause"}));
  EXPECT_EQ(rig.row("text").value("running").toBool(), false);
  EXPECT_EQ(rig.row("text").value("location").toString(), "/search");
  EXPECT_FALSE(rig.row("text").value("push").toBool());

  // The face scan is through: its row goes, and the near-duplicate row compares on its own.
  rig.face->set(scanAt(P::idle, 40, 40, std::nullopt, 12));
  EXPECT_EQ(rig.keys(), (std::vector<std::string>{"text", "clip", "near"}));
  EXPECT_EQ(rig.row("near").value("status").toString(), "Comparing photos");
  // A failure brings the row back even though the counts are complete, with retry in the place of
  // pause.
  rig.face->set(scanAt(P::failed, 40, 40, "Out of memory"));
  EXPECT_EQ(rig.row("faces").value("pauseForm").toString(), "retry");
  EXPECT_TRUE(rig.row("faces").value("failed").toBool());

  // Scanners that went no longer move the rows.
  rig.view.setScanners({});
  EXPECT_TRUE(rig.view.empty());
  // Were the view still listening to the old scanner, this snapshot would bring the row back.
  rig.face->set(scanAt(P::scanning, 1, 40));
  EXPECT_TRUE(rig.view.empty());
}

// The speed is measured from the first snapshot the view saw, so work done earlier does not count
// towards it.
TEST(WorkRowsView, TheTimeLeftShowsOnceTheRowHasRunLongEnough) {
  WorkRowsRig rig;
  // The starting point of the measurement: 450 at time zero. No estimate is shown yet.
  rig.face->set(scanAt(P::scanning, 450, 1'000));
  rig.all();
  EXPECT_EQ(rig.row("faces").value("footer").toString(), "450 of 1,000");
  rig.timers.advance(std::chrono::seconds(100));
  // 50 photos in 100 seconds are 0.5 a second, so the 500 left take 1,000 seconds, nearly 17
  // minutes, shown as about 15. Counting from 0 instead would promise 100 seconds.
  rig.face->set(scanAt(P::scanning, 500, 1'000));
  EXPECT_EQ(rig.row("faces").value("footer").toString(), "500 of 1,000 · about 15 min left");
  // A wait forgets the start; running again measures anew.
  rig.face->set(scanAt(P::paused, 500, 1'000, kCharger));
  rig.face->set(scanAt(P::scanning, 510, 1'000));
  EXPECT_EQ(rig.row("faces").value("footer").toString(), "510 of 1,000");
}

// The scans stand in different phases, and pause and resume still write the switch in each of
// them. Pausing wakes the scanner just as resuming does.
TEST(WorkRowsView, PauseResumeAndRetryReachTheirScanOnly) {
  WorkRowsRig rig;
  rig.face->set(scanAt(P::scanning, 1, 40));
  rig.text->set(scanAt(P::off, 1, 40));
  rig.clip->set(scanAt(P::failed, 1, 40));
  rig.all();
  struct Case {
    const char* name;
    std::function<void()> press;
    std::vector<WorkRowsRig::Flag> flags;
    // Null when the press must reach no scanner.
    FakeScanner* woken;
  };
  // The keys differ in form: the face and text scans use "off", the content scan "paused".
  const std::vector<Case> cases{
      {"pausing faces", [&] { rig.view.pause("faces"); }, {{"faceScan.off", true}}, rig.face.get()},
      {"resuming faces", [&] { rig.view.resume("faces"); }, {{"faceScan.off", false}}, rig.face.get()},
      {"pausing text", [&] { rig.view.pause("text"); }, {{"textScan.off", true}}, rig.text.get()},
      {"resuming text", [&] { rig.view.resume("text"); }, {{"textScan.off", false}}, rig.text.get()},
      {"pausing the content scan",
       [&] { rig.view.pause("clip"); },
       {{"clipScan.paused", true}},
       rig.clip.get()},
      {"resuming the content scan",
       [&] { rig.view.resume("clip"); },
       {{"clipScan.paused", false}},
       rig.clip.get()},
      {"the near-duplicate scan has no switch", [&] { rig.view.pause("near"); }, {}, nullptr},
  };
  for (const auto& c : cases) {
    // One rig serves all cases. The flags are cleared, but the wake counters run on, so each case
    // compares with the counts taken just before the press.
    rig.flags.clear();
    const int before = c.woken ? c.woken->wakes : 0;
    const int all = rig.wakes();
    c.press();
    EXPECT_EQ(rig.flags, c.flags) << c.name;
    if (c.woken) {
      EXPECT_EQ(c.woken->wakes, before + 1) << c.name;
    }
    // Together with the check above, a rise by exactly one in the sum shows that no other scanner
    // was woken.
    EXPECT_EQ(rig.wakes(), all + (c.woken ? 1 : 0)) << c.name;
  }
  rig.view.retry("clip");
  EXPECT_EQ(rig.clip->retries, 1);
  EXPECT_EQ(rig.face->retries + rig.text->retries + rig.near->retries, 0);
}

TEST(WorkRowsView, RunOnBatteryAllowsItAndWakesEveryScanner) {
  WorkRowsRig rig;
  rig.face->set(scanAt(P::paused, 1, 40, kCharger));
  rig.near->set(nearAt(1, 40, 0, kCharger));
  rig.all();
  rig.view.runOnBattery();
  EXPECT_EQ(rig.allowed, 1);
  // The ones that do not wait for the charger are woken too: each ends its current wait.
  for (auto* scanner : {rig.face.get(), rig.text.get(), rig.clip.get(), rig.near.get()})
    EXPECT_EQ(scanner->wakes, 1);
  // Without a content scanner only the others wake.
  rig.view.setScanners({rig.face, rig.text, nullptr, rig.near});
  // A slot may be null and must be skipped. The clip scanner is no longer in the list, so its
  // count stays at 1 while the face count goes to 2.
  rig.view.runOnBattery();
  EXPECT_EQ(rig.allowed, 2);
  EXPECT_EQ(rig.clip->wakes, 1);
  EXPECT_EQ(rig.face->wakes, 2);
}

// The rows joined to a real library: the switches land in its index before the scanner wakes, and the
// permission to scan on battery is the container's.
TEST(WorkRowsScreens, KeepTheScanSwitchesInTheIndexAndAllowScanningOnBattery) {
  auto face = std::make_shared<FakeScanner>(scanAt(P::scanning, 1, 40));
  auto clip = std::make_shared<FakeScanner>(scanAt(P::scanning, 1, 40));
  testing::Device device;
  // The fakes are put in before restart() and start(), so the rows find them in the container and
  // not the real scans.
  device.extraOverrides = {faceScanWorkProvider.overrideWithValue(face),
                           clipScanWorkProvider.overrideWithValue(clip)};
  device.restart();
  device.start();
  testing::await(device.session().create(testing::memoryHome(), testing::kPassphrase));
  WorkRowsScreens screens(device.container());
  // Just the two fakes are scanning, so there are two rows.
  EXPECT_EQ(screens.view().shown().size(), 2u);
  auto db = device.container().read(databaseProvider);

  screens.view().pause("faces");
  // The switch is saved asynchronously, so the test waits for the wake. By then the index must
  // already hold the switch, or the woken scanner could read the old value.
  ASSERT_TRUE(testing::spinUntil([&] { return face->wakes == 1; }));
  EXPECT_EQ(sync::db::getKv(*db, "faceScan.off"), "1");
  screens.view().pause("clip");
  ASSERT_TRUE(testing::spinUntil([&] { return clip->wakes == 1; }));
  EXPECT_EQ(sync::db::getKv(*db, "clipScan.paused"), "1");
  screens.view().resume("faces");
  ASSERT_TRUE(testing::spinUntil([&] { return face->wakes == 2; }));
  // Resuming removes the entry and does not write a "0".
  EXPECT_EQ(sync::db::getKv(*db, "faceScan.off"), std::nullopt);
  // Resuming faces leaves the switch of the content scan alone.
  EXPECT_EQ(sync::db::getKv(*db, "clipScan.paused"), "1");

  EXPECT_FALSE(device.container().read(scanOnBatteryProvider));
  screens.view().runOnBattery();
  EXPECT_TRUE(device.container().read(scanOnBatteryProvider));
  // Pause, resume and the battery permission make three wakes; the content scan had no resume and
  // is at two.
  EXPECT_EQ(face->wakes, 3);
  EXPECT_EQ(clip->wakes, 2);
}

// The rows drawn offscreen in both palettes, and pressed.
class WorkRowsViews : public ::testing::Test {
 protected:
  // Draws the rows in a page that listens to openRequested and collects every request as text,
  // marked as pushed or in place. The window is kept for the clicks that follow.
  QQuickWindow* load(int height) {
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("workRowsView"), &rig_.view);
    const QString body = QStringLiteral(R"(
  Rectangle {
    id: page
    anchors.fill: parent
    color: Theme.surface
    property var opened: []
    Loader {
      id: rowsLoader
      width: parent.width
      y: 8
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Background/qml/LibraryWorkRows.qml",
                                       {model: workRowsView, inset: 16})
    }
    Connections {
      target: rowsLoader.item
      function onOpenRequested(location, push) {
        page.opened = page.opened.concat([location + (push ? " pushed" : " in place")])
      }
    }
    objectName: "page"
  })");
    window_ = ui_.load(body, 480, height);
    return window_;
  }
  // Reads the requests back from the page, which is found by its objectName.
  QStringList opened() { return ui_.find(QStringLiteral("page"))->property("opened").toStringList(); }

  // Declared before ui_ so that the view is still there while the engine is torn down.
  WorkRowsRig rig_;
  testing::UiHarness ui_;
  QQuickWindow* window_ = nullptr;
};

// Puts every kind of row into one picture and then presses the buttons in it.
TEST_F(WorkRowsViews, RunningWaitingFailedAndToReview) {
  rig_.face->set(scanAt(P::scanning, 450, 1'000, std::nullopt, 1'234));
  rig_.text->set(scanAt(P::paused, 120, 2'400, kCharger, 31));
  rig_.clip->set(scanAt(P::failed, 800, 2'400));
  rig_.near->set(nearAt(2'400, 2'400, 7));
  rig_.all();
  // 100 seconds between 450 and 500 photos let the face row show its time left in the picture.
  rig_.timers.advance(std::chrono::seconds(100));
  rig_.face->set(scanAt(P::scanning, 500, 1'000, std::nullopt, 1'301));
  ASSERT_TRUE(load(440));
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("work_rows")), "");

  ASSERT_TRUE(testing::clickItem(ui_, window_, QStringLiteral("workBattery")));
  EXPECT_EQ(rig_.allowed, 1);
  // The permission wakes all four scanners once, including the ones that wait for nothing.
  EXPECT_EQ(rig_.wakes(), 4);
  ASSERT_TRUE(testing::clickItem(ui_, window_, QStringLiteral("workRetry")));
  EXPECT_EQ(rig_.clip->retries, 1);
  ASSERT_TRUE(testing::clickItem(ui_, window_, QStringLiteral("workPause")));
  EXPECT_EQ(rig_.flags.size(), 1u);
  ASSERT_TRUE(testing::clickItem(ui_, window_, QStringLiteral("workReview")));
  ASSERT_TRUE(testing::clickItem(ui_, window_, QStringLiteral("workRow_text")));
  // The review button pushes the duplicates page, while the tap on the text row opens the search
  // in place.
  EXPECT_EQ(opened(), (QStringList{"/duplicates pushed", "/search in place"}));
}

TEST_F(WorkRowsViews, PausedElsewhereAndComparing) {
  rig_.face->set(scanAt(P::off, 300, 1'000, std::nullopt, 40));
  ScanSnapshot elsewhere = scanAt(P::scanning, 800, 2'400);
  // A scan in the scanning phase that does not run here still has a row.
  elsewhere.here = false;
  rig_.clip->set(elsewhere);
  rig_.near->set(nearAt(900, 2'400, 3, kCharger));
  rig_.all();
  ASSERT_TRUE(load(330));
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("work_rows_paused")), "");
  ASSERT_TRUE(testing::clickItem(ui_, window_, QStringLiteral("workResume")));
  // Stops the test if nothing was saved, since the next lines index into the list.
  ASSERT_EQ(rig_.flags.size(), 1u);
  EXPECT_EQ(rig_.flags[0].key, "faceScan.off");
  EXPECT_FALSE(rig_.flags[0].set);
  // A row that goes takes its space with it.
  rig_.clip->set(scanAt(P::idle, 2'400, 2'400));
  // The view has dropped the row already; the drawn item needs a settled scene before it can be
  // looked for. Faces and near remain.
  ui_.settle();
  EXPECT_EQ(rig_.view.model().count(), 2);
  EXPECT_EQ(testing::findShownItem(window_, QStringLiteral("workRow_clip")), nullptr);
}

}  // namespace
}  // namespace ombrel::background

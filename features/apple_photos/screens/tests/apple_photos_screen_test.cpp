// How the Photos section looks, in both palettes, and what its keys and picker do.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include <deque>

#include "core/ui/tests/ui_harness.h"
#include "features/apple_photos/library/fixture_photo_library.h"
#include "features/apple_photos/screens/apple_photos_section_model.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"

namespace ombrel::apple_photos::screen_test {

// Drives the real controller and model with a scan that returns a fixed result. The model refers
// to the controller, so it is declared after it and destroyed before it.
struct SectionRig {
  ombrel::testing::PipelineRig lib;
  ombrel::testing::FakeClock clock;
  FixturePhotoLibrary photos{Json::object(), lib.dir, lib.dir / "tmp", clock};
  // Background and UI jobs share this one queue on the test's own thread. Nothing runs until
  // runJobs(), which lets a test look at the state while a scan is still waiting.
  std::deque<PhotosImportController::Job> jobs;
  // Found 1234 and removed 3. The numbers have nothing to do with the three fixture items; they
  // only feed the status line.
  PhotoScanResult next{1234, 0, 3, 0, 0};
  int scans = 0;
  std::pair<int64_t, int64_t> counts{0, 0};
  std::unique_ptr<PhotosImportController> controller;
  std::unique_ptr<ApplePhotosSectionModel> model;

  SectionRig() {
    photos.addAlbum("a1", "Lisbon with Ana");
    photos.addAlbum("a2", "Wedding");
    photos.addAlbum("a3", "Receipts");
    for (int i = 0; i < 3; ++i) {
      FixtureItem item;
      item.asset.id = "p" + std::to_string(i);
      // p0 goes to "Receipts", p1 and p2 go to "Lisbon with Ana", and "Wedding" stays empty.
      photos.addItem(item, i == 0 ? std::vector<std::string>{"a3"} : std::vector<std::string>{"a1"});
    }
    PhotosImportController::Hooks hooks;
    hooks.database = [this]() -> sync::db::LibraryDb& { return *lib.db; };
    // The scan ignores the selection and reads no photos; it counts the call and returns whatever
    // next holds at that moment.
    hooks.prepare = [this]() -> PhotosImportController::Scan {
      return [this](const PhotoSelection&, bool, const std::function<void(int64_t)>&) {
        ++scans;
        return next;
      };
    };
    hooks.unlocked = [] { return true; };
    hooks.toast = [](ToastKind, const std::string&) {};
    hooks.background = [this](PhotosImportController::Job job) { jobs.push_back(std::move(job)); };
    hooks.ui = [this](PhotosImportController::Job job) { jobs.push_back(std::move(job)); };
    hooks.changed = [this] {
      // The controller is made before the model, so a change reported in between has nobody to
      // tell.
      if (model) model->refresh();
    };
    controller = std::make_unique<PhotosImportController>(photos, clock, std::move(hooks));
    model = std::make_unique<ApplePhotosSectionModel>(
        *controller,
        ApplePhotosSectionModel::Parts{[this] { return clock.nowMs(); }, [this] { return counts; }});
  }
  void runJobs() {
    while (!jobs.empty()) {
      // The job is taken off the queue before it runs, because it may add more jobs, such as the
      // UI step after a background one. The loop goes on until those are done too.
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  // Two albums chosen and read five minutes ago by a rescan that left three removed items out.
  void scanned() {
    // Choosing starts a scan by itself. It is run to its end first, so that the rescan below does
    // not meet one still under way.
    model->choose(false, {QStringLiteral("a1"), QStringLiteral("a2")}, true);
    runJobs();
    model->rescan(false);
    runJobs();
    // Moved on after the scan, so the stored scan time lies five minutes back.
    clock.advance(std::chrono::minutes(5));
    counts = {12, 2};
    model->refresh();
  }
};

// Loads the real QML screen over a model it does not own, so the rig must be declared before the
// screen and live longer.
struct Screen {
  testing::UiHarness ui;
  QQuickWindow* window = nullptr;
  explicit Screen(ApplePhotosSectionModel& model) {
    // Must come before load(), since the Loader reads photosModel as soon as it is complete.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("photosModel"), &model);
    window = ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/ApplePhotos/qml/ApplePhotosScreen.qml",
                                         {"model": photosModel})
        onLoaded: item.forceActiveFocus()
      })"),
                     560, 760);
    ui.settle();
  }
  // Items a Repeater made are found through the item tree, the dialog's too.
  QQuickItem* item(const QString& name) {
    // Starts at the topmost parent, not at the window's content, so that items of an open dialog
    // are reached as well. The search goes depth first and returns the first match, or null.
    QQuickItem* top = window->contentItem();
    while (top->parentItem())
      top = top->parentItem();
    std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* at) -> QQuickItem* {
      if (at->objectName() == name) return at;
      for (QQuickItem* child : at->childItems())
        if (QQuickItem* found = search(child)) return found;
      return nullptr;
    };
    return search(top);
  }
  bool visible(const char* name) {
    auto* item = qobject_cast<QQuickItem*>(ui.find(QString::fromLatin1(name)));
    // Also false for a name that does not exist or an item faded to opacity 0, so a check for
    // false does not prove that the item is there.
    return item && item->isVisible() && item->opacity() > 0;
  }
};

TEST(ApplePhotosSectionView, NothingImportedYet) {
  SectionRig rig;
  Screen screen(*rig.model);
  ASSERT_TRUE(screen.window);
  EXPECT_TRUE(screen.visible("photosEmpty"));
  EXPECT_FALSE(screen.visible("accessNotice"));
  // The helper returns its problems as text, and an empty text means that both palettes passed.
  const QString problems = testing::screenshotsInBothPalettes(screen.ui, "apple-photos-empty");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(ApplePhotosSectionView, TheStatusWithIcloudDownloadsAndTheQueue) {
  SectionRig rig;
  rig.scanned();
  IcloudActivity activity;
  // The keys are queue rows. The mean of the two fractions is 0.4, so the line stands at 40 %.
  activity.downloads = {{1, 0.2}, {2, 0.6}};
  activity.finished = 2;
  activity.failed = 1;
  activity.bytes = 48'300'000;
  rig.model->setActivity(activity);
  // The two chosen albums, the clock moved by five minutes, and the found and removed counts of
  // next, all in one line.
  EXPECT_EQ(rig.model->statusLine().toStdString(),
            "2 albums, read 5 min ago, 1,234 items, 3 removed from the library");
  Screen screen(*rig.model);
  ASSERT_TRUE(screen.window);
  EXPECT_TRUE(screen.visible("icloudLine"));
  EXPECT_TRUE(screen.visible("waiting"));
  EXPECT_TRUE(screen.visible("failed"));
  const QString problems = testing::screenshotsInBothPalettes(screen.ui, "apple-photos-status");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(ApplePhotosSectionView, RefusedAccessShowsTheNoticeAndNoPicker) {
  SectionRig rig;
  // Access is withdrawn before the screen is loaded, so the key press below already meets the
  // refusal.
  rig.photos.accessGranted = false;
  Screen screen(*rig.model);
  ASSERT_TRUE(screen.window);
  QTest::keyClick(screen.window, Qt::Key_P);
  screen.ui.settle();
  EXPECT_TRUE(screen.visible("accessNotice"));
  EXPECT_EQ(screen.ui.find(QStringLiteral("wholeLibrary")), nullptr);
  const QString problems = testing::screenshotsInBothPalettes(screen.ui, "apple-photos-denied");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(ApplePhotosSectionView, PWhileAScanRunsDoesNothing) {
  SectionRig rig;
  rig.model->choose(true, {}, true);  // its scan waits in the queue
  // The job has not been run, so the controller still counts as reading.
  ASSERT_TRUE(rig.model->scanning());
  Screen screen(*rig.model);
  ASSERT_TRUE(screen.window);
  QTest::keyClick(screen.window, Qt::Key_P);
  screen.ui.settle();
  EXPECT_EQ(screen.ui.find(QStringLiteral("wholeLibrary")), nullptr);
  rig.runJobs();
}

TEST(PhotosPickerView, ImportNeedsAChoiceAndTheWholeLibraryLocksTheAlbums) {
  SectionRig rig;
  Screen screen(*rig.model);
  ASSERT_TRUE(screen.window);
  QTest::keyClick(screen.window, Qt::Key_P);
  // The picker does not have to be there right after the key press, so the test waits for one of
  // its items.
  ASSERT_TRUE(
      screen.ui.settleUntil([&] { return screen.ui.find(QStringLiteral("wholeLibrary")) != nullptr; }));
  screen.ui.settle(20);
  QObject* import = screen.ui.find(QStringLiteral("import"));
  ASSERT_TRUE(import);
  // Nothing is ticked yet, so there is nothing to import.
  EXPECT_FALSE(import->property("enabled").toBool());
  const QString problems = testing::screenshotsInBothPalettes(screen.ui, "apple-photos-picker");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // Climbs the parents from the button until an object declares canImport; that one is the dialog
  // with the toggle function and the whole property used below.
  QObject* dialog = import;
  while (dialog && !dialog->property("canImport").isValid())
    dialog = dialog->parent();
  ASSERT_TRUE(dialog);
  // "a2" is the second album, shown in the row "album 1".
  QMetaObject::invokeMethod(dialog, "toggle", Q_ARG(QVariant, QStringLiteral("a2")));
  EXPECT_TRUE(import->property("enabled").toBool());
  dialog->setProperty("whole", true);
  // This row is "a1", which nobody ticked. It shows as ticked and locked only because the whole
  // library includes it.
  QObject* album = screen.item(QStringLiteral("album 0"));
  ASSERT_TRUE(album);
  EXPECT_FALSE(album->property("enabled").toBool());
  EXPECT_TRUE(album->property("ticked").toBool());
  // Unticking the whole library brings back the earlier ticks.
  dialog->setProperty("whole", false);
  EXPECT_FALSE(album->property("ticked").toBool());
  EXPECT_TRUE(screen.item(QStringLiteral("album 1"))->property("ticked").toBool());

  QMetaObject::invokeMethod(import, "clicked");
  screen.ui.settle();
  // The click only puts the scan in the queue; it runs here.
  rig.runJobs();
  // The whole library was ticked for a while, but what reaches the controller is the final choice,
  // the single album.
  EXPECT_EQ(rig.controller->selection().albumIds, std::vector<std::string>{"a2"});
  EXPECT_EQ(rig.scans, 1);
}

}  // namespace ombrel::apple_photos::screen_test

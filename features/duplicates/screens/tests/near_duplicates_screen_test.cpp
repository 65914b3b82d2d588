// The near-duplicates screen offscreen: All, each set narrow and wide, the batch bar and its progress, in
// both palettes.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "features/duplicates/merge/near_merge_providers.h"
#include "features/duplicates/screens/near_duplicates_model.h"

namespace ombrel::duplicates::screen_test {

// Width, height, capture time and source are the same for each file, so the files of a group
// differ only in id, size and name. Leaving out the name keeps `fileName` unset, which puts an
// unnamed photo among the shown ones (b2 and all the burst frames).
NearInput shownFile(const std::string& id, int64_t bytes, std::optional<std::string> name = std::nullopt) {
  NearInput f;
  f.id = id;
  f.sizeBytes = bytes;
  f.width = 4032;
  f.height = 3024;
  f.captureMs = 1'709'474'700'000;
  f.tzOffsetMin = 60;
  f.captureSource = "exif";
  f.fileName = name;
  return f;
}

NearGroup shownGroup(NearSet set, std::vector<NearInput> files) {
  NearGroup g;
  g.set = set;
  g.files = std::move(files);
  return g;
}

// Member order matters. The model is built from the container, so the container comes first.
// Members are destroyed in reverse, so `ui` with its QML engine goes before the model its context
// property points to.
struct ScreenRig {
  ProviderContainer container;
  NearDuplicatesModel model{container, NearScreenParts{}};
  testing::UiHarness ui;

  ScreenRig() {
    auto& s = model.state();
    std::vector<NearGroup> near{
        shownGroup(NearSet::thumbCopy, {shownFile("a1", 3'400'000, "IMG_20240303_140500_holiday_beach.jpg"),
                                        shownFile("a2", 240'000, "IMG_20240303_140500_thumb.jpg")}),
        shownGroup(NearSet::thumbCopy, {shownFile("b1", 2'100'000, "DSC0042.JPG"), shownFile("b2", 180'000),
                                        shownFile("b3", 90'000, "DSC0042 (2).JPG")}),
        shownGroup(NearSet::sameSize,
                   {shownFile("c1", 1'900'000, "park.heic"), shownFile("c2", 1'800'000, "park edited.heic")}),
    };
    // `near.back()` is the same-size group, so c2 becomes the one photo without a capture time and
    // the screen has to draw a missing date.
    near.back().files.back().captureMs.reset();
    s.nearGroups = std::make_shared<const std::vector<NearGroup>>(std::move(near));
    bursts::BurstGroup b;
    b.group = shownGroup(NearSet::burst, {shownFile("f1", 2'000'000), shownFile("f2", 2'600'000),
                                          shownFile("f3", 2'100'000), shownFile("f4", 1'900'000)});
    b.suggested = "f2";
    // Keeping f2 and f4 leaves f1 and f3 to go, 4,100,000 bytes together. f4 is also a favourite
    // with a rating of 4, so one kept frame carries both marks.
    b.keep = {"f2", "f4"};
    b.favorites = {"f4"};
    b.ratings = {{"f4", 4}};
    s.bursts = std::make_shared<const std::vector<bursts::BurstGroup>>(std::vector<bursts::BurstGroup>{b});
    // 1,200 of 5,000 checked is an unfinished scan, so the screenshots are taken with the scan
    // still under way.
    s.counts = NearScanCounts{1200, 5000};
    // Albums are filed under the group's key, its file ids joined with "|". The second album has
    // an empty name, so the screen also has to cope with that.
    model.setAlbums("a1|a2", {{"a1", {{"x", "Holiday"}, {"y", ""}}}});
    // Has to run before `load`, because the loaded snippet reads `nearModel` as soon as it
    // completes. A context property does not take ownership; the rig keeps the model alive.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("nearModel"), &model);
  }
  // Passing the model through `setSource` makes it an initial property, so the screen is created
  // with its model already in place instead of evaluating bindings against null first.
  QQuickWindow* load(int width, int height) {
    return ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        focus: true
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Duplicates/qml/NearDuplicatesScreen.qml",
                                         {"model": nearModel})
      })"),
                   width, height);
  }
};

TEST(NearDuplicatesScreen, AllAndEachSetInBothPalettes) {
  ScreenRig rig;
  auto* window = rig.load(820, 760);
  ASSERT_NE(window, nullptr);
  rig.ui.settle(10);
  QString problems = testing::screenshotsInBothPalettes(rig.ui, "near-all");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // `pick` takes the set's enum value plus one, not the bare value.
  rig.model.pick(int(NearSet::thumbCopy) + 1);
  // A key press before the screenshot, so the rows are drawn after keyboard use and not just after
  // loading.
  rig.model.key(Qt::Key_Down, Qt::NoModifier, false, true);
  rig.ui.settle(10);
  EXPECT_NE(testing::findShownItem(window, "nearBatchBar"), nullptr);
  problems = testing::screenshotsInBothPalettes(rig.ui, "near-thumb-copies-wide");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  rig.model.pick(int(NearSet::burst) + 1);
  rig.ui.settle(10);
  problems = testing::screenshotsInBothPalettes(rig.ui, "near-bursts-wide");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(NearDuplicatesScreen, NarrowSetsAndTheBatchProgress) {
  ScreenRig rig;
  auto* window = rig.load(440, 760);
  ASSERT_NE(window, nullptr);
  rig.model.pick(int(NearSet::sameSize) + 1);
  // The narrow flag follows the laid-out width and may arrive after loading. Without this wait the
  // shots could show the wide layout under a narrow name.
  ASSERT_TRUE(rig.ui.settleUntil([&] { return rig.model.narrow(); }));
  rig.ui.settle(10);
  QString problems = testing::screenshotsInBothPalettes(rig.ui, "near-same-size-narrow");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  rig.model.pick(int(NearSet::burst) + 1);
  rig.ui.settle(10);
  problems = testing::screenshotsInBothPalettes(rig.ui, "near-bursts-narrow");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // A batch running elsewhere shows its progress in place of the bar.
  auto holder = rig.container.read(nearBatchProgressProvider);
  holder->set(NearBatchProgress{100, 250, false});
  // The holder is changed from outside the model, so the test waits until the model reports the
  // progress before it looks for the item.
  ASSERT_TRUE(rig.ui.settleUntil([&] { return rig.model.batchProgress().value("shown").toBool(); }));
  rig.ui.settle(10);
  EXPECT_NE(testing::findShownItem(window, "nearBatchProgress"), nullptr);
  problems = testing::screenshotsInBothPalettes(rig.ui, "near-batch-progress-narrow");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // Clearing the holder ends the batch. The model must stop showing progress then, or the screen
  // would stay stuck on 100 of 250.
  holder->set(std::nullopt);
  ASSERT_TRUE(rig.ui.settleUntil([&] { return !rig.model.batchProgress().value("shown").toBool(); }));
}

TEST(NearDuplicatesScreen, EmptyStatesLoadWithoutWarnings) {
  ScreenRig rig;
  // Empty lists, not null pointers: they stand for a load that finished and found nothing. The
  // rig's counts of 1,200 of 5,000 remain, so this is the empty state of a scan still running.
  rig.model.state().nearGroups = std::make_shared<const std::vector<NearGroup>>();
  rig.model.state().bursts = std::make_shared<const std::vector<bursts::BurstGroup>>();
  auto* window = rig.load(820, 520);
  ASSERT_NE(window, nullptr);
  rig.ui.settle(10);
  EXPECT_NE(testing::findShownItem(window, "nearEmpty"), nullptr);
  const QString problems = testing::screenshotsInBothPalettes(rig.ui, "near-empty-scanning");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace ombrel::duplicates::screen_test

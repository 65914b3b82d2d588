// How the Google Photos page and an export's review look, in both palettes, without a QML warning.
#include <gtest/gtest.h>

#include <QQmlContext>

#include "core/ui/tests/ui_harness.h"
#include "features/takeout/screens/takeout_page_model.h"
#include "testing/src/spin_until.h"

namespace ombrel::takeout::screen_test {

// Like a real folder, it can have a title that differs from its name. The items are photos first,
// then videos, at 2,400,000 bytes each, so 412 photos and 18 videos come to 1,032,000,000 bytes.
TakeoutFolder shotFolder(std::string name, std::string title, TakeoutFolderKind kind, int photos,
                         int videos) {
  TakeoutFolder f;
  f.name = std::move(name);
  f.title = std::move(title);
  f.kind = kind;
  for (int i = 0; i < photos + videos; ++i)
    f.items.push_back(TakeoutItem{{0, std::to_string(i)}, std::to_string(i), 2'400'000, i >= photos, {}});
  return f;
}

// Without the trash the folders hold 826 photos and 24 videos. These 850 items make 2,040,000,000
// bytes for the bar.
TakeoutLibrary shotLibrary() {
  TakeoutLibrary library;
  library.folders.push_back(
      shotFolder("Photos from 2023", "Photos from 2023", TakeoutFolderKind::year, 412, 18));
  library.folders.push_back(
      shotFolder("Photos from 2022", "Photos from 2022", TakeoutFolderKind::year, 230, 4));
  library.folders.push_back(shotFolder("Lisbon", "Lisbon with Ana", TakeoutFolderKind::album, 64, 2));
  library.folders.push_back(shotFolder("Wedding", "Wedding", TakeoutFolderKind::album, 120, 0));
  library.folders.push_back(shotFolder("Trash", "Trash", TakeoutFolderKind::trash, 7, 0));
  library.editedSkipped = 3;
  return library;
}

// Feeds a real page model and real reviews from fixed data. The callbacks point back to the rig,
// so it has to outlive the model, and changes to `found` or `library` count from the next call.
struct ShotRig {
  std::vector<FoundTakeout> found = {
      {{"/d/takeout-20240101T101010Z-001.zip", "/d/takeout-20240101T101010Z-002.zip"}, 53'000'000'000, 20},
      {{"/d/takeout-20231001T000000Z-001.zip"}, 1'200'000'000, 10}};
  std::function<TakeoutLibrary()> library = shotLibrary;

  TakeoutPageParts parts() {
    TakeoutPageParts p;
    p.find = [this] { return found; };
    p.makeReview = [this](std::vector<std::string> paths, std::function<void()> close) {
      TakeoutReviewParts r;
      r.read = [this](const std::vector<std::string>&, const std::function<void(int, int)>&) {
        return library();
      };
      // Hands the page's own close callback to the review, so that leaving the review goes back
      // through the page.
      r.close = std::move(close);
      return std::make_unique<TakeoutReviewModel>(std::move(paths), std::move(r));
    };
    p.nowMs = [] { return int64_t(100); };
    // Fixed labels keep the pictures the same on any day: the export stamped 20 reads as today,
    // the other as 3 October.
    p.timeLabel = [](int64_t ms, int64_t) {
      return ms == 20 ? std::string("today, 09:05") : std::string("3 October");
    };
    return p;
  }
};

// Returns an empty string when all went well and a description otherwise, so a failed load and a
// screenshot problem reach the caller the same way.
QString shotsOf(TakeoutPageModel& model, const QString& name, const std::function<void()>& before = {}) {
  testing::UiHarness ui;
  // Has to be set before the load, because the QML below looks up `takeoutModel` as soon as its
  // Loader completes.
  ui.engine().rootContext()->setContextProperty(QStringLiteral("takeoutModel"), &model);
  if (!ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Takeout/qml/TakeoutScreen.qml", {"model": takeoutModel})
    })"),
               560, 820))
    return QStringLiteral("the page did not load");
  // `before` may open an export by its row, so the rows have to be listed first.
  if (!ombrel::testing::spinUntil([&] { return !model.loading(); })) return QStringLiteral("no rows");
  if (before) before();
  // Lets the changes made by `before` reach the window before the pictures are taken.
  ui.settle();
  return testing::screenshotsInBothPalettes(ui, name);
}

TEST(TakeoutPageView, Screenshots) {
  ShotRig rig;
  TakeoutPageModel model(rig.parts());
  const QString problems = shotsOf(model, "takeout");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(TakeoutPageView, NoExportYet) {
  ShotRig rig;
  // Cleared before the model exists, so its first listing is already empty.
  rig.found.clear();
  TakeoutPageModel model(rig.parts());
  const QString problems = shotsOf(model, "takeout-empty");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(TakeoutReviewView, FoldersByKindWithTheBar) {
  ShotRig rig;
  TakeoutPageModel model(rig.parts());
  const QString problems = shotsOf(model, "takeout-review", [&] {
    model.open(0);
    // A failed assertion here leaves only this lambda. The pictures are still taken, but the test
    // is marked as failed.
    ASSERT_TRUE(ombrel::testing::spinUntil([&] {
      // The null check comes first, as there is no phase to ask for without an open review.
      return model.reviewModel() && model.reviewModel()->phaseValue() == TakeoutReviewModel::Phase::ready;
    }));
  });
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(TakeoutReviewView, AFailedReading) {
  ShotRig rig;
  // Thrown by the review's reading, which brings the review to its failed phase with this text.
  rig.library = []() -> TakeoutLibrary { throw TakeoutProblem(std::string(kNotAZip)); };
  TakeoutPageModel model(rig.parts());
  const QString problems = shotsOf(model, "takeout-review-failed", [&] {
    model.open(1);
    ASSERT_TRUE(ombrel::testing::spinUntil([&] {
      return model.reviewModel() && model.reviewModel()->phaseValue() == TakeoutReviewModel::Phase::failed;
    }));
  });
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace ombrel::takeout::screen_test

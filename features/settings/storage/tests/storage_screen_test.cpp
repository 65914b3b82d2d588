// The storage page offscreen: it loads without a warning in both layouts and states, and its model's
// taps go where the page sends them.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "features/settings/storage/storage_details_model.h"
#include "features/settings/storage/storage_screen.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::settings::storage::screen_test {

using sync::db::UsageSlice;

// One full page of figures that agree with each other. The years include the trash: 300 + 500 +
// 405 photos equal the 1200 kept and 5 trashed. 2020 and 2022 are left out, so the chart has gaps
// to fill, and 2021 is the largest year, which the tests below rely on.
StorageView sampleView() {
  StorageStats stats;
  stats.images = {1200, 6'400'000'000, 90'000'000};
  stats.videos = {80, 9'100'000'000, 20'000'000};
  stats.files = {12, 300'000'000, 0};
  stats.trashedImages = {5, 40'000'000, 1'000'000};
  stats.years = {{2019, {300, 1'500'000'000, 0}, {10, 2'000'000'000, 0}},
                 {2021, {500, 2'900'000'000, 0}, {40, 4'000'000'000, 0}},
                 {2023, {405, 2'040'000'000, 0}, {30, 3'100'000'000, 0}}};
  stats.undated = {3, 12'000'000, 0};
  // The last figure is the length in milliseconds: 754'000 is 12 minutes and 34 seconds, the
  // length that describeFile spells out for videos.
  sync::db::LargeFile clip{
      "v1", std::string("video"), 2'100'000'000, std::string("Holiday at the lake, long take.mp4"),
      1,    std::nullopt,         754'000};
  // The opposite case: no name, no capture time and no length, so the list has to draw a row
  // without them.
  sync::db::LargeFile photo{"p1",         std::string("raw"), 95'000'000,  std::nullopt,
                            std::nullopt, std::nullopt,       std::nullopt};
  stats.largest = {clip, photo};
  // The capture times 1 and 2 are mere markers, which formatEdge turns into two fixed dates. The
  // pictures then don't depend on a time zone or locale.
  stats.oldest = sync::db::CaptureEdge{1, std::nullopt};
  stats.newest = sync::db::CaptureEdge{2, std::nullopt};
  StorageBreakdown breakdown;
  // The ids come back in the routes that a tap on a source pushes. The second source has no name.
  breakdown.sources = {{"s1", "Camera roll", {900, 9'000'000'000, 0}, 5'000'000'000},
                       {"s2", std::nullopt, {300, 4'000'000'000, 0}, 1'000'000'000}};
  breakdown.files = {12, 300'000'000, 0};
  breakdown.albumsOnly = {68, 2'200'000'000, 0};
  // No key for the Photos library is given, so no source is relabelled. The last two figures are
  // the number of shared links and their bytes.
  return StorageView(stats, sourceRanks(breakdown, std::nullopt), 2, 120'000'000);
}

// Holds a model whose actions write to the lists below, so a test can check where a tap went
// without any navigation behind it.
class StorageScreenView : public ::testing::Test {
 protected:
  // The screen is registered before any page is loaded, and the actions are filled in before the
  // model is made from them.
  StorageScreenView() {
    registerStorageScreen();
    actions_.push = [this](const std::string& route) { pushed_.push_back(route); };
    actions_.clearCache = [this] { ++clears_; };
    actions_.openYear = [this](int64_t year) { years_.push_back(year); };
    actions_.formatEdge = [](const sync::db::CaptureEdge& edge) {
      return edge.captureMs == 1 ? std::string("3 Jun 2019") : std::string("12 Aug 2023");
    };
    actions_.describeFile = [](const sync::db::LargeFile& file) {
      return file.isVideo() ? std::string("Video 12:34, 3 Jun 2019") : std::string("Photo");
    };
    model_ = std::make_unique<StorageDetailsModel>(actions_);
  }
  QQuickWindow* load(int width, int height) {
    // Set before loading, because the loader reads storageModel as soon as it completes. The
    // engine gets a bare pointer; the model stays owned by this fixture.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("storageModel"), model_.get());
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("StorageDetailsScreen"), {model: storageModel})
  })"),
                    width, height);
  }
  // Everything the page can show, in one go. Tests of the error and empty states call it late or
  // not at all.
  void fill() {
    model_->setView(sampleView());
    model_->setNearGroups(4);
    model_->setHomeRows(s3HomeRows("family-photos", "https://s3.eu-central-1.example.com", "eu-central-1"));
    model_->setCacheUsage(310'000'000, 1'200'000'000);
    model_->setFreeable(FreeableFolders{2'400'000'000, {"f1"}});
  }
  StorageDetailsActions actions_;
  std::vector<std::string> pushed_;
  std::vector<int64_t> years_;
  int clears_ = 0;
  // Declared before the harness, so it is destroyed after it: the engine holds a pointer to the
  // model and must go first.
  std::unique_ptr<StorageDetailsModel> model_;
  testing::UiHarness ui_;
};

TEST_F(StorageScreenView, OneColumnBelow860AndTwoFrom860) {
  // Both widths share this one filled model, and only the window around it changes.
  fill();
  // The page's side padding of 16 on each side: 892 leaves 860 for the content.
  for (auto [width, name] : {std::pair{891, "storage_narrow"}, std::pair{892, "storage_wide"}}) {
    // A harness of its own for each width, in place of the fixture's, so that the second layout
    // starts from a fresh window.
    testing::UiHarness ui;
    ui.engine().rootContext()->setContextProperty(QStringLiteral("storageModel"), model_.get());
    QQuickWindow* window = ui.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("StorageDetailsScreen"), {model: storageModel})
  })"),
                                   width, 1500);
    ASSERT_TRUE(window);
    ui.settle();
    // The helper answers with text, and an empty one means nothing to report. The name keeps the
    // pictures of the two layouts apart.
    EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QString::fromLatin1(name)), "");
  }
}

TEST_F(StorageScreenView, ClearingTheCacheAsksFirstWithTheSizes) {
  fill();
  QQuickWindow* window = load(1000, 2400);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_EQ(model_->clearCacheText(),
            "Thumbnails 310 MB, originals 1.2 GB. Thumbnails come back as you scroll, originals when you "
            "open them.");
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("storageClearCache")));
  // The question appears some time after the click, so the button is waited for instead of looked
  // up at once.
  ASSERT_TRUE(
      ui_.settleUntil([&] { return testing::findShownItem(window, QStringLiteral("cancelButton")); }));
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("cancelButton")));
  // Cancelling must leave the cache alone; the same button is then pressed again to take the other
  // answer.
  EXPECT_EQ(clears_, 0);
  // Wait until the question is gone, or the next click could meet it while it is still closing.
  ASSERT_TRUE(
      ui_.settleUntil([&] { return !testing::findShownItem(window, QStringLiteral("cancelButton")); }));
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("storageClearCache")));
  ASSERT_TRUE(
      ui_.settleUntil([&] { return testing::findShownItem(window, QStringLiteral("confirmButton")); }));
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("confirmButton")));
  EXPECT_EQ(clears_, 1);
  // Not yet measured: the question leaves the sizes out.
  model_->setCacheUsage(std::nullopt, std::nullopt);
  EXPECT_EQ(model_->clearCacheText(), "Thumbnails come back as you scroll, originals when you open them.");
}

TEST_F(StorageScreenView, EmptyErrorAndASelectedYear) {
  // Loaded while the model is still bare. The page then goes through its states in one window,
  // which also shows that each state gives way to the next.
  QQuickWindow* window = load(720, 900);
  ASSERT_TRUE(window);
  model_->setError("The index could not be read.");
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("storageTryAgain")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("storage_error")), "");

  // A view without any files counts as loaded: it replaces the error with the empty page.
  model_->setView(StorageView());
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("storageEmpty")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("storage_empty")), "");

  fill();
  // 2020 is not in the sample; it is one of the gaps between 2019 and 2023, and it stays selected
  // although it has nothing to show.
  model_->selectYear(2020);
  ui_.settle();
  EXPECT_EQ(model_->readout().value("text").toString(), QStringLiteral("Nothing from this year"));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("storage_selected_year")), "");
  // Tapping the shown year without files does nothing; another year is selected first, then opened.
  model_->tapYear(2020);
  EXPECT_TRUE(years_.empty());
  // 2020 is still the shown year, so this tap moves the selection to 2021, and the next one finds
  // it shown and opens it.
  model_->tapYear(2021);
  EXPECT_TRUE(years_.empty());
  model_->tapYear(2021);
  EXPECT_EQ(years_, std::vector<int64_t>{2021});
}

TEST_F(StorageScreenView, AYearOpensFromLocalMidnightToTheNextNewYear) {
  // The bounds are midnights in the local zone, so the zone is pinned; elsewhere the same year
  // would give other numbers.
  testing::ScopedTimeZone zone("Asia/Tokyo");
  fill();
  QVariantMap opened;
  QObject::connect(model_.get(), &StorageDetailsModel::yearOpened,
                   [&](const QVariantMap& page) { opened = page; });
  // One tap is enough: with 6.9 GB, 2021 is the largest year and so already the shown one.
  model_->tapYear(2021);
  EXPECT_EQ(opened.value("scope").toString(), QStringLiteral("dateRange"));
  // Midnight in Tokyo is 15:00 UTC the day before, so 2021 starts at 2020-12-31 15:00 UTC. The end
  // is the same moment one year later, the start of 2022.
  EXPECT_EQ(opened.value("startMs").toString(), QStringLiteral("1609426800000"));
  EXPECT_EQ(opened.value("endMs").toString(), QStringLiteral("1640962800000"));
  EXPECT_EQ(opened.value("title").toString(), QStringLiteral("2021"));
}

TEST_F(StorageScreenView, TapsGoWhereTheRowsSay) {
  fill();
  // The parts run Photos, Videos, Files, Thumbnails, trash. The sample has no other kinds, which
  // would add a part and move the trash to index 5.
  model_->tapPart(4);  // "In the trash"
  // The rows are ordered by size: 9 GB, 4 GB, then the 2.2 GB found only in albums.
  model_->tapRank(0);
  model_->tapRank(1);
  model_->tapRank(2);  // "Only in albums": no route
  EXPECT_EQ(pushed_, (std::vector<std::string>{"/trash", "/album/s1", "/album/s2"}));
  auto facts = model_->facts();
  // Stops the test before the fixed index below could reach past the end.
  ASSERT_GE(facts.size(), 2);
  EXPECT_EQ(facts[1].toMap().value("value").toString(),
            QStringLiteral("s3.eu-central-1.example.com, eu-central-1"));
  EXPECT_EQ(facts.last().toMap().value("label").toString(), QStringLiteral("2 shared links, on top"));
}

}  // namespace ombrel::settings::storage::screen_test

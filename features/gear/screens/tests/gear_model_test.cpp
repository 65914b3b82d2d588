// The Gear page: rows, folding of long lists, the no-camera line, and how the page looks.
#include <gtest/gtest.h>

#include <QQmlContext>

#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "features/gear/screens/gear_model.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::gear::screen_test {

// Every item carries the one id text "a,b", so an expected id list is a and b for whichever row is
// asked. A lo and hi of 0 stand for no known date, and such a row shows no date range.
GearItem item(std::string name, int64_t count, std::vector<std::string> related = {}, bool phone = false,
              int64_t lo = 0, int64_t hi = 0) {
  return GearItem{std::move(name),
                  count,
                  lo,
                  hi,
                  std::move(related),
                  phone,
                  {std::make_shared<const std::string>("a,b")}};
}

constexpr int64_t kJune3 = 1717372800000 + 12 * 3'600'000;  // 2024-06-03 12:00 UTC

// The first camera spans 40 days from 3 June, which ends on 13 July; the second starts and ends at
// the same moment, and the third has no dates. Between them the rows reach each form of subtitle.
// The model shows these numbers as given, so they need not add up the way a real count would.
GearStats sample() {
  GearStats stats;
  stats.files = 1300;
  stats.noCamera = 1200;
  stats.cameras = {item("Apple iPhone 12", 1210, {}, true, kJune3, kJune3 + 40 * 86'400'000LL),
                   item("Canon EOS R6", 64, {"RF 50mm", "RF 24-105mm", "RF 100mm"}, false, kJune3, kJune3),
                   item("FUJIFILM X-T4", 26, {"XF 23mm"})};
  stats.lenses = {item("RF 50mm", 40, {"Canon EOS R6"}, false, kJune3, kJune3),
                  item("XF 23mm", 26, {"A", "B"})};
  stats.focalLengths = {{4.2, 1210, {}}, {50, 40, {}}, {std::nullopt, 12, {}}};
  stats.apertures = {{1.8, 1200, {}}, {8, 90, {}}};
  return stats;
}

QVariantMap at(const QVariantList& rows, int i) {
  return rows.at(i).toMap();
}

TEST(GearModel, RowsSayWhatTheyCount) {
  // Date ranges are written as calendar days, which depend on the time zone; with the zone pinned,
  // noon on 3 June is the same day on every machine.
  testing::ScopedTimeZone zone("UTC");
  GearModel model;
  EXPECT_EQ(model.phase(), "counting");
  model.setStats(sample());
  EXPECT_EQ(model.phase(), "ready");
  EXPECT_EQ(at(model.cameras(), 0)["subtitle"].toString(), "3 Jun 2024 to 13 Jul 2024");
  EXPECT_EQ(at(model.cameras(), 0)["icon"].toString(), "smartphone");
  EXPECT_EQ(at(model.cameras(), 1)["subtitle"].toString(), "3 Jun 2024, 3 lenses") << "one day shows once";
  EXPECT_EQ(at(model.cameras(), 2)["subtitle"].toString(), "") << "one lens adds nothing";
  EXPECT_EQ(at(model.lenses(), 0)["subtitle"].toString(), "3 Jun 2024, on Canon EOS R6");
  EXPECT_EQ(at(model.lenses(), 1)["subtitle"].toString(), "on 2 cameras");
  EXPECT_EQ(model.noCameraLine(), "1,200 items name no camera.");
  EXPECT_EQ(at(model.focalLengths(), 0)["label"].toString(), "4.2 mm");
  EXPECT_EQ(at(model.focalLengths(), 1)["label"].toString(), "50 mm");
  EXPECT_EQ(at(model.focalLengths(), 2)["label"].toString(), "Other focal lengths");
  EXPECT_EQ(at(model.apertures(), 1)["label"].toString(), "f/8");
  // The bar's fraction is measured against the largest count in the section, here 1200 for f/1.8,
  // and not against the sum of 1290.
  EXPECT_DOUBLE_EQ(at(model.apertures(), 1)["fraction"].toDouble(), 90.0 / 1200);
  EXPECT_EQ(model.idsOf("cameras", 1), (QStringList{"a", "b"}));

  GearStats one;
  one.noCamera = 1;
  one.apertures = {{2.8, 1, {}}};
  model.setStats(one);
  EXPECT_EQ(model.noCameraLine(), "1 item names no camera.");
  model.setStats(GearStats{});
  EXPECT_EQ(model.phase(), "empty");
}

// Nine rows show in full and ten fold to eight, so a fold hides two rows or more and its button is
// worth a click. The label gives the full count of 10, not the number hidden.
TEST(GearModel, TenCamerasFoldToEight) {
  GearModel model;
  GearStats stats;
  for (int i = 0; i < 9; ++i)
    stats.cameras.push_back(item("Camera " + std::to_string(i), 10 - i));
  model.setStats(stats);
  EXPECT_EQ(model.cameras().size(), 9);
  EXPECT_EQ(model.camerasMore(), "");
  stats.cameras.push_back(item("Camera 9", 1));
  model.setStats(stats);
  EXPECT_EQ(model.cameras().size(), 8);
  EXPECT_EQ(model.camerasMore(), "Show all 10 cameras");
  model.toggleCameras();
  EXPECT_EQ(model.cameras().size(), 10);
  EXPECT_EQ(model.camerasMore(), "Show fewer");
}

// Runs the real path from an index on disk to the shown rows. The inserted file needs a non-empty
// created_hlc and a kind of image to be among the files the gear query counts.
TEST(GearModel, CountsTheIndexWhileShown) {
  testing::TempDir dir;
  auto db = std::make_shared<sync::db::LibraryDb>(
      (dir.path() / "index.sqlite").string(),
      sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 7))));
  db->call([](sync::db::DbContext& context) {
    context.execute(
        "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES ('a', 'h', "
        "'{\"cameraMake\":\"Canon\",\"cameraModel\":\"EOS R6\"}', 'image', 5)");
  });
  GearModel model;
  // The lambda keeps its own share of the database, and the null pace means the count is not held
  // back by other work.
  model.setSource([db] { return GearModel::Source{db, nullptr}; });
  model.watch();
  // The count finishes later than watch() returns, so the test spins until the phase moves on;
  // checking at once could still see "counting".
  ASSERT_TRUE(testing::spinUntil([&] { return model.phase() != "counting"; }));
  EXPECT_EQ(model.phase(), "ready");
  EXPECT_EQ(model.idsOf("cameras", 0), QStringList{"a"});
  model.unwatch();

  GearModel closed;
  // A source that throws is caught inside watch() and turned into the failed phase before the call
  // returns, which is why no spinning is needed here.
  closed.setSource([]() -> GearModel::Source { throw std::runtime_error("no library"); });
  closed.watch();
  EXPECT_EQ(closed.phase(), "failed");
}

// Loads the real page around the given model and takes its pictures. The harness is local, so the
// page is gone before the caller's model is. It must return void because ASSERT_NE leaves the
// function with a plain return.
void shoot(GearModel& model, const char* name, int height) {
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("gearModel"), &model);
  ASSERT_NE(ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Gear/qml/GearScreen.qml", {"model": gearModel})
    })"),
                    560, height),
            nullptr);
  const QString problems = testing::screenshotsInBothPalettes(ui, name);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(GearView, Screenshots) {
  testing::ScopedTimeZone zone("UTC");
  // A model that was never given stats or a source stays in its starting phase, which is all the
  // counting picture needs.
  GearModel counting;
  shoot(counting, "gear_counting", 420);
  GearModel ready;
  auto stats = sample();
  // Names may hold markup; it shows as text.
  stats.cameras[2].name = "<b>FUJIFILM</b> X-T4";
  ready.setStats(stats);
  shoot(ready, "gear_page", 1100);
  GearModel empty;
  empty.setStats(GearStats{});
  shoot(empty, "gear_empty", 420);
  GearModel failed;
  failed.setFailed();
  shoot(failed, "gear_failed", 420);
}

}  // namespace ombrel::gear::screen_test

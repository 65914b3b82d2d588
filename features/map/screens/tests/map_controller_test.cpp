// The map screen's controller on a stepped clock: zoom steps, flights, flings, keys, taps and thumbnails.
#include "features/map/screens/map_controller.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

namespace ombrel {
namespace {

// Drives a MapController without a window: a test sends it input, steps its ticker by hand and
// reads back the camera, the scene and the thumbnail model. Most tests build a ClusterIndex from
// photo spots, hand it over and centre the camera, so that a known marker sits at a known pixel.
// Callbacks given to the controller write into the fixture, where tests read what a tap opened. A
// view size is set before any gesture or tap, since positions are in view pixels.
double lonOfX(double x) {
  return x * 360 - 180;
}

// n photos at one spot, ids "<prefix>0", "<prefix>1", ...
void addSpot(MapPoints& points, const std::string& prefix, double lat, double lon, int n) {
  for (int i = 0; i < n; ++i)
    points.add(prefix + std::to_string(i), lat, lon);
}

// Takes the points by value so that a test can move its list in; the index then shares ownership
// of an immutable copy.
std::shared_ptr<const ClusterIndex> indexOf(MapPoints points) {
  return std::make_shared<const ClusterIndex>(
      ClusterIndex::build(std::make_shared<const MapPoints>(std::move(points))));
}

// What the last taps opened. A field keeps its value until another tap overwrites it or the test
// resets the struct, so a check that nothing opened needs a reset first.
struct Opened {
  std::vector<std::string> viewer;
  std::vector<std::string> grid;
  std::string title;
};

class MapControllerTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, not copies of its fields, so they are valid as long as the
  // controller dies before the fixture, as a local in a test does.
  std::unique_ptr<MapController> make(std::optional<MapFocus> focus = std::nullopt) {
    MapScreenDeps deps;
    deps.openViewer = [this](const std::vector<std::string>& ids) { opened_.viewer = ids; };
    deps.openGrid = [this](const std::vector<std::string>& ids, const std::string& title) {
      opened_.grid = ids;
      opened_.title = title;
    };
    // Read at the moment of the call, so a test may set place_ after the controller is made.
    deps.placeLabelAt = [this](double, double) { return place_; };
    return std::make_unique<MapController>(deps, focus);
  }
  // Runs the ticker to its end in 10 ms frames.
  static void runTicks(MapController& map, double seconds = 5) {
    // Time starts again at 0.01 on every call. The limit ends the loop if the ticker does not stop
    // by itself; the checks after it then see a map still moving.
    for (double t = 0.01; t <= seconds && map.ticking(); t += 0.01)
      map.tick(t);
  }

  Opened opened_;
  std::optional<std::string> place_;
};

TEST_F(MapControllerTest, ZoomStepsGoToWholeLevelsFromTheFlightsTarget) {
  auto map = make();
  map->resize(800, 600);
  struct Case {
    double from;
    int direction;
    double to;
  };
  // The last two cases start a hair above 4, which has to count as 4: a step down goes to 3, not
  // to the 4 that rounding down would give.
  for (auto c : std::vector<Case>{{3.4, 1, 4}, {3.4, -1, 3}, {4.0000005, 1, 5}, {4.0000005, -1, 3}}) {
    map->setCamera(MapCamera(0.5, 0.5, c.from));
    map->zoomStep(c.direction);
    EXPECT_EQ(map->flightTargetZoom(), c.to) << c.from;
    runTicks(*map);
    EXPECT_FALSE(map->flying());
    EXPECT_DOUBLE_EQ(map->camera().zoom(), c.to) << c.from;
  }
  map->setCamera(MapCamera(0.5, 0.5, 3.4));
  map->zoomStep(1);
  map->tick(0.05);
  // The second step comes while the camera is still between 3.4 and 4. Counted from the camera it
  // would aim at 4 again; counted from the flight's target it aims at 5.
  map->zoomStep(1);
  EXPECT_EQ(map->flightTargetZoom(), 5);
  runTicks(*map);
  EXPECT_DOUBLE_EQ(map->camera().zoom(), 5);

  // At either end of the zoom range a step keeps the target where it is: 16 at the top, the view's
  // own minimum at the bottom.
  map->setCamera(MapCamera(0.5, 0.5, 16));
  map->zoomStep(1);
  EXPECT_EQ(map->flightTargetZoom(), 16);
  runTicks(*map);
  map->setCamera(MapCamera(0.5, 0.5, minZoomFor({800, 600})));
  map->zoomStep(-1);
  EXPECT_EQ(map->flightTargetZoom(), minZoomFor({800, 600}));
}

TEST_F(MapControllerTest, AWheelNotchIsHalfALevelAroundThePointer) {
  auto map = make();
  map->resize(800, 600);
  map->setCamera(MapCamera(0.3, 0.4, 6));
  // The world point below the pointer before the wheel turns; projecting it again afterwards must
  // give the same pixel.
  auto under = map->camera().unproject({200, 150}, {800, 600});
  // A notch is 120, so -240 is two notches out, 6 to 5, and the later 120 is one notch in, 5 to
  // 5.5.
  map->wheel(200, 150, -240);
  EXPECT_DOUBLE_EQ(map->camera().zoom(), 5);
  auto still = map->camera().project(under.x, under.y, {800, 600});
  EXPECT_NEAR(still.x, 200, 1e-6);
  EXPECT_NEAR(still.y, 150, 1e-6);
  map->wheel(200, 150, 120);
  EXPECT_DOUBLE_EQ(map->camera().zoom(), 5.5);
}

TEST_F(MapControllerTest, FlingsAreCappedAndNeverFollowAPinch) {
  auto map = make();
  map->resize(800, 600);
  map->setCamera(MapCamera(0.5, 0.5, 5));
  map->scaleStart(400, 300);
  // Released at 5000, held to 4000. The map follows the finger to the right, so the camera's x
  // falls.
  map->scaleEnd(5000, 0);
  EXPECT_DOUBLE_EQ(map->velocity().x, 4000);
  EXPECT_TRUE(map->ticking());
  double before = map->camera().x();
  runTicks(*map);
  EXPECT_LT(map->camera().x(), before);
  EXPECT_EQ(map->velocity().x, 0);

  // A release at 60 is too slow to start a fling: the velocity is zero at once, with no tick in
  // between.
  map->scaleStart(400, 300);
  map->scaleEnd(60, 0);
  EXPECT_EQ(map->velocity().x, 0);

  map->scaleStart(400, 300);
  // A scale of 1.5 adds log2(1.5), about 0.585 of a level. Having scaled, the gesture ends without
  // a fling even at 3000.
  map->scaleUpdate(1.5, 400, 300);
  EXPECT_DOUBLE_EQ(map->camera().zoom(), 5 + std::log2(1.5));
  map->scaleEnd(3000, 0);
  EXPECT_EQ(map->velocity().x, 0);
}

TEST_F(MapControllerTest, ReducedMotionJumpsWithoutFlightFadeOrSplit) {
  auto map = make();
  map->setReducedMotion(true);
  // The set-up matches that of the fade test below except for reduced motion, so the missing fade
  // and split come from that setting.
  map->markBuilt();
  map->resize(800, 600);
  MapPoints points;
  addSpot(points, "a", 10, 10, 12);
  addSpot(points, "b", 10, 10.5, 12);
  map->setClusters(indexOf(std::move(points)));
  EXPECT_FALSE(map->ticking());
  EXPECT_EQ(map->mapScene().opacity, 1);
  map->setCamera(MapCamera(map->camera().x(), map->camera().y(), 3.4));
  map->zoomStep(1);
  EXPECT_FALSE(map->flying());
  EXPECT_EQ(map->camera().zoom(), 4);
  // Zoom 9 parts the two spots, the same change that starts a split in the next test.
  map->setCamera(MapCamera(map->camera().x(), map->camera().y(), 9));
  EXPECT_EQ(map->split(), 0);
  map->resetView();
  EXPECT_FALSE(map->flying());
}

TEST_F(MapControllerTest, FirstClustersFadeInAndAZoomInSplitsFromTheParents) {
  auto map = make();
  map->markBuilt();
  map->resize(800, 600);
  MapPoints points;
  addSpot(points, "a", 10, 10, 12);
  addSpot(points, "b", 10, 10.5, 12);
  map->setClusters(indexOf(std::move(points)));
  EXPECT_TRUE(map->ticking());
  EXPECT_EQ(map->mapScene().opacity, 0);
  runTicks(*map);
  EXPECT_DOUBLE_EQ(map->mapScene().opacity, 1);

  // Midway between two spots of equal size, which is where their shared cluster lies. Half a
  // degree is about 6 pixels at zoom 4, so one marker shows, and about 182 at zoom 9, so two do.
  const double x = (10.25 + 180) / 360, y = mercatorY(10);
  map->setCamera(MapCamera(x, y, 4));
  ASSERT_EQ(map->mapScene().markers.size(), 1u);
  map->setCamera(MapCamera(x, y, 9));
  ASSERT_EQ(map->mapScene().markers.size(), 2u);
  EXPECT_EQ(map->split(), 1);
  // Both start at their parent's position and travel out.
  for (const auto& marker : map->mapScene().markers) {
    auto at = map->mapScene().markerPosition(marker);
    EXPECT_NEAR(at.x, 400, 1);
  }
  runTicks(*map);
  EXPECT_EQ(map->split(), 0);
  EXPECT_DOUBLE_EQ(map->mapScene().spread, 1);
}

TEST_F(MapControllerTest, TapsOpenSmallClustersAndFlyIntoSplittingOnes) {
  auto map = make();
  map->resize(800, 600);
  MapPoints points;
  addSpot(points, "eight", 40, -100, 8);
  addSpot(points, "twenty", -20, 40, 20);
  addSpot(points, "single", 60, 100, 1);
  // Five and four photos 70 pixels apart at zoom 11: one cluster of nine at zoom 10.
  const double apart = 70 / (256 * std::exp2(11));
  addSpot(points, "nineA", 0.5, lonOfX(0.7), 5);
  addSpot(points, "nineB", 0.5, lonOfX(0.7 + apart), 4);
  auto index = indexOf(std::move(points));
  map->setClusters(index);
  // Puts a place in the middle of the 800 by 600 view, so a tap at 400, 300 lands on its marker.
  auto centreOn = [&](double lat, double lon, double zoom) {
    map->setCamera(MapCamera((lon + 180) / 360, mercatorY(lat), zoom));
  };

  centreOn(40, -100, 14);
  map->tapUp(400, 300);
  EXPECT_EQ(opened_.grid.size(), 8u);
  EXPECT_EQ(opened_.title, "Photos here");

  place_ = "Mombasa, KE";
  // Photos at one spot stay together at any zoom, so there is nothing to fly into and the grid
  // opens, titled with the place's label.
  centreOn(-20, 40, 16);
  map->tapUp(400, 300);
  EXPECT_EQ(opened_.grid.size(), 20u);
  EXPECT_EQ(opened_.grid.front(), "twenty0");
  EXPECT_EQ(opened_.title, "Mombasa, KE");

  centreOn(60, 100, 12);
  map->tapUp(400, 300);
  EXPECT_EQ(opened_.viewer, std::vector<std::string>{"single0"});

  // Clears what the earlier taps left, or the check for an empty grid below would see the twenty
  // photos.
  opened_ = {};
  // The cluster's centre weighted by its photos: five at 0.7 and four at 0.7 + apart give 0.7 +
  // apart * 4 / 9.
  map->setCamera(MapCamera(0.7 + apart * 5 / 9 * 0 + apart * 4 / 9, mercatorY(0.5), 10));
  ASSERT_TRUE(map->markerAt(400, 300));
  EXPECT_EQ(map->markerAt(400, 300)->count, 9);
  map->tapUp(400, 300);
  EXPECT_TRUE(opened_.grid.empty());
  EXPECT_TRUE(map->flying());
  // The flight aims at zoom 11, where the groups of five and four stand apart.
  EXPECT_EQ(map->flightTargetZoom(), 11);

  // A tap that hits nothing does nothing.
  opened_ = {};
  map->tapUp(5, 5);
  EXPECT_TRUE(opened_.grid.empty() && opened_.viewer.empty());
}

TEST_F(MapControllerTest, WithoutAGridOpenerTheScreenIsAskedToPushTheGrid) {
  // No callbacks at all: the tap has to emit the signal, and the title falls back to the text used
  // without a place label.
  auto map = std::make_unique<MapController>(MapScreenDeps{}, std::nullopt);
  map->resize(800, 600);
  MapPoints points;
  addSpot(points, "here", 40, -100, 3);
  map->setClusters(indexOf(std::move(points)));
  map->setCamera(MapCamera((-100.0 + 180) / 360, mercatorY(40), 14));
  QStringList ids;
  QString title;
  QObject::connect(map.get(), &MapController::openGridRequested, [&](const QStringList& i, const QString& t) {
    ids = i;
    title = t;
  });
  map->tapUp(400, 300);
  // The check is on which ids arrive, not on their order.
  ids.sort();
  EXPECT_EQ(ids, (QStringList{"here0", "here1", "here2"}));
  EXPECT_EQ(title, "Photos here");
}

TEST_F(MapControllerTest, TheLargestClustersInViewBecomeThumbnails) {
  auto map = make();
  map->resize(1200, 800);
  MapPoints points;
  for (int i = 0; i < 30; ++i) {
    // Five rows of six places, holding 500 photos down to 471. The dash keeps ids apart: without
    // it, photo 10 of place 1 and photo 0 of place 11 would both be "big110".
    addSpot(points, "big" + std::to_string(i) + "-", -50 + (i / 6) * 25, -150 + (i % 6) * 60, 500 - i);
  }
  addSpot(points, "nine", 70, 0, 9);
  map->setClusters(indexOf(std::move(points)));
  map->setCamera(MapCamera(0.5, 0.5, 2));
  const auto& thumbs = map->mapScene().thumbMarkers;
  ASSERT_EQ(thumbs.size(), 24u);
  // Of 30 large clusters 24 get a slot, ordered from smallest to largest: 500 - 23 = 477 comes
  // first and 500 last.
  EXPECT_EQ(thumbs.front().count, 477);
  EXPECT_EQ(thumbs.back().count, 500);
  EXPECT_EQ(map->thumbs().size(), 24);
  EXPECT_EQ(map->thumbs().back().toMap().value("fileId").toString(), "big0-0");
  for (const auto& marker : map->mapScene().markers) {
    if (marker.count <= 476) EXPECT_FALSE(marker.hasThumb) << marker.count;
  }
}

TEST_F(MapControllerTest, AThumbnailStaysWhileItsFileKeepsASlot) {
  auto map = make();
  // At zoom 2 the world is 1024 pixels wide, more than this view, so a pan can bring in clusters
  // that were outside.
  map->resize(700, 500);
  MapPoints points;
  for (int i = 0; i < 30; ++i) {
    addSpot(points, "big" + std::to_string(i) + "-", -50 + (i / 6) * 25, -150 + (i % 6) * 60, 500 - i);
  }
  map->setClusters(indexOf(std::move(points)));
  map->setCamera(MapCamera(0.5, 0.5, 2));
  auto* model = qobject_cast<QAbstractItemModel*>(map->thumbModel());
  ASSERT_NE(model, nullptr);
  auto shown = [&] {
    std::set<std::string> ids;
    for (int r = 0; r < model->rowCount(); ++r)
      ids.insert(model->index(r, 0).data(MapThumbModel::FileIdRole).toString().toStdString());
    return ids;
  };
  const std::set<std::string> before = shown();
  // Equal sizes mean that no file id takes two rows, since a set would merge them.
  ASSERT_EQ(before.size(), static_cast<size_t>(map->thumbs().size()));
  // Counted from here on, so the rows of the first fill are left out. The signals give an
  // inclusive range, hence the + 1.
  int inserted = 0, removed = 0;
  QObject::connect(model, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
  QObject::connect(model, &QAbstractItemModel::rowsRemoved,
                   [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
  map->setCamera(map->camera().panBy({-200, 0}, map->mapScene().size));
  const std::set<std::string> after = shown();
  std::vector<std::string> came, went, stayed;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(came));
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(went));
  std::set_intersection(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(stayed));
  // Without files that came and files that stayed, the row counts below would prove nothing.
  ASSERT_FALSE(came.empty());
  ASSERT_FALSE(stayed.empty());
  // Rows come and go only for the files that did; the others keep their rows (and their thumbnails).
  EXPECT_EQ(inserted, static_cast<int>(came.size()));
  EXPECT_EQ(removed, static_cast<int>(went.size()));
  // Every row shows the slot it names.
  const QVariantList slots = map->thumbs();
  ASSERT_EQ(model->rowCount(), slots.size());
  for (int r = 0; r < model->rowCount(); ++r) {
    // A row's number need not be its slot's number, so the slot is read from the row and then
    // looked up in the list.
    const int slot = model->index(r, 0).data(MapThumbModel::SlotRole).toInt();
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, slots.size());
    EXPECT_EQ(model->index(r, 0).data(MapThumbModel::FileIdRole), slots[slot].toMap().value("fileId"));
    EXPECT_EQ(model->index(r, 0).data(MapThumbModel::CountRole), slots[slot].toMap().value("count"));
  }
}

TEST_F(MapControllerTest, AClusterSeenTwiceAcrossTheAntimeridianGetsOneThumbnail) {
  auto map = make();
  map->resize(1600, 600);
  MapPoints points;
  addSpot(points, "edge", 0.5, -179.5, 30);
  map->setClusters(indexOf(std::move(points)));
  map->setCamera(MapCamera(0.5, 0.5, 0).clamped({1600, 600}));
  // The index holds one spot of 30 photos, so every marker with that count is a copy of the same
  // cluster, drawn in another repeat of the world.
  int copies = 0;
  for (const auto& marker : map->mapScene().markers)
    copies += marker.count == 30;
  EXPECT_GE(copies, 2);
  EXPECT_EQ(map->mapScene().thumbMarkers.size(), 1u);
}

TEST_F(MapControllerTest, AFocusOpensAtZoomElevenWithItsPinEvenWithoutPhotos) {
  auto map = make(MapFocus{48.85, 2.35});
  // Clusters come before the view has a size, and with no photos in them; the focus must still
  // decide the camera.
  map->setClusters(indexOf(MapPoints()));
  map->resize(800, 600);
  EXPECT_EQ(map->load(), "empty");
  EXPECT_TRUE(map->hasFocus());
  EXPECT_DOUBLE_EQ(map->camera().zoom(), 11);
  EXPECT_NEAR(map->camera().x(), (2.35 + 180) / 360, 1e-12);
  ASSERT_TRUE(map->mapScene().focusY);
  EXPECT_DOUBLE_EQ(*map->mapScene().focusY, mercatorY(48.85));
}

TEST_F(MapControllerTest, ArrowKeysPanUntilReleasedAndModifiersDoNothing) {
  auto map = make();
  map->resize(800, 600);
  map->setCamera(MapCamera(0.5, 0.5, 4));
  EXPECT_TRUE(map->key(Qt::Key_Right, "", Qt::NoModifier, true, false));
  map->tick(0.1);
  // Ticks carry the time since the ticker started, not a step: 0.6 s at 700 pixels a second is 420
  // pixels of a 4096-pixel world, so x goes from 0.5 to about 0.6025.
  map->tick(0.6);
  EXPECT_NEAR(map->camera().x(), 0.5 + 0.6 * 700 / (256 * 16), 1e-9);
  map->key(Qt::Key_Right, "", Qt::NoModifier, false, false);
  // The release takes effect on the ticker at the next tick, which ends it.
  map->tick(0.7);
  EXPECT_FALSE(map->ticking());
  double x = map->camera().x();
  EXPECT_FALSE(map->key(Qt::Key_Left, "", Qt::ShiftModifier, true, false));
  EXPECT_FALSE(map->ticking());
  EXPECT_EQ(map->camera().x(), x);
  EXPECT_TRUE(map->key(Qt::Key_Plus, "+", Qt::NoModifier, true, false));
  EXPECT_EQ(map->flightTargetZoom(), 5);
  // With the last argument true the key is still taken, but the flight keeps its target of 5.
  EXPECT_TRUE(map->key(Qt::Key_0, "0", Qt::NoModifier, true, true));
  EXPECT_EQ(map->flightTargetZoom(), 5);
  EXPECT_FALSE(map->key(Qt::Key_A, "a", Qt::NoModifier, true, false));
  // "+" typed with Shift, as most layouts make it, zooms too; Ctrl+"+" is the app's, not the map's.
  EXPECT_TRUE(map->key(Qt::Key_Plus, "+", Qt::ShiftModifier, true, false));
  // No tick has run since the first plus, so the camera is still at 4; the step counts from the
  // target, 5 to 6.
  EXPECT_EQ(map->flightTargetZoom(), 6);
  EXPECT_FALSE(map->key(Qt::Key_Plus, "+", Qt::ControlModifier, true, false));
  EXPECT_EQ(map->flightTargetZoom(), 6);
}

TEST_F(MapControllerTest, LoadAndCountTexts) {
  auto map = make();
  EXPECT_EQ(map->load(), "loading");
  // A failure is not final: clusters that arrive later turn the state to ready.
  map->setClustersFailed(true);
  EXPECT_EQ(map->load(), "failed");
  MapPoints one;
  one.add("x", 1, 1);
  map->setClusters(indexOf(std::move(one)));
  EXPECT_EQ(map->load(), "ready");
  EXPECT_EQ(map->countText(), "1 item");
  MapPoints many;
  addSpot(many, "m", 3, 3, 1234);
  map->setClusters(indexOf(std::move(many)));
  EXPECT_EQ(map->countText(), "1,234 items");
  EXPECT_EQ(map->accessibleName(), "Map of 1,234 items with a location");
}

}  // namespace
}  // namespace ombrel

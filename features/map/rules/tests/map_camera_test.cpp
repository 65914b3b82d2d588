/*
 * Checks the map's projection, camera limits, fitting and pointer arithmetic against values worked
 * out by hand, then the rule for repainting a painter. Exact comparisons are used where clamping
 * or plain arithmetic yields the same double, and tolerances where logarithms and their inverses
 * round.
 */
#include "features/map/rules/map_camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ombrel {
namespace {

TEST(MapProjection, MercatorEdgesAndInverse) {
  EXPECT_DOUBLE_EQ(mercatorY(0), 0.5);
  EXPECT_NEAR(mercatorY(kMaxMercatorLatitude), 0, 1e-12);
  EXPECT_EQ(mercatorY(90), mercatorY(kMaxMercatorLatitude));
  EXPECT_NEAR(mercatorY(-89), 1, 1e-12);
  for (double lat : {-80.0, -33.3, 0.0, 12.5, 52.52, 85.0})
    EXPECT_NEAR(latitudeAtY(mercatorY(lat)), lat, 1e-9);
  // A y outside the square is clamped to its north edge before the inverse is taken.
  EXPECT_NEAR(latitudeAtY(-1), kMaxMercatorLatitude, 1e-9);
}

TEST(MapCamera, MinimumZoomAndClamping) {
  EXPECT_NEAR(minZoomFor({600, 400}), std::log2(400.0 / 256), 1e-12);
  EXPECT_EQ(minZoomFor({0, 400}), 0);
  EXPECT_EQ(minZoomFor({100, 100}), 0);
  EXPECT_EQ(minZoomFor({1e9, 1e9}), 16);
  MapSize view{600, 400};
  // Zoom 0 is raised to the minimum, where the world is just as tall as the 400 pixel view, so
  // each y is moved to the centre.
  for (double y : {0.0, 0.2, 0.5, 0.9})
    EXPECT_DOUBLE_EQ(MapCamera(0.3, y, 0).clamped(view).y(), 0.5);
  auto deep = MapCamera(-0.25, 0.0, 20).clamped(view);
  EXPECT_DOUBLE_EQ(deep.x(), 0.75);
  EXPECT_EQ(deep.zoom(), 16);
  // Half the view's height, 200 pixels, over the world's width at zoom 16: the closest the centre
  // may come to the north edge.
  EXPECT_DOUBLE_EQ(deep.y(), 200.0 / (256 * 65536));
}

TEST(MapCamera, EqualityIsNumeric) {
  EXPECT_EQ(MapCamera(0.0, 0.5, 2), MapCamera(-0.0, 0.5, 2));
  EXPECT_NE(MapCamera(0.1, 0.5, 2), MapCamera(0.1, 0.5, 3));
  // NaN differs from itself, so a camera holding one is unequal even to itself.
  MapCamera lost(NAN, 0.5, 2);
  EXPECT_FALSE(lost == lost);
}

TEST(MapCamera, FittingPhotos) {
  MapSize view{600, 400};
  auto single = fitCamera(MapBounds{0.3, 0.4, 0, 0}, view);
  EXPECT_EQ(single.zoom(), 12);
  EXPECT_DOUBLE_EQ(single.x(), 0.3);
  // The margins leave 4 pixels here, yet a single point has no extent to fit and still gets zoom
  // 12.
  EXPECT_EQ(fitCamera(MapBounds{0.3, 0.4, 0, 0}, {100, 100}).zoom(), 12);
  // Just over the 0.6 limit, so the bounds are ignored and the whole world is shown.
  auto wide = fitCamera(MapBounds{0.5, 0.5, 0.61, 0.1}, view);
  EXPECT_EQ(wide, MapCamera(0.5, 0.5, minZoomFor(view)));
  EXPECT_EQ(fitCamera(std::nullopt, view), wide);
  // 504 is 600 less the margins of 96. The width allows about zoom 7.6 and the height 10.2, so the
  // width decides; in the tall box below the height does, with 400 - 96 = 304.
  auto box = fitCamera(MapBounds{0.5, 0.5, 0.01, 0.001}, view);
  EXPECT_DOUBLE_EQ(box.zoom(), std::log2(504 / (0.01 * 256)));
  auto tall = fitCamera(MapBounds{0.5, 0.5, 0.001, 0.01}, view);
  EXPECT_DOUBLE_EQ(tall.zoom(), std::log2(304 / (0.01 * 256)));
}

TEST(MapCamera, PanProjectAndZoomAroundAPoint) {
  MapSize view{800, 600};
  MapCamera camera(0.5, 0.5, 4);
  // At zoom 4 the world is 4096 pixels wide, so a drag of 1024 pixels to the right moves the
  // centre a quarter world west.
  auto moved = camera.panBy({256 * 16 * 0.25, 0}, view);
  EXPECT_DOUBLE_EQ(moved.x(), 0.25);
  auto spot = camera.project(0.51, 0.49, view);
  auto back = camera.unproject(spot, view);
  EXPECT_DOUBLE_EQ(back.x, 0.51);
  EXPECT_DOUBLE_EQ(back.y, 0.49);
  MapOffset pointer{100, 500};
  auto world = camera.unproject(pointer, view);
  // The point stays under the pointer because the new centre, y about 0.45, is inside the allowed
  // range; nearer an edge the clamp would shift it.
  auto zoomed = zoomAround(world.x, world.y, pointer, view, 3);
  EXPECT_EQ(zoomed.zoom(), 3);
  auto still = zoomed.project(world.x, world.y, view);
  EXPECT_NEAR(still.x, pointer.x, 1e-6);
  EXPECT_NEAR(still.y, pointer.y, 1e-6);
  EXPECT_EQ(zoomAround(0.5, 0.5, {400, 300}, view, 30).zoom(), 16);
}

TEST(MapCamera, NearestWorldCopy) {
  // Two places 0.2 degrees apart across the antimeridian, at almost opposite ends of the square.
  double east = (179.9 + 180) / 360, west = (-179.9 + 180) / 360;
  EXPECT_NEAR(nearestWorldCopy(east, west), east - 1, 1e-12);
  EXPECT_DOUBLE_EQ(nearestWorldCopy(0.25, 0.5), 0.25);
}

}  // namespace
}  // namespace ombrel

#include "features/map/rules/map_repaint.h"

namespace ombrel {
namespace {

TEST(MapRepaint, AnotherSceneOrAnotherPaletteRepaints) {
  // Both hold the same value, so what tells the scenes apart is their address.
  int sceneA = 0, sceneB = 0;
  MapColors colors{1, 2, 3, 4, 5, 6, 7, 8, 9};
  MapColors same = colors;
  MapColors other = colors;
  other.focus = 10;
  EXPECT_FALSE(mapPainterNeedsRepaint({&sceneA, colors}, {&sceneA, same}));
  EXPECT_TRUE(mapPainterNeedsRepaint({&sceneA, colors}, {&sceneB, same}));
  EXPECT_TRUE(mapPainterNeedsRepaint({&sceneA, colors}, {&sceneA, other}));
}

}  // namespace
}  // namespace ombrel

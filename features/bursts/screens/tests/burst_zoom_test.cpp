/*
 * Checks the zoom arithmetic of the burst panes with plain numbers and no window. A PaneFit says
 * how one picture sits in a pane; a BurstView holds the scale and centre and is handed that fit to
 * zoom or pan. A PaneGesture drives the view from pointer updates and answers with a frame step
 * when it ends. Centres are fractions of the picture, and scale 1 is the whole picture fitted into
 * the pane.
 */
#include "features/bursts/screens/burst_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ombrel::bursts::zoom_test {

// The picture point under `focal` in the pane.
PointD pictureAt(const PaneFit& fit, const BurstView& view, PointD focal) {
  // The result is a fraction of the picture: at the fit in an 800 x 600 pane filled by its
  // picture, focal (300, 250) gives (0.375, 0.417).
  const RectD r = fit.imageRect(view.centre(), view.scale());
  return {(focal.x - r.left) / r.width, (focal.y - r.top) / r.height};
}

void finish(BurstView& view) {
  // advance takes the progress from 0 to 1, not a time step, so 1 lands on the target at once.
  if (view.animating()) view.advance(1);
}

TEST(PaneFitTest, WidePictureInSquarePaneFitsItsWidthAndStaysCentred) {
  const PaneFit fit{{400, 400}, 2.0, 4000, 1};
  EXPECT_EQ(fit.fittedSize(), (SizeD{400, 200}));
  // At the fit there is nothing to pan to, so both coordinates return to the middle whatever was
  // asked.
  EXPECT_EQ(fit.clampCentre({0.1, 0.9}, 1), (PointD{0.5, 0.5}));
  EXPECT_EQ(fit.imageRect({0.5, 0.5}, 1), (RectD{0, 100, 400, 200}));
  const PaneFit tall{{400, 400}, 0.5, 1000, 1};
  EXPECT_EQ(tall.fittedSize(), (SizeD{200, 400}));
}

struct ActualPixelsCase {
  const char* name;
  double paneWidth;
  double pixelWidth;
  double ratioAtFit;
  double scaleAfterZ;
  double limit;
};

TEST(PaneFitTest, ActualPixelsAndZoomLimitFollowTheOriginalsWidth) {
  // The ratio is screen pixels per original pixel: 1500 x 2 / 6000 = 0.5, so scale 2 shows actual
  // pixels and the limit is four times that. In the second case 800 x 2 / 1000 = 1.6 is past
  // actual pixels already, so Z stays at the fit and the limit is 4.
  const ActualPixelsCase cases[] = {
      {"6000 px shown 1500 wide at 2x", 1500, 6000, 0.5, 2, 8},
      {"1000 px shown 800 wide at 2x", 800, 1000, 1.6, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PaneFit fit{{c.paneWidth, c.paneWidth}, 1.5, c.pixelWidth, 2};
    EXPECT_DOUBLE_EQ(fit.pixelRatio(1), c.ratioAtFit);
    EXPECT_DOUBLE_EQ(fit.maxScale(), c.limit);
    BurstView view;
    view.toggleActualPixels(fit, {c.paneWidth / 2, c.paneWidth / 3});
    finish(view);
    EXPECT_DOUBLE_EQ(view.scale(), c.scaleAfterZ);
    if (c.scaleAfterZ > 1) {
      EXPECT_DOUBLE_EQ(fit.pixelRatio(view.scale()), 1);
      // A second Z goes back to the fit.
      view.toggleActualPixels(fit, {c.paneWidth / 2, c.paneWidth / 3});
      finish(view);
      EXPECT_DOUBLE_EQ(view.scale(), 1);
    }
  }
}

TEST(BurstViewTest, WheelZoomsByItsFactorWithinTheLimits) {
  // A positive delta zooms out, and opposite deltas cancel: exp(-0.5) x exp(0.5) = 1.
  EXPECT_NEAR(wheelZoomFactor(120), std::exp(-0.5), 1e-12);
  EXPECT_NEAR(wheelZoomFactor(-120), std::exp(0.5), 1e-12);
  const PaneFit fit{{800, 600}, 4.0 / 3.0, 4000, 1};  // limit 20
  BurstView view;
  view.zoomBy(fit, {400, 300}, wheelZoomFactor(-120));
  EXPECT_NEAR(view.scale(), 1.6487, 1e-4);
  view.zoomBy(fit, {400, 300}, wheelZoomFactor(120));
  EXPECT_NEAR(view.scale(), 1, 1e-12);
  view.zoomBy(fit, {400, 300}, wheelZoomFactor(120));
  EXPECT_DOUBLE_EQ(view.scale(), 1) << "never below the fit";
  // Forty such notches would multiply the scale by exp(20), far past the limit of 20.
  for (int i = 0; i < 40; ++i)
    view.zoomBy(fit, {400, 300}, wheelZoomFactor(-120));
  EXPECT_DOUBLE_EQ(view.scale(), fit.maxScale());
}

TEST(BurstViewTest, ZoomKeepsThePicturePointUnderTheFocalPoint) {
  const PaneFit fit{{800, 600}, 4.0 / 3.0, 4000, 1};
  BurstView view;
  // Off the middle, so that a zoom about the pane's centre would fail, yet far enough from the
  // edges that clamping doesn't move the point.
  const PointD focal{300, 250};
  const PointD before = pictureAt(fit, view, focal);
  view.zoomTo(fit, focal, 3, false);
  const PointD after = pictureAt(fit, view, focal);
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  view.zoomBy(fit, {600, 100}, 1.5);
  EXPECT_DOUBLE_EQ(view.scale(), 4.5);
}

TEST(BurstViewTest, CentresClampSoNoEmptySpaceShowsAtAnEdge) {
  const PaneFit fit{{800, 600}, 4.0 / 3.0, 4000, 1};
  BurstView view;
  view.zoomTo(fit, {0, 0}, 2, false);  // the top-left corner
  // At scale 2 the pane shows half the picture, a quarter on each side of the centre, so centres
  // stay within 0.25 to 0.75.
  EXPECT_DOUBLE_EQ(view.centre().x, 0.25);
  EXPECT_DOUBLE_EQ(view.centre().y, 0.25);
  const RectD r = fit.imageRect(view.centre(), view.scale());
  EXPECT_DOUBLE_EQ(r.left, 0);
  EXPECT_DOUBLE_EQ(r.top, 0);
  // Dragging the picture left moves the centre right, hence 0.75 for x, while dragging it down
  // holds y at 0.25.
  view.panBy(fit, {-5000, 5000});
  EXPECT_DOUBLE_EQ(view.centre().x, 0.75);
  EXPECT_DOUBLE_EQ(view.centre().y, 0.25);
  // A picture narrower than the pane at this scale keeps x at the middle.
  const PaneFit tall{{800, 600}, 0.5, 1000, 1};
  // The fitted picture is 300 x 600, so 600 x 1200 at scale 2: narrower than the pane but taller,
  // and each axis is clamped on its own.
  EXPECT_DOUBLE_EQ(tall.clampCentre({0.1, 0.1}, 2).x, 0.5);
  EXPECT_DOUBLE_EQ(tall.clampCentre({0.1, 0.1}, 2).y, 0.25);
}

TEST(BurstViewTest, AnimationEasesOutAndReducedMotionJumps) {
  const PaneFit fit{{800, 600}, 4.0 / 3.0, 4000, 1};
  BurstView view;
  int told = 0;
  view.listen([&] { ++told; });
  view.zoomTo(fit, {400, 300}, 3, true);
  EXPECT_TRUE(view.animating());
  EXPECT_DOUBLE_EQ(view.scale(), 1);
  view.advance(0.5);
  // Halfway, the ease gives 1 - 0.5³ = 0.875, so the scale is 2.75 on its way from 1 to 3.
  EXPECT_DOUBLE_EQ(view.scale(), 1 + 2 * easeOutCubic(0.5));
  view.advance(1);
  EXPECT_FALSE(view.animating());
  EXPECT_DOUBLE_EQ(view.scale(), 3);
  EXPECT_EQ(told, 3);

  view.reducedMotion = true;
  view.backToFit();
  EXPECT_FALSE(view.animating());
  EXPECT_DOUBLE_EQ(view.scale(), 1);

  view.dispose();
  view.setView({0.2, 0.2}, 2);
  // The jump back to the fit was the fourth notice; setView after dispose adds none.
  EXPECT_EQ(told, 4) << "nothing is told after dispose";
}

TEST(PaneLayoutTest, OriginalIsNeededOnlyBeyondTheThumbnailsDetail) {
  PaneSource source;
  source.shotWidth = 6000;
  source.shotHeight = 4000;
  source.measured = SizeD{1600, 1066};
  const PaneLayout layout = layPane(source, {800, 600}, 2);
  EXPECT_DOUBLE_EQ(layout.thumbWidth, 1600);
  EXPECT_DOUBLE_EQ(layout.originalEdge, 6000);
  EXPECT_DOUBLE_EQ(layout.fit.pixelWidth, 6000);
  EXPECT_DOUBLE_EQ(layout.decodeScale, 1);
  // The thumbnail may be stretched by 2 percent before the original is wanted: 1,632 px is still
  // accepted, 1,633.6 px is not.
  EXPECT_FALSE(needsOriginal(layout, 1600 * 1.02));
  EXPECT_TRUE(needsOriginal(layout, 1600 * 1.021));

  // Before the thumbnail is measured: the shot's aspect and the assumed 1600 px edge.
  PaneSource unknown;
  unknown.shotWidth = 3000;
  unknown.shotHeight = 4000;
  const PaneLayout guess = layPane(unknown, {800, 600}, 1);
  EXPECT_DOUBLE_EQ(guess.aspect, 0.75);
  // The assumed 1,600 px is the long edge, here the height, so the width is 1,600 x 0.75.
  EXPECT_DOUBLE_EQ(guess.thumbWidth, 1200);

  // A toned 12,000 px original decodes within the display's edge; an odd quarter turn swaps the sides.
  PaneSource toned = source;
  toned.shotWidth = 12000;
  toned.shotHeight = 8000;
  toned.toned = true;
  toned.displayDecodeEdge = 3000;
  toned.quarterTurns = 1;
  toned.editOutput = [](SizeD q) { return q; };
  const PaneLayout t = layPane(toned, {800, 600}, 1);
  // 3,000 / 12,000 = 0.25.
  EXPECT_DOUBLE_EQ(t.decodeScale, 0.25);
  // The measured thumbnail sets the aspect, not the shot: 1066 / 1600 differs from 8000 / 12000 by
  // more than the tolerance.
  EXPECT_NEAR(t.aspect, 1066.0 / 1600.0, 1e-12);
}

}  // namespace ombrel::bursts::zoom_test

namespace ombrel::bursts::gesture_test {

struct DragCase {
  const char* name;
  PointerKind kind;
  double startScale;
  std::vector<double> scales;  // one update per entry, each moving by dx / n
  double dx;
  PointD velocity;
  int step;
};

TEST(PaneGestureTest, DragsStepFlicksStepWhenZoomedAndPinchesNever) {
  const PaneFit fit{{800, 600}, 4.0 / 3.0, 4000, 1};
  // A step of -1 is the previous frame and 1 the next. In the pinch, 80 px would be far enough to
  // step, but the change of scale rules it out. The zoomed flick moves right yet ends leftwards,
  // so its velocity picks the direction.
  const DragCase cases[] = {
      {"60 px to the right", PointerKind::mouse, 1, {1, 1, 1}, 60, {100, 0}, -1},
      {"50 px slowly", PointerKind::mouse, 1, {1, 1}, -50, {-100, 0}, 0},
      {"50 px at 600 px/s", PointerKind::touch, 1, {1, 1}, -50, {-600, 0}, 1},
      {"a pinch ending in a flick", PointerKind::touch, 1, {1.2, 1.0}, 80, {2000, 0}, 0},
      {"a zoomed mouse drag", PointerKind::mouse, 2, {1, 1}, 200, {1500, 0}, 0},
      {"a zoomed touch flick at 1200 px/s", PointerKind::touch, 2, {1, 1}, 100, {-1200, 100}, 1},
      {"a zoomed touch flick that is too steep", PointerKind::touch, 2, {1, 1}, 100, {-1200, 700}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BurstView view;
    view.zoomTo(fit, {400, 300}, c.startScale, false);
    const PointD start = view.centre();
    PaneGesture g;
    g.start(view, c.kind);
    const double each = c.dx / double(c.scales.size());
    for (double s : c.scales)
      g.update(view, fit, {400, 300}, {each, 0}, s);
    // At scale 2 the picture is 1,600 px wide, so 200 px to the right takes the centre from 0.5 to
    // 0.375.
    if (c.startScale > 1 && c.kind == PointerKind::mouse) EXPECT_LT(view.centre().x, start.x) << "it pans";
    EXPECT_EQ(g.end(view, c.velocity), c.step);
    if (c.startScale > 1 && c.step != 0) {
      // The updates panned the view before the flick was recognised; end puts back what start saw,
      // so the next frame opens on the same region.
      EXPECT_EQ(view.centre(), start) << "the region from the flick's start";
      EXPECT_DOUBLE_EQ(view.scale(), c.startScale);
    }
  }
}

}  // namespace ombrel::bursts::gesture_test

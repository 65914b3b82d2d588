/*
 * Checks the small rules behind reduced motion, compact density and the viewer's value types,
 * mostly by calling pure functions with literal inputs. The change signal is tested on the
 * process-wide ReducedMotion instance, so that test puts the earlier setting back before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/motion/reduced_motion.h"
#include "core/values/viewer_values.h"

namespace ombrel {
namespace {

TEST(ReducedMotion, TransitionsJumpToTheirEndStateUnlessAGestureDrivesThem) {
  EXPECT_EQ(fadePageOpacity(0.0, AnimationStatus::forward, true),
            1.0);  // pushed: opaque from the first frame
  EXPECT_EQ(fadePageOpacity(1.0, AnimationStatus::reverse, true), 0.0);  // popped: transparent at once
  // The last argument marks a gesture as driving the transition: the value must keep following the
  // finger at 0.37, even though reduced motion is on.
  EXPECT_EQ(snapIfReduced(0.37, AnimationStatus::reverse, true, true), 0.37);
  EXPECT_EQ(snappedValue(0.2, AnimationStatus::completed), 1.0);
  EXPECT_EQ(snappedValue(0.2, AnimationStatus::dismissed), 0.0);
  // Without reduced motion the page follows the ease-in-out curve.
  EXPECT_NEAR(fadePageOpacity(0.5, AnimationStatus::forward, false), 0.5, 1e-6);
  // The curve is slow at both ends, so it lies below the straight line at a quarter and above it
  // at three quarters.
  EXPECT_LT(fadePageOpacity(0.25, AnimationStatus::forward, false), 0.25);
  EXPECT_GT(fadePageOpacity(0.75, AnimationStatus::forward, false), 0.75);

  int heard = 0;
  auto& source = ReducedMotion::instance();
  bool before = source.reduced();
  auto connection = QObject::connect(&source, &ReducedMotion::reducedChanged, [&](bool) { ++heard; });
  source.setReduced(!before);
  source.setReduced(!before);
  source.setReduced(before);
  // The first call flips the setting, the second repeats it and stays silent, the third flips it
  // back: two signals for three calls.
  EXPECT_EQ(heard, 2);
  QObject::disconnect(connection);
}

TEST(CompactDensity, OnlyANegativeVerticalDensityIsCompact) {
  EXPECT_FALSE(isCompactDensity(0.0));
  EXPECT_TRUE(isCompactDensity(-0.5));
  EXPECT_FALSE(isCompactDensity(1.0));
  // NaN compares false with everything, so it counts as not compact.
  EXPECT_FALSE(isCompactDensity(std::numeric_limits<double>::quiet_NaN()));
}

TEST(ViewerValues, MotionsAndRangesCompareByTheirFields) {
  EXPECT_NE(PhotoMotion(LivePhotoClip{"a.mov"}), PhotoMotion(EmbeddedMotion{}));
  EXPECT_NE(PhotoMotion(LivePhotoClip{"a.mov"}), PhotoMotion(LivePhotoClip{"b.mov"}));
  EXPECT_EQ(PhotoMotion(EmbeddedMotion{}), PhotoMotion(EmbeddedMotion{}));
  PartOfFile oneByte{5, 5};
  EXPECT_EQ(oneByte.toString(), "PartOfFile(5, 5)");
  EXPECT_EQ(RangeAnswer(oneByte), RangeAnswer(PartOfFile{5, 5}));
  EXPECT_NE(RangeAnswer(WholeFile{}), RangeAnswer(NotSatisfiable{}));
}

}  // namespace
}  // namespace ombrel

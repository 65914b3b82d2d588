/*
 * Checks how two taps on a row are recognised as a request to reset it, from press and release
 * times in microseconds and positions in pixels. The release of the second tap is what reports the
 * double tap. The last case covers the undo step that such a reset leaves in the editing state.
 */
#include "features/edit/model/double_tap_reset.h"

#include <gtest/gtest.h>

#include "features/edit/model/editing_state.h"

namespace ombrel::edit {
namespace {

// The gap runs from the first release to the second press, and is multiplied by 1000 to turn
// milliseconds into microseconds.
bool tapTwice(int64_t gapMs, double dx) {
  DoubleTapReset taps;
  taps.down(1'000'000, 50, 10);
  EXPECT_FALSE(taps.up(1'050'000, 50, 10));
  taps.down(1'050'000 + gapMs * 1000, 50 + dx, 10);
  return taps.up(1'060'000 + gapMs * 1000, 50 + dx, 10);
}

TEST(DoubleTapReset, TimeAndDistance) {
  EXPECT_TRUE(tapTwice(250, 0));
  EXPECT_FALSE(tapTwice(350, 0));
  EXPECT_FALSE(tapTwice(100, 120)) << "too far: a new first tap";
  EXPECT_TRUE(tapTwice(100, 90));
}

TEST(DoubleTapReset, ADragInBetweenStartsOver) {
  DoubleTapReset taps;
  taps.down(0, 10, 10);
  EXPECT_FALSE(taps.up(50'000, 10, 10));
  taps.down(100'000, 10, 10);
  EXPECT_FALSE(taps.up(150'000, 60, 10)) << "a drag";
  taps.down(200'000, 60, 10);
  EXPECT_FALSE(taps.up(210'000, 60, 10)) << "only a first tap again";
  taps.down(300'000, 60, 10);
  EXPECT_TRUE(taps.up(310'000, 60, 10));
  taps.down(400'000, 60, 10);
  // After a cancel, the release that still arrives must report nothing.
  taps.cancel();
  EXPECT_FALSE(taps.up(410'000, 60, 10));
}

TEST(DoubleTapReset, AResetIsOneStepBeforeTheValue) {
  // The row's start callback records the step, then the reset sets the default.
  EditingState state(std::nullopt, 0, {400, 300});
  state.remember();
  state.setKnob(ToneKnob::contrast, 0.4);
  // Without this second snapshot, undo would go back to the first one, where contrast was still 0,
  // and the 0.4 would be lost.
  state.remember();
  state.setKnob(ToneKnob::contrast, 0);
  EXPECT_TRUE(state.undo());
  EXPECT_EQ(state.step().tone.contrast, 0.4);
}

}  // namespace
}  // namespace ombrel::edit

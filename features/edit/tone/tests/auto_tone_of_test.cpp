/*
 * Checks that autoToneOf, awaited to its end, gives the same proposal as a direct media::autoTone
 * call on the same pixels. The scenes are generated from a seed, so both sides measure identical
 * bytes on every run.
 */
#include "features/edit/tone/auto_tone_of.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core_media/src/auto_tone/auto_tone.h"

namespace ombrel::edit {
namespace {

// The top bits of the wrapping 32-bit state add at most 15 to red, 31 to green and 63 to blue, so
// red stays within 30 to 104, green 40 to 71 and blue 25 to 88: dark, and without overflow of a
// byte.
Picture autoToneOfScene(int width, int height, int seed) {
  Picture picture{height, Bytes(size_t(width) * size_t(height) * 4), width};
  uint32_t state = uint32_t(seed);
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    const int x = int(i / 4) % width;
    picture.rgba[i] = uint8_t(30 + x % 60 + (state >> 28));
    picture.rgba[i + 1] = uint8_t(40 + (state >> 27));
    picture.rgba[i + 2] = uint8_t(25 + (state >> 26));
    picture.rgba[i + 3] = 255;
  }
  return picture;
}

TEST(AutoToneOf, TheWorkerGivesTheProposalOfItsCopies) {
  const Picture picture = autoToneOfScene(160, 120, 7);
  const Picture detail = autoToneOfScene(64, 64, 9);
  const std::vector<media::FaceBox> faces{{0.3, 0.3, 0.2, 0.2}};
  const media::PhotoTone expected =
      media::autoTone(picture.rgba, 160, 120, 64, ByteView(detail.rgba), 64, faces, 3200);
  EXPECT_EQ(QCoro::waitFor(autoToneOf(picture, detail, faces, 3200)), expected);
  EXPECT_TRUE(expected.autoTone);
  EXPECT_GT(expected.exposure, 0) << "a dark scene is brightened";

  // Without a detail, faces or ISO only their parts are missing.
  EXPECT_EQ(QCoro::waitFor(autoToneOf(picture)),
            media::autoTone(picture.rgba, 160, 120, 0, std::nullopt, 0, {}, std::nullopt));
  // A picture that cannot be measured is the neutral proposal, not a failure.
  EXPECT_EQ(QCoro::waitFor(autoToneOf(Picture{3, Bytes(5), 3})), media::neutralAutoTone());
}

}  // namespace
}  // namespace ombrel::edit

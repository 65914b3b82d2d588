/*
 * Checks that jpegSize finds a JPEG's pixel size from its segments and gives nothing for input
 * without a usable frame, then checks the scale, child size and shift that editedFrameLayout
 * computes. The JPEG inputs are hand-written markers wrapped by jpegWith, so no encoder is
 * involved. The layout test takes plain numbers and shares nothing with the first.
 */
#include "features/edit/pictures/jpeg_size.h"

#include <gtest/gtest.h>

namespace ombrel::edit {
namespace {

Bytes jpegWith(std::initializer_list<uint8_t> segments) {
  Bytes out{0xFF, 0xD8};
  out.insert(out.end(), segments);
  // The frame lengths of 0x11 reach past the bytes written out, and the 16 zeros fill that gap: 17
  // counted bytes less the 7 given leave 10.
  out.resize(out.size() + 16, 0);
  return out;
}

TEST(JpegSize, MarkersTable) {
  const Bytes app0 =
      jpegWith({0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x0B, 0xB8, 0x0F, 0xA0});
  // Height comes before width in a frame: 0x0BB8 is 3000 and 0x0FA0 is 4000, yet the result puts
  // width first.
  EXPECT_EQ(jpegSize(app0), (media::PixelSizeF{4000, 3000}));
  const Bytes progressive = jpegWith({0xFF, 0xC2, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20});
  EXPECT_EQ(jpegSize(progressive), (media::PixelSizeF{32, 16}));
  // A table segment is skipped, not read as a frame.
  const Bytes dht =
      jpegWith({0xFF, 0xC4, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xC1, 0x00, 0x11, 0x08, 0x00, 0x02, 0x00, 0x03});
  EXPECT_EQ(jpegSize(dht), (media::PixelSizeF{3, 2}));
  const Bytes fill = jpegWith({0xFF, 0xFF, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x05, 0x00, 0x07});
  EXPECT_EQ(jpegSize(fill), (media::PixelSizeF{7, 5}));
  EXPECT_FALSE(jpegSize(jpegWith({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x05, 0x00, 0x00}))) << "width 0";
  EXPECT_FALSE(jpegSize(jpegWith({0xFF, 0xDA, 0x00, 0x04}))) << "scan before a frame";
  EXPECT_FALSE(jpegSize(jpegWith({0xFF, 0xE1, 0x00, 0x01}))) << "a length below 2";
  const Bytes png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0,
                  0,    13,   'I',  'H',  'D',  'R',  0,    0,    1, 0};
  EXPECT_FALSE(jpegSize(png));
  EXPECT_FALSE(jpegSize(Bytes{0xFF, 0xD8, 0xFF})) << "cut short";
}

TEST(EditedFrame, LayoutOfACropAndBrightnessOnly) {
  // The left half of a 4000 x 3000 picture in a 400 x 600 space.
  const media::PhotoEdit half({0, 0, 0.5, 1}, 0, 0, {});
  const EditedFrameLayout layout = editedFrameLayout(half, {4000, 3000}, 400, 600);
  EXPECT_TRUE(layout.transformed);
  EXPECT_DOUBLE_EQ(layout.scale, 0.2);
  EXPECT_DOUBLE_EQ(layout.childWidth, 800);
  EXPECT_DOUBLE_EQ(layout.childHeight, 600);
  // The crop's centre lies at 200 in the 800 wide child, whose own centre is at 400, hence a shift
  // of 200.
  EXPECT_DOUBLE_EQ(layout.dx, 200);
  EXPECT_DOUBLE_EQ(layout.dy, 0);
  EXPECT_FALSE(editedFrameLayout(media::PhotoEdit({}, 0, 0.4, {}), {4000, 3000}, 400, 600).transformed);
  EXPECT_FALSE(editedFrameLayout(half, {4000, 3000}, INFINITY, 600).transformed);
  const EditedFrameLayout turned = editedFrameLayout(media::PhotoEdit({}, 10, 0, {}), {4000, 3000}, 400, 300);
  EXPECT_TRUE(turned.transformed);
  // 0.1 fits the unturned 4000 x 3000 into 400 x 300, so anything above it is zoom added by the
  // turn.
  EXPECT_GT(turned.scale, 0.1) << "straightening zooms in";
  EXPECT_NEAR(turned.angleRadians, 10 * M_PI / 180, 1e-12);
}

}  // namespace
}  // namespace ombrel::edit

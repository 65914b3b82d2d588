/*
 * Checks the histogram of the edited picture: counting RGBA pixels on a grid, reporting clipped
 * shares, shifting the counts for brightness and drawing them as a line. Histogram::of gathers the
 * counts once, and the texts, the shift and the shape are all worked out from them without the
 * pixels.
 */
#include "features/edit/model/histogram.h"

#include <gtest/gtest.h>

#include "testing/src/scoped_locale.h"

namespace ombrel::edit {
namespace {

// Four bytes for each pixel in the order red, green, blue, alpha, so an index into the bytes is
// the pixel number times 4.
Bytes histogramFill(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Bytes out(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < out.size(); i += 4)
    out[i] = r, out[i + 1] = g, out[i + 2] = b, out[i + 3] = a;
  return out;
}

TEST(Histogram, CountsOnAGrid) {
  EXPECT_EQ(histogramStep(1000, 1000), 2);
  EXPECT_EQ(histogramStep(500, 500), 1);
  const Histogram big = Histogram::of(histogramFill(1000, 1000, 10, 20, 30, 255), 1000, 1000);
  // A step of 2 in both directions reads 500 by 500 points of the million pixels.
  EXPECT_EQ(big.count, 250000u);
  EXPECT_EQ(big.red[10], 250000u);
  EXPECT_EQ(big.luma[18], 250000u) << "0.299*10 + 0.587*20 + 0.114*30 = 18.21";
  // These pixels are black but half transparent, with alpha 127, and are left out. With a count of
  // 0 the clipped share must come out as none and not divide by zero.
  const Histogram clear = Histogram::of(histogramFill(20, 20, 0, 0, 0, 127), 20, 20);
  EXPECT_EQ(clear.count, 0u);
  EXPECT_FALSE(clear.clipsBlack());
  EXPECT_EQ(histogramLabel(&clear), "Histogram");
  EXPECT_EQ(histogramLabel(nullptr), "Histogram");
  // A 20 by 20 picture needs 1600 bytes. A shorter buffer gives an empty histogram and is not read
  // past its end.
  EXPECT_EQ(Histogram::of(Bytes(10), 20, 20).count, 0u) << "too few bytes";
}

TEST(Histogram, ClipMarksAndTexts) {
  // 0.4 % of the pixels black in red only.
  Bytes pixels = histogramFill(500, 500, 128, 128, 128, 255);
  // 1000 of 250000 pixels is 0.4 %. One channel at 0 is enough to count as clipped, although green
  // and blue stay at 128.
  for (size_t i = 0; i < 1000; ++i)
    pixels[i * 4] = 0;
  const Histogram h = Histogram::of(pixels, 500, 500);
  EXPECT_TRUE(h.clipsBlack());
  EXPECT_FALSE(h.clipsWhite());
  EXPECT_EQ(blackClipMessage(h), "0.4% of the picture is black");
  EXPECT_EQ(whiteClipMessage(h), "Nothing clipped to white");
  EXPECT_EQ(histogramLabel(&h), "Histogram, 0.4% clipped to black");
  EXPECT_EQ(sharePercentText(0.25), "25");
  EXPECT_EQ(sharePercentText(0.0042), "0.4");
}

// The clipped shares keep their point where the process locale writes a decimal comma.
TEST(Histogram, SharePercentUnderAGermanLocale) {
  const std::pair<double, const char*> cases[] = {
      {0.25, "25"}, {0.0042, "0.4"}, {0.0999, "10.0"}, {0.00001, "0.0"}, {0.1, "10"}};
  ::ombrel::testing::ScopedGermanLocale german;
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  for (auto [share, text] : cases)
    EXPECT_EQ(sharePercentText(share), text) << share;
  Bytes pixels = histogramFill(500, 500, 128, 128, 128, 255);
  // 6000 of 250000 pixels is 2.4 %, and the 3500 further down are 1.4 %.
  for (size_t i = 0; i < 6000; ++i)
    pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 255;
  const Histogram h = Histogram::of(pixels, 500, 500);
  EXPECT_EQ(whiteClipMessage(h), "2.4% of the picture is white");
  Bytes few = histogramFill(500, 500, 128, 128, 128, 255);
  for (size_t i = 0; i < 3500; ++i)
    few[i * 4 + 2] = 0;
  const Histogram dark = Histogram::of(few, 500, 500);
  EXPECT_EQ(histogramLabel(&dark), "Histogram, 1.4% clipped to black");
}

TEST(Histogram, ShiftsByBrightness) {
  Histogram h;
  h.red[0] = 3;
  h.red[255] = 5;
  h.luma[0] = 3;
  h.count = 8;
  EXPECT_EQ(h.shifted(0), h);
  const Histogram up = h.shifted(1);
  EXPECT_EQ(up.red[20], 3u);
  // Counts pushed past the last bin collect there, so no pixel is lost and the total stays 8.
  // Darkening does the same at bin 0.
  EXPECT_EQ(up.red[255], 5u);
  EXPECT_EQ(up.luma[20], 3u);
  EXPECT_EQ(up.count, 8u);
  const Histogram down = h.shifted(-1);
  EXPECT_EQ(down.red[145], 5u);
  EXPECT_EQ(down.red[0], 3u);
}

TEST(Histogram, AllWhiteStillDrawsAShape) {
  const Histogram white = Histogram::of(histogramFill(10, 10, 255, 255, 255, 255), 10, 10);
  // Bin 255 holds 100 pixels, yet the peak is 1: clipped white does not set the scale, and the
  // peak does not fall to 0, which would break the division by it.
  EXPECT_EQ(histogramPeak(white), 1u);
  const auto shape = histogramShape(white.red, histogramPeak(white), 255, 72);
  ASSERT_EQ(shape.size(), 256u);
  // Height counts downwards from 0 at the top, so an empty bin sits at 72. The spike is 100 times
  // the peak and is held at the top edge.
  EXPECT_EQ(shape[255], (std::pair<double, double>{255, 0})) << "the spike reaches the top";
  EXPECT_EQ(shape[100], (std::pair<double, double>{100, 72}));
}

}  // namespace
}  // namespace ombrel::edit

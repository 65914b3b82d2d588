/*
 * Checks how a look is laid over a base tone and how its preview tiles are drawn. The tone tests
 * call applyLook with sums small enough to work by hand. The tile tests make a repeatable picture
 * with lookScene and expect renderLookTiles to match shrinkForTiles followed by applyPhotoTone,
 * byte for byte.
 */
#include "features/edit/looks/edit_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core_media/src/edit/tone_rendering.h"

namespace ombrel::edit {
namespace {

TEST(EditLook, StrengthIsClampedAndFieldsStayInRange) {
  media::PhotoTone base;
  base.saturation = -0.5;
  base.contrast = 0.2;
  // Mono adds 0.12 contrast at full strength, so half strength gives 0.2 + 0.06 = 0.26. 2.0 counts
  // as 1 and -1.0 as 0, while a missing or NaN strength counts as full.
  struct Case {
    std::optional<double> strength;
    double contrast;
  } cases[] = {{0.0, 0.2},           {2.0, 0.32},
               {std::nullopt, 0.32}, {std::numeric_limits<double>::quiet_NaN(), 0.32},
               {0.5, 0.26},          {-1.0, 0.2}};
  for (const auto& c : cases) {
    const media::PhotoTone t = applyLook(EditLook::mono, base, c.strength);
    // The -9 only labels the case without a strength in a failure message; no case uses it as a
    // strength.
    EXPECT_NEAR(t.contrast, c.contrast, 1e-12) << c.strength.value_or(-9);
    EXPECT_FALSE(t.autoTone);
    EXPECT_EQ(t.amount, 1);
  }
  EXPECT_EQ(applyLook(EditLook::mono, base).saturation, -1) << "clamped, not -1.5";
  EXPECT_EQ(applyLook(EditLook::mono, base, 0.0).saturation, -0.5);
}

TEST(EditLook, NoirOnAnAutomaticToneKeepsItsOtherFieldsAndIsHandMade) {
  media::PhotoTone base;
  base.autoTone = true;
  base.amount = 0.6;
  base.faceLight = 0.3;
  base.faces = {{0.1, 0.1, 0.2, 0.2}};
  base.sky = 0.2;
  base.denoise = 0.4;
  base.sharpen = 0.1;
  base.exposure = 0.25;
  // The base's amount of 0.6 does not scale the kept fields: exposure stays 0.25 although amount
  // becomes 1.
  const media::PhotoTone t = applyLook(EditLook::noir, base);
  EXPECT_EQ(t.faceLight, 0.3);
  EXPECT_EQ(t.faces, base.faces);
  EXPECT_EQ(t.sky, 0.2);
  EXPECT_EQ(t.denoise, 0.4);
  EXPECT_EQ(t.sharpen, 0.1);
  EXPECT_EQ(t.exposure, 0.25);
  EXPECT_NEAR(t.blacks, -0.35, 1e-12);
  EXPECT_NEAR(t.clarity, 0.25, 1e-12);
  EXPECT_FALSE(t.autoTone);
  EXPECT_EQ(t.amount, 1);
}

TEST(EditLook, LabelsAndOrder) {
  std::string labels;
  for (EditLook look : kEditLooks)
    labels += std::string(lookLabel(look)) + " ";
  EXPECT_EQ(labels, "Vivid Warm Cool Matte Dramatic Mono Noir ");
  EXPECT_TRUE(lookTone(EditLook::warm).faces.empty());
  EXPECT_NEAR(lookTone(EditLook::cool).tint, -0.03, 1e-12);
}

LookPixels lookScene(int width, int height) {
  LookPixels p{width, height, Bytes(size_t(width) * size_t(height) * 4)};
  // The i / 13 term shifts the pattern slowly, so neighbouring blocks differ and a block read from
  // the wrong place shows up.
  for (size_t i = 0; i < p.rgba.size(); ++i)
    p.rgba[i] = uint8_t((i * 7 + i / 13) % 256);
  return p;
}

TEST(EditLook, TilesShrinkByBlockMeans) {
  const LookPixels big = lookScene(4000, 3000);
  const LookPixels small = shrinkForTiles(big);
  // Blocks of 34 pixels give 4000 / 34 = 117 and 3000 / 34 = 88, with the remainder dropped.
  EXPECT_EQ(small.width, 117);
  EXPECT_EQ(small.height, 88);
  // Pixel (1, 2) is the truncated mean of the 34 x 34 block starting at (34, 68), alpha included.
  for (int c = 0; c < 4; ++c) {
    unsigned sum = 0;
    for (int y = 68; y < 102; ++y)
      for (int x = 34; x < 68; ++x)
        sum += big.rgba[(size_t(y) * 4000 + size_t(x)) * 4 + size_t(c)];
    EXPECT_EQ(small.rgba[(2 * 117 + 1) * 4 + size_t(c)], uint8_t(sum / (34 * 34))) << c;
  }
  const LookPixels modest = lookScene(100, 80);
  EXPECT_EQ(shrinkForTiles(modest), modest);
  // Too few bytes for the size: left alone rather than read past the end.
  const LookPixels broken{4000, 3000, Bytes(10)};
  EXPECT_EQ(shrinkForTiles(broken), broken);
}

TEST(EditLook, TilesAreTheBaseThenEachLook) {
  const LookPixels picture = lookScene(240, 120);
  media::PhotoTone base;
  base.exposure = 0.2;
  const auto tiles = renderLookTiles(picture, base);
  const LookPixels small = shrinkForTiles(picture);
  // Tile 0 is the base alone, so a look's tile sits one past its place in kEditLooks: Noir, the
  // seventh, is tile 7.
  EXPECT_EQ(tiles[0].rgba, media::applyPhotoTone(ByteView(small.rgba), small.width, small.height, base));
  EXPECT_EQ(tiles[7].rgba, media::applyPhotoTone(ByteView(small.rgba), small.width, small.height,
                                                 applyLook(EditLook::noir, base)));
  for (const auto& tile : tiles) {
    EXPECT_EQ(tile.width, 120);
    EXPECT_EQ(tile.height, 60);
  }
  EXPECT_NE(tiles[5].rgba, tiles[6].rgba);
}

}  // namespace
}  // namespace ombrel::edit

/*
 * Turns a named look into tone offsets, adds them to a photo's tone and renders the strip that
 * previews the looks. `lookTone` is the one table of offsets; `applyLook` scales and adds them,
 * and `renderLookTiles` runs its result over a shrunken picture once per look. Nothing here keeps
 * state, so the same picture and base tone lead to the same calls each time.
 */
#include "features/edit/looks/edit_look.h"

#include <algorithm>
#include <cmath>

#include "core_media/src/edit/tone_rendering.h"

namespace ombrel::edit {

std::string_view lookLabel(EditLook look) {
  switch (look) {
    case EditLook::vivid:
      return "Vivid";
    case EditLook::warm:
      return "Warm";
    case EditLook::cool:
      return "Cool";
    case EditLook::matte:
      return "Matte";
    case EditLook::dramatic:
      return "Dramatic";
    case EditLook::mono:
      return "Mono";
    case EditLook::noir:
      return "Noir";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new look has no label.
  return "";
}

media::PhotoTone lookTone(EditLook look) {
  media::PhotoTone t;
  switch (look) {
    case EditLook::vivid:
      t.contrast = 0.12, t.saturation = 0.1, t.vibrance = 0.3, t.clarity = 0.1;
      break;
    case EditLook::warm:
      t.warmth = 0.3, t.vibrance = 0.06;
      break;
    case EditLook::cool:
      t.warmth = -0.28, t.tint = -0.03;
      break;
    case EditLook::matte:
      t.blacks = 0.45, t.contrast = -0.12, t.highlights = -0.1, t.saturation = -0.15;
      break;
    case EditLook::dramatic:
      t.contrast = 0.22, t.highlights = -0.3, t.shadows = 0.15, t.saturation = -0.1, t.clarity = 0.35;
      break;
    case EditLook::mono:
      t.contrast = 0.12, t.saturation = -1;
      break;
    case EditLook::noir:
      t.blacks = -0.35, t.contrast = 0.35, t.saturation = -1, t.clarity = 0.25;
      break;
  }
  return t;
}

media::PhotoTone applyLook(EditLook look, const media::PhotoTone& base, std::optional<double> strength) {
  double s = strength.value_or(1);
  // The finite check has to come first: clamping NaN returns NaN, which would then spread to each
  // field. Infinity also becomes 1, whatever its sign.
  s = std::isfinite(s) ? std::clamp(s, 0.0, 1.0) : 1.0;
  const media::PhotoTone offsets = lookTone(look);
  media::PhotoTone out = base;
  // The sum is clamped, not the offset: a base contrast of 0.9 with noir at half strength gives
  // 0.9 + 0.175 and stops at 1.
  auto add = [s](double& field, double offset) { field = std::clamp(field + offset * s, -1.0, 1.0); };
  add(out.exposure, offsets.exposure);
  add(out.blacks, offsets.blacks);
  add(out.whites, offsets.whites);
  add(out.contrast, offsets.contrast);
  add(out.highlights, offsets.highlights);
  add(out.shadows, offsets.shadows);
  add(out.warmth, offsets.warmth);
  add(out.tint, offsets.tint);
  add(out.saturation, offsets.saturation);
  add(out.vibrance, offsets.vibrance);
  add(out.clarity, offsets.clarity);
  out.autoTone = false;
  out.amount = 1;
  return out;
}

LookPixels shrinkForTiles(const LookPixels& picture) {
  const int longSide = std::max(picture.width, picture.height);
  // Rounding up keeps the result at 120 or below. For 4032 x 3024 n is 34, which gives 118 x 88
  // and drops 20 columns and 32 rows.
  const int n = (longSide + 119) / 120;
  // A buffer shorter than its dimensions claim is returned as it is, because the loops below would
  // read past its end.
  if (n <= 1 || picture.rgba.size() < size_t(picture.width) * size_t(picture.height) * 4) return picture;
  LookPixels out{picture.width / n, picture.height / n, {}};
  out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
  const size_t stride = size_t(picture.width) * 4;
  const unsigned block = unsigned(n) * unsigned(n);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      unsigned sum[4] = {0, 0, 0, 0};
      for (int by = 0; by < n; ++by) {
        const uint8_t* row = picture.rgba.data() + size_t(y * n + by) * stride + size_t(x * n) * 4;
        for (int bx = 0; bx < n; ++bx)
          for (int c = 0; c < 4; ++c)
            sum[c] += row[bx * 4 + c];
      }
      uint8_t* o = out.rgba.data() + (size_t(y) * size_t(out.width) + size_t(x)) * 4;
      for (int c = 0; c < 4; ++c)
        o[c] = uint8_t(sum[c] / block);
    }
  }
  return out;
}

std::array<LookPixels, 8> renderLookTiles(const LookPixels& picture, const media::PhotoTone& base) {
  // Shrinking once, before any toning, means the eight tone passes run on the small picture and
  // not on the full one.
  const LookPixels small = shrinkForTiles(picture);
  std::array<LookPixels, 8> tiles;
  auto toned = [&small](const media::PhotoTone& tone) {
    return LookPixels{small.width, small.height,
                      media::applyPhotoTone(ByteView(small.rgba), small.width, small.height, tone)};
  };
  tiles[0] = toned(base);
  // Tile 0 is the base alone, so look i lands in tile i + 1. The array size must stay one more
  // than the number of looks.
  for (size_t i = 0; i < kEditLooks.size(); ++i)
    tiles[i + 1] = toned(applyLook(kEditLooks[i], base));
  return tiles;
}

}  // namespace ombrel::edit

/*
 * Holds the fixed light and dark colour tables and the arithmetic on packed 0xAARRGGBB values.
 * Lookups choose a table by brightness and return references to constants, so callers need not
 * copy them. Text colours for the store palette are not listed but derived from the luminance of
 * each background.
 */
#include "core/theme/palette.h"

#include <algorithm>
#include <cmath>

namespace ombrel {
namespace {

constexpr Argb white = 0xFFFFFFFF;
constexpr Argb black = 0xFF000000;
constexpr Argb nearBlack = 0xFF0E0F10;

// The values are matched to the fields of ColorScheme by position alone, so both must change
// together. The surface containers darken from lowest to highest here, and lighten in darkScheme.
constexpr ColorScheme lightScheme{
    0xFF3A4BCB, white,      0xFFDFE2FB, 0xFF10175A,  // primary
    0xFF54585C, white,      0xFFE1E3E4, 0xFF17191A,  // secondary
    0xFFB4562F, white,      0xFFE1E3E4, 0xFF17191A,  // tertiary
    0xFFBA1A1A, white,      0xFFFFDAD6, 0xFF410002,  // error
    white,      0xFF17191A,                          // surface
    white,      0xFFF6F7F7, 0xFFF0F1F2, 0xFFE9EAEB, 0xFFE1E3E4, 0xFF54585C, 0xFF7B7F83,
    0xFFDDDFE1, black,      black,      0xFF2C2E31, 0xFFF0F1F2, 0xFFAEB8F5, 0x00000000,
};

// Its inversePrimary is the primary of lightScheme, and the other way round.
constexpr ColorScheme darkScheme{
    0xFFAEB8F5, 0xFF10175A, 0xFF2A3375, 0xFFDFE2FB,  // primary
    0xFFA9ACB0, nearBlack,  0xFF2C2E31, 0xFFECEDEE,  // secondary
    0xFFF2A877, nearBlack,  0xFF2C2E31, 0xFFECEDEE,  // tertiary
    0xFFFFB4AB, 0xFF690005, 0xFF8C1D18, 0xFFFFDAD6,  // error
    nearBlack,  0xFFECEDEE,                          // surface
    black,      0xFF151618, 0xFF1A1B1D, 0xFF222426, 0xFF2C2E31, 0xFFA9ACB0, 0xFF73767A,
    0xFF2E3033, black,      black,      0xFFE6E7E8, 0xFF1A1B1D, 0xFF3A4BCB, 0x00000000,
};

// Also filled by position. The selection tint is the scheme's primary with alpha 0x3D, about 24 %,
// and the last three colours are the same in both sets.
constexpr OmbrelTokens lightTokens{0x8C000000, 0xFFBA1A1A, 0x3D3A4BCB, 0xFFF0F1F2, 0xFFE9EAEB,
                                   0x0F000000, 0xFF9A6B00, 0xFF2C2E31, 0xFFECEDEE, 0xFFAEB8F5};
constexpr OmbrelTokens darkTokens{0x8C000000, 0xFFBA1A1A, 0x3DAEB8F5, 0xFF1A1B1D, 0xFF222426,
                                  0x14FFFFFF, 0xFFF2C14E, 0xFF2C2E31, 0xFFECEDEE, 0xFFAEB8F5};

constexpr std::array<Argb, StoreColors::count> lightStores{0xFF4E85CA, 0xFF988F29, 0xFF9D498D,
                                                           0xFF4D8A2E, 0xFF8D6ABF, 0xFF068069};
constexpr std::array<Argb, StoreColors::count> darkStores{0xFF5F8FCF, 0xFFA1943B, 0xFFB86A9F,
                                                          0xFF5F9A40, 0xFF886EC4, 0xFF0F8C6D};

// One channel as 0..1; shift is 16 for red, 8 for green and 0 for blue.
double channel(Argb color, int shift) {
  return ((color >> shift) & 0xFF) / 255.0;
}

// Undoes the sRGB gamma for a channel in 0..1, with the straight segment used near black.
double linearise(double c) {
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Keeps the order of the palette, so one index finds both a colour and its text colour.
std::array<Argb, StoreColors::count> textColours(const std::array<Argb, StoreColors::count>& palette) {
  std::array<Argb, StoreColors::count> out{};
  std::transform(palette.begin(), palette.end(), out.begin(), StoreColors::textOn);
  return out;
}

}  // namespace

const ColorScheme& colorSchemeFor(Brightness brightness) {
  return brightness == Brightness::dark ? darkScheme : lightScheme;
}

const OmbrelTokens& OmbrelTokens::light() {
  return lightTokens;
}
const OmbrelTokens& OmbrelTokens::dark() {
  return darkTokens;
}
const OmbrelTokens& OmbrelTokens::of(Brightness brightness) {
  return brightness == Brightness::dark ? darkTokens : lightTokens;
}

OmbrelTokens OmbrelTokens::lerp(const OmbrelTokens* other, double t) const {
  if (!other) return *this;
  return {lerpArgb(scrim, other->scrim, t),
          lerpArgb(failureBadge, other->failureBadge, t),
          lerpArgb(selectionTint, other->selectionTint, t),
          lerpArgb(shimmerBase, other->shimmerBase, t),
          lerpArgb(shimmerHighlight, other->shimmerHighlight, t),
          lerpArgb(hoverTint, other->hoverTint, t),
          lerpArgb(starColor, other->starColor, t),
          lerpArgb(floatingSurface, other->floatingSurface, t),
          lerpArgb(onFloating, other->onFloating, t),
          lerpArgb(floatingAction, other->floatingAction, t)};
}

// Alpha is moved like the other channels. A t outside 0..1 extrapolates, and the clamp keeps the
// result from spilling into the next channel. From 0x00 to 0xFF at 0.5 gives 127.5, rounded to
// 128.
Argb lerpArgb(Argb a, Argb b, double t) {
  Argb out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double from = (a >> shift) & 0xFF;
    const double to = (b >> shift) & 0xFF;
    const double value = std::clamp(std::round(from + (to - from) * t), 0.0, 255.0);
    out |= static_cast<Argb>(value) << shift;
  }
  return out;
}

Argb withOpacity(Argb color, double opacity) {
  const double alpha = std::clamp(std::round(((color >> 24) & 0xFF) * opacity), 0.0, 255.0);
  return (color & 0x00FFFFFF) | (static_cast<Argb>(alpha) << 24);
}

// Runs from 0 for black to 1 for white; alpha is ignored.
double relativeLuminance(Argb color) {
  return 0.2126 * linearise(channel(color, 16)) + 0.7152 * linearise(channel(color, 8)) +
         0.0722 * linearise(channel(color, 0));
}

// In C++ the remainder of a negative number is negative, hence the second step: -1 gives -1, then
// 5. An index of 7 gives 1.
int StoreColors::wrap(int index) {
  return ((index % count) + count) % count;
}

Argb StoreColors::color(Brightness brightness, int index) {
  return (brightness == Brightness::dark ? darkStores : lightStores)[wrap(index)];
}

Argb StoreColors::textOn(Argb background) {
  const double l = relativeLuminance(background);
  // WCAG contrast is (lighter + 0.05) / (darker + 0.05), and white has luminance 1.
  const double withWhite = 1.05 / (l + 0.05);
  // Takes the background as the lighter of the two. For one darker than nearBlack the ratio falls
  // below 1, so white wins.
  const double withNearBlack = (l + 0.05) / (relativeLuminance(nearBlack) + 0.05);
  return withNearBlack > withWhite ? nearBlack : white;
}

Argb StoreColors::on(Brightness brightness, int index) {
  // Worked out once per palette, on first use.
  static const auto lightOn = textColours(lightStores);
  static const auto darkOn = textColours(darkStores);
  return (brightness == Brightness::dark ? darkOn : lightOn)[wrap(index)];
}

}  // namespace ombrel

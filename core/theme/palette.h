#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace ombrel {

// Colours are 0xAARRGGBB.
using Argb = uint32_t;

enum class Brightness { light, dark };

// The colour roles of the application's scheme.
struct ColorScheme {
  Argb primary, onPrimary, primaryContainer, onPrimaryContainer;
  Argb secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  Argb tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  Argb error, onError, errorContainer, onErrorContainer;
  Argb surface, onSurface;
  Argb surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
      surfaceContainerHighest;
  Argb onSurfaceVariant, outline, outlineVariant, shadow, scrim;
  Argb inverseSurface, onInverseSurface, inversePrimary, surfaceTint;
};

const ColorScheme& colorSchemeFor(Brightness brightness);

// The application's own colours, for what the scheme has no role for.
struct OmbrelTokens {
  Argb scrim;
  Argb failureBadge;
  Argb selectionTint;
  Argb shimmerBase;
  Argb shimmerHighlight;
  Argb hoverTint;
  Argb starColor;
  Argb floatingSurface;
  Argb onFloating;
  Argb floatingAction;

  // Every colour moved linearly by t towards `other`; without `other` the tokens themselves.
  OmbrelTokens lerp(const OmbrelTokens* other, double t) const;
  bool operator==(const OmbrelTokens&) const = default;

  static const OmbrelTokens& light();
  static const OmbrelTokens& dark();
  static const OmbrelTokens& of(Brightness brightness);
};

// Each channel moved linearly, rounded to the nearest value.
Argb lerpArgb(Argb a, Argb b, double t);

// Same colour with its alpha multiplied by `opacity`.
Argb withOpacity(Argb color, double opacity);

// WCAG relative luminance of the colour's RGB channels.
double relativeLuminance(Argb color);

// Each storage location's colour, light and dark, with a readable text colour on it.
class StoreColors {
 public:
  static constexpr int count = 6;
  static Argb color(Brightness brightness, int index);
  static Argb on(Brightness brightness, int index);
  // Near-black or white, whichever contrasts more with `background` (white on a tie).
  static Argb textOn(Argb background);

 private:
  static int wrap(int index);
};

}  // namespace ombrel

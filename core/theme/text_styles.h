/*
 * Names the text roles and the metrics that textStyle gives for each.
 */
#pragma once

namespace ombrel {

// The values index the table in textStyle, so both keep one order.
enum class TextRole {
  headlineSmall,
  titleLarge,
  titleMedium,
  titleSmall,
  bodyLarge,
  bodyMedium,
  bodySmall,
  labelLarge,
  labelMedium,
  labelSmall,
};

struct TextStyle {
  int weight;  // CSS-like 100..900
  double size;
  double lineHeight;  // pixels
  double letterSpacing;
  bool tabular;
};

const TextStyle& textStyle(TextRole role);

}  // namespace ombrel

/*
 * Chooses columns, rows and word size for the grid from measured widths; MnemonicGridRules passes
 * the same result to QML as a map.
 */
#include "core/ui/mnemonic_grid.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

double mnemonicNumberColumn(double textScale) {
  // Scale 1 gives 18, raised to 24; scale 2 gives 36; scale 3 gives 54, held at 48.
  return std::clamp(18 * textScale, 24.0, 48.0);
}

MnemonicGridLayout mnemonicGridLayout(int wordCount, double widestWord, double width, double textScale,
                                      double wordPixelSize) {
  MnemonicGridLayout layout;
  layout.numberColumn = mnemonicNumberColumn(textScale);
  // Cell padding on both sides and the gap between number and word.
  const double chrome = 12 + layout.numberColumn + 8;
  const double w = std::ceil(widestWord);
  if (textScale > 1.2) {
    layout.columns = 2;
  } else {
    // At width 360 and scale 1 the chrome is 44, so a third leaves 76: a word 80 wide means two
    // columns with 136 of room.
    layout.columns = w <= width / 3 - chrome ? 3 : 2;
  }
  const double room = width / layout.columns - chrome;
  const double base = wordPixelSize > 0 ? wordPixelSize : 16;
  // A word 150 wide in 136 of room takes size 16 down to about 14.5.
  layout.wordPixelSize = w > room && w > 0 ? base * std::max(room, 0.0) / w : base;
  // Rounds up: 13 words in 3 columns need 5 rows.
  layout.rows = (std::max(wordCount, 0) + layout.columns - 1) / layout.columns;
  return layout;
}

QVariantMap MnemonicGridRules::layout(int wordCount, double widestWord, double width, double textScale,
                                      double wordPixelSize) const {
  const auto layout = mnemonicGridLayout(wordCount, widestWord, width, textScale, wordPixelSize);
  return {{QStringLiteral("columns"), layout.columns},
          {QStringLiteral("rows"), layout.rows},
          {QStringLiteral("numberColumn"), layout.numberColumn},
          {QStringLiteral("wordPixelSize"), layout.wordPixelSize}};
}

}  // namespace ombrel

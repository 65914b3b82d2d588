/*
 * Reduces a picture to a print that can be compared cheaply, and measures how much a stored grey
 * grid varies. One pass over the pixels adds their luma to two grids at once: 9 × 8 cells for the
 * hash bits and 16 × 16 for the mean greys. Bits and means are worked out only after that pass,
 * from the sums and pixel counts.
 */
#include "features/duplicates/prints/near_print.h"

#include <cmath>
#include <string>
#include <vector>

namespace ombrel::duplicates {

NearPrint nearPrintOf(ByteView rgba, int width, int height) {
  if (width < 0 || height < 0)
    throw NearPrintInputError("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels");
  // The negative check has to come first, since the casts would turn a negative size into a huge
  // one. In 64 bits even two maximal ints times four still fit.
  const uint64_t expected = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (rgba.size() != expected)
    throw NearPrintInputError("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels holds " + std::to_string(expected) + " bytes, not " +
                              std::to_string(rgba.size()));
  NearPrint print;
  if (width == 0 || height == 0) return print;

  // Bins of every column once, so the pixel pass does no division.
  std::vector<uint8_t> col9(static_cast<size_t>(width)), col16(static_cast<size_t>(width));
  for (int64_t x = 0; x < width; ++x) {
    // Rounds down to a bin from 0 to 8: at width 90, column 89 gives 801 / 90 = 8. Widths below 9
    // leave some bins empty.
    col9[static_cast<size_t>(x)] = static_cast<uint8_t>(9 * x / width);
    col16[static_cast<size_t>(x)] = static_cast<uint8_t>(16 * x / width);
  }
  std::array<int64_t, 72> sum9{}, count9{};
  std::array<int64_t, 256> sum16{}, count16{};
  const uint8_t* pixel = rgba.data();
  for (int64_t y = 0; y < height; ++y) {
    const int64_t r8 = 8 * y / height, r16 = 16 * y / height;
    int64_t* rowSum9 = &sum9[static_cast<size_t>(r8 * 9)];
    int64_t* rowCount9 = &count9[static_cast<size_t>(r8 * 9)];
    int64_t* rowSum16 = &sum16[static_cast<size_t>(r16 * 16)];
    int64_t* rowCount16 = &count16[static_cast<size_t>(r16 * 16)];
    for (size_t x = 0; x < static_cast<size_t>(width); ++x, pixel += 4) {
      // The weights add up to 1000, so white stays exactly 255 and the result fits a byte.
      const int64_t luma = (299 * pixel[0] + 587 * pixel[1] + 114 * pixel[2]) / 1000;
      rowSum9[col9[x]] += luma;
      ++rowCount9[col9[x]];
      rowSum16[col16[x]] += luma;
      ++rowCount16[col16[x]];
    }
  }
  uint64_t hash = 0;
  for (size_t k = 0; k < 8; ++k) {
    for (size_t l = 0; l < 8; ++l) {
      const size_t left = k * 9 + l, right = left + 1;
      if (count9[left] == 0 || count9[right] == 0) continue;
      // Means compared by cross-multiplication: left mean > right mean + 3.
      // In 128 bits: a cell of a few billion pixels would overflow 64.
      const __int128 lhs = static_cast<__int128>(sum9[left]) * count9[right];
      // With one pixel per cell and a right level of 200, the left needs more than 203: 204 sets
      // the bit, 203 does not.
      const __int128 rhs = static_cast<__int128>(sum9[right] + 3 * count9[right]) * count9[left];
      if (lhs > rhs) hash |= uint64_t{1} << (8 * k + l);
    }
  }
  print.dhash = static_cast<int64_t>(hash);
  for (size_t i = 0; i < 256; ++i)
    print.gray[i] = count16[i] == 0 ? 0 : static_cast<uint8_t>(sum16[i] / count16[i]);
  return print;
}

double greyStdDev(ByteView grid) {
  if (grid.size() != 256) return 0;
  // 256 levels of at most 255 squared fit 32 bits, which lets the loop run on vector lanes.
  uint32_t sum = 0, squares = 0;
  for (uint8_t level : grid) {
    sum += level;
    squares += static_cast<uint32_t>(level) * level;
  }
  const double mean = static_cast<double>(sum) / 256;
  // Half the levels at 10 and half at 30 give a mean of 20 and a mean square of 500, so a variance
  // of 100 and a spread of 10.
  const double variance = static_cast<double>(squares) / 256 - mean * mean;
  return variance > 0 ? std::sqrt(variance) : 0;
}

}  // namespace ombrel::duplicates

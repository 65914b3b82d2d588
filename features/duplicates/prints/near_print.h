#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include "core_base/src/bytes.h"

namespace ombrel::duplicates {

// A small perceptual fingerprint of a picture. Bit 8·row + column of `dhash` is set when that cell of
// the 9 × 8 grid is more than 3 grey levels brighter than its right neighbour; `gray` is the mean grey
// of each cell of a 16 × 16 grid, row by row.
struct NearPrint {
  int64_t dhash = 0;
  std::array<uint8_t, 256> gray{};
  bool operator==(const NearPrint&) const = default;
};

// Pixels whose byte count does not match their size, or a negative size.
class NearPrintInputError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The print of `width` × `height` RGBA pixels, four bytes each, rows one after the other. A picture
// without pixels gives a zero hash and zero grey levels. Throws NearPrintInputError when `rgba` does not
// hold exactly width × height × 4 bytes.
NearPrint nearPrintOf(ByteView rgba, int width, int height);

// The spread of a grey grid's levels (population form); 0 for anything but a 256-byte grid, which is
// the only size a stored print has.
double greyStdDev(ByteView grid);

}  // namespace ombrel::duplicates

// Near prints of pictures of any size, including sizes that do not match their bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "features/duplicates/prints/near_print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int16_t width = 0, height = 0;
  std::memcpy(&width, data, 2);
  std::memcpy(&height, data + 2, 2);
  ombrel::ByteView pixels(data + 4, size - 4);
  try {
    auto print = ombrel::duplicates::nearPrintOf(pixels, width, height);
    if ((width == 0 || height == 0) && print != ombrel::duplicates::NearPrint{}) __builtin_trap();
  } catch (const ombrel::duplicates::NearPrintInputError&) {
    if (width >= 0 && height >= 0 &&
        static_cast<size_t>(width) * static_cast<size_t>(height) * 4 == pixels.size())
      __builtin_trap();
  }
  return 0;
}

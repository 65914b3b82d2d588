// Any bytes, as the slow image path would read them from a file: it must answer a set or nothing, and never
// read out of bounds, crash or hang.
#include <cstddef>
#include <cstdint>

#include "core_media/src/thumbnailer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The orientation comes with the file in real use; vary it with the input so every turn is exercised.
  int orientation = static_cast<int>(size % 9);
  auto set = ombrel::media::fallbackThumbnailsFromBytes(ombrel::ByteView(data, size), 320, orientation);
  if (set && (set->large().empty() || set->small().empty() || set->width() < 1 || set->height() < 1))
    __builtin_trap();
  return 0;
}

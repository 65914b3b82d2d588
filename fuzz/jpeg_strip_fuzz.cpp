// JPEG segment walk of copies handed to other apps, over bytes as a hostile original may hold them.
#include <cstddef>
#include <cstdint>

#include "core_media/src/jpeg_strip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stripped = ombrel::media::stripJpegMetadata({data, size});
  // What the walk answers walks again unchanged.
  if (stripped && ombrel::media::stripJpegMetadata(*stripped) != stripped) __builtin_trap();
  return 0;
}

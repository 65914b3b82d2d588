// GPX tracks and times from any bytes; short valid UTF-8 inputs are also read the slow way, with ICU's
// regular expressions, and must give the same track.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core_base/src/utf16.h"
#include "features/geotag/track/gpx_track.h"
#include "features/geotag/track/tests/gpx_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto track = ombrel::geotag::parseGpx(text);
  const auto time = ombrel::geotag::parseGpxTime(text);
  if (size <= 4096 && ombrel::isValidUtf8(text)) {
    if (ombrel::geotag::oracle::differenceOf(track, ombrel::geotag::oracle::parseGpxSlowly(text)))
      std::abort();
    if (time != ombrel::geotag::oracle::parseGpxTimeSlowly(text)) std::abort();
  }
  return 0;
}

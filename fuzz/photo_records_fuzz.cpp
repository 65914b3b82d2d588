#include <cstdlib>
#include <string_view>

#include "core_base/src/json.h"
#include "features/apple_photos/library/photo_library.h"

using namespace ombrel;

// Replies of the host's burst channel as an old or broken host may send them: parsing never throws,
// keeps only described frames and never invents a Live Photo or a video.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<Json> json = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json) return 0;
  if (auto asset = apple_photos::parseBurstDescription(*json)) {
    if (asset->isLive || asset->isVideo || asset->durationMs) std::abort();
    if (asset->lat.has_value() != asset->lon.has_value()) std::abort();
  }
  for (const auto& [id, frames] : apple_photos::parseBurstFrames(*json)) {
    if (frames.empty()) std::abort();
    for (const auto& frame : frames)
      if (frame.isLive || frame.isVideo) std::abort();
  }
  return 0;
}

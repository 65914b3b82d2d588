#include <cstdlib>
#include <string_view>

#include "core_base/src/json.h"
#include "features/apple_photos/library/photo_library.h"

using namespace ombrel;

// Stored selections, album links and replies of the host's burst channel as an old or broken host may send
// them: parsing never throws, keeps only described frames and never invents a Live Photo or a video.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A stored selection reads back as itself once written.
  const PhotoSelection selection = apple_photos::readPhotoSelection(text);
  const std::string written = apple_photos::photoSelectionText(selection);
  if (apple_photos::photoSelectionText(apple_photos::readPhotoSelection(written)) != written) std::abort();
  // Album links: only the strings of an array, never a throw.
  (void)apple_photos::readAlbumLinks(text);
  std::optional<Json> json = parseJson(text);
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

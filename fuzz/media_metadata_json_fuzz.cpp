// Metadata JSON from other devices, and the date texts of file names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core_base/src/json.h"
#include "core_media/src/filename_date.h"
#include "core_media/src/media_metadata.h"
#include "core_media/src/metadata_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Valid JSON that is no object, such as [1], skips this block but still reaches the date parser
  // below.
  if (auto json = ombrel::parseJson(text); json && json->is_object()) {
    ombrel::media::MediaMetadata metadata = ombrel::media::MediaMetadata::fromJson(*json);
    // Reads back what was just written; nothing is compared, so only a crash or an escaping
    // exception shows.
    ombrel::media::MediaMetadata::fromJson(metadata.toJson());
    ombrel::media::tagsPatch(*json, {"a"}, {"b"});
  }
  ombrel::media::FilenameDate::parse(text);
  return 0;
}

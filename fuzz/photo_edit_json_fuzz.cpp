// Edit maps written by other devices: read, written back over themselves, read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core_base/src/json.h"
#include "core_media/src/edit/photo_edit.h"

namespace {

using ombrel::Json;
using ombrel::media::PhotoEdit;

// Writing rounds, so the first read may differ from what is written; what is written reads back as itself.
void roundTrip(const Json& value) {
  const PhotoEdit first(value);
  const Json written = first.toJson(value);
  const PhotoEdit second(written);
  const Json again = second.toJson(written);
  if (PhotoEdit(again) != second || again != second.toJson(again)) std::abort();
  if (value.is_object())
    for (auto it = value.begin(); it != value.end(); ++it)
      if (it.key() != "v" && it.key() != "crop" && it.key() != "angle" && it.key() != "brightness" &&
          it.key() != "tone" && written[it.key()] != it.value())
        std::abort();
  if (PhotoEdit::fromJson(value) && PhotoEdit::isNewerVersion(value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto json = ombrel::parseJson(text, ombrel::JsonLimits{}); json) {
    roundTrip(*json);
    if (json->is_object() && json->contains("tone")) roundTrip(Json{{"tone", (*json)["tone"]}});
  }
  return 0;
}

// The face list as the index hands it over: JSON of any shape, since rows of other devices' faces fill it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "features/people/providers/people_queries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = ombrel::people::parseFaceList(text);
  // A trailing space sends any text past the reader of the written form to the general one: both read the
  // same rows.
  const auto general = ombrel::people::parseFaceList(std::string(text) + " ");
  if (parsed.faces != general.faces || parsed.assignments != general.assignments) __builtin_trap();
  // Every assigned face is one of the kept faces.
  for (const auto& [faceId, person] : parsed.assignments) {
    bool kept = false;
    for (const auto& face : parsed.faces)
      kept = kept || face.id == faceId;
    if (!kept) __builtin_trap();
  }
  return 0;
}

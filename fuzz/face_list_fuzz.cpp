// The face list as the index hands it over: JSON of any shape, since rows of other devices' faces fill it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/people/providers/people_queries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = ombrel::people::parseFaceList(std::string_view(reinterpret_cast<const char*>(data), size));
  // Every assigned face is one of the kept faces.
  for (const auto& [faceId, person] : parsed.assignments) {
    bool kept = false;
    for (const auto& face : parsed.faces)
      kept = kept || face.id == faceId;
    if (!kept) __builtin_trap();
  }
  return 0;
}

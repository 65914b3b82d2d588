// Feeds arbitrary JSON to the reader of a mirror state file: a file cut short or edited by hand must give
// a format error, never a crash, and what it reads must survive writing and reading again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core_base/src/json.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/mirror/mirror_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto json = ombrel::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json) return 0;
  try {
    auto state = ombrel::storage::MirrorState::fromJson(*json);
    if (ombrel::storage::MirrorState::fromJson(state.toJson()) != state) __builtin_trap();
  } catch (const ombrel::storage::FormatError&) {
  }
  return 0;
}

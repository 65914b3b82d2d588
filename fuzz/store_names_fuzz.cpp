// Feeds arbitrary names, as a folder listing of a file-like store could hold them, to the decoders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_storage/src/common/store_names.h"

using ombrel::storage::StoreNames;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  if (auto decoded = StoreNames::decodeSegment(name)) {
    // What decodes must encode back to exactly the name.
    if (StoreNames::encodeSegment(*decoded) != name) std::abort();
  }
  (void)StoreNames::keyOfPath(name);
  return 0;
}

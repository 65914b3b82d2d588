// Feeds arbitrary bytes to the light reader of a key bundle: any store the user names may hold anything
// under that key.
#include <cstddef>
#include <cstdint>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/mirror/bundle_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto identity = ombrel::storage::BundleIdentity::parse(ombrel::ByteView(data, size));
    if (identity.libraryId.empty()) __builtin_trap();
  } catch (const ombrel::storage::FormatError&) {
  }
  return 0;
}

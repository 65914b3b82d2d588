// Feeds arbitrary JSON text to the readers of what other devices and earlier versions wrote about stores:
// store records (with every kind's configuration reader), keychain mirror targets and the kept results of
// store checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_base/src/json.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/store_record.h"
#include "core_storage/src/s3/mirror_target.h"
#include "features/stores/check/store_check_result.h"

using namespace ombrel;
using namespace ombrel::storage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A kept check result is read from the kv text itself; what it reads writes back the same.
  if (auto check = stores::StoreCheckResult::fromJson(text)) {
    if (stores::StoreCheckResult::fromJson(check->toJson()) != check) std::abort();
  }
  auto json = parseJson(text);
  if (!json) return 0;
  try {
    auto record = StoreRecord::fromJson(*json);
    (void)record.toJson().dump();
    (void)record.fingerprint();
    (void)record.toString();
    (void)record.samePlaceAs(record);
    for (int kind = 0; kind < 4; ++kind) {
      try {
        if (kind == 0) (void)record.s3Config();
        if (kind == 1) (void)record.webDavConfig();
        if (kind == 2) (void)record.dropboxConfig();
        if (kind == 3) (void)record.oneDriveConfig();
      } catch (const FormatError&) {
      }
    }
  } catch (const FormatError&) {
  }
  try {
    (void)MirrorTarget::fromJson(*json).toString();
  } catch (const FormatError&) {
  }
  return 0;
}

#pragma once

// Whether a store may hold a full copy of the library: not the home's own bucket (under any address), a
// store that answers, holds no other library and nothing else. Also tells whether it already holds this
// library and learns an S3 bucket's conditional writes. Blocking.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/s3/s3_object_store.h"

namespace ombrel::storage {

enum class MirrorRejection { sameBucket, unreachable, otherLibrary, unreadableBundle, notEmpty };

struct MirrorCheck {
  std::optional<S3Config> config;
  std::optional<MirrorRejection> rejection;
  std::optional<ProbeResult> probe;
  bool sameProvider = false;
  bool holdsLibrary = false;
  int64_t objects = 0;
  std::optional<std::string> error;

  struct Input {
    ObjectStore* store = nullptr;
    std::optional<S3Config> config;  // an S3 candidate's configuration
    bool wasLibraryStore = false;    // a store that already held everything is being changed
    std::string libraryId;
    ObjectStore* homeStore = nullptr;
    std::optional<S3Config> homeConfig;
    // Whether two S3 configurations are at one provider; the store screens own the list of providers.
    std::function<bool(const S3Config&, const S3Config&)> sameProvider = nullptr;
    Clock* clock = nullptr;  // the system clock when none
  };
  // Errors that are not store errors pass on.
  static MirrorCheck run(const Input& input);
};

}  // namespace ombrel::storage

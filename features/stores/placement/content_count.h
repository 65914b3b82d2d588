#pragma once

// What a part of the library holds, counted as the store texts count it, and the small texts the store
// dialogs share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/store_record.h"

namespace ombrel::stores {

struct ContentCount {
  int64_t photos = 0;
  int64_t videos = 0;
  int64_t files = 0;
  int64_t bytes = 0;

  int64_t total() const { return photos + videos + files; }
  // "1 photo, 3 videos and 2 files" for the counts above zero; `empty` when all are zero. Bytes are not
  // described.
  std::string describe(const std::string& empty = "Nothing") const;
  bool operator==(const ContentCount&) const = default;
};

// "", "A", "A and B", "A, B and C".
std::string joinNames(const std::vector<std::string>& names);
// "S3", "WebDAV", "Dropbox", "OneDrive"; "Unknown kind" for none.
std::string storeKindLabel(const std::optional<storage::StoreKind>& kind);

}  // namespace ombrel::stores

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::storage {

// What an S3 bucket keeps after a delete or an overwrite.
enum class BucketVersioning { enabled, suspended, never, unknown };
enum class BucketLock { on, off, unknown };
enum class BucketLockMode { compliance, governance };

std::string_view nameOf(BucketVersioning versioning);
std::string_view nameOf(BucketLock lock);
std::string_view nameOf(BucketLockMode mode);

struct BucketRetention {
  BucketVersioning versioning = BucketVersioning::unknown;
  BucketLock lock = BucketLock::unknown;
  std::optional<BucketLockMode> mode;  // of the default retention
  std::optional<int64_t> days;         // the default retention period; years count as 365 days

  // "BucketRetention(<versioning>, <lock>, <mode>, <days>)", "null" for a missing mode or days.
  std::string toString() const;
  bool operator==(const BucketRetention&) const = default;
};

}  // namespace ombrel::storage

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

// The default retention of a bucket's Object Lock configuration.
struct BucketLockAnswer {
  BucketLock lock = BucketLock::unknown;
  std::optional<BucketLockMode> mode;
  std::optional<int64_t> days;
  bool operator==(const BucketLockAnswer&) const = default;
};

class S3ObjectStore;
// Asks the bucket. Network failures and errors that are not store errors pass on; a refused or
// unsupported request reads as unknown, a bucket without an Object Lock configuration as off.
BucketVersioning readBucketVersioning(S3ObjectStore& store);
BucketLockAnswer readBucketLock(S3ObjectStore& store);
// Versioning, then the lock.
BucketRetention readBucketRetention(S3ObjectStore& store);

}  // namespace ombrel::storage

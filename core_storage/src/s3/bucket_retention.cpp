#include "core_storage/src/s3/bucket_retention.h"

namespace ombrel::storage {

std::string_view nameOf(BucketVersioning versioning) {
  switch (versioning) {
    case BucketVersioning::enabled:
      return "enabled";
    case BucketVersioning::suspended:
      return "suspended";
    case BucketVersioning::never:
      return "never";
    case BucketVersioning::unknown:
      break;
  }
  return "unknown";
}

std::string_view nameOf(BucketLock lock) {
  switch (lock) {
    case BucketLock::on:
      return "on";
    case BucketLock::off:
      return "off";
    case BucketLock::unknown:
      break;
  }
  return "unknown";
}

std::string_view nameOf(BucketLockMode mode) {
  return mode == BucketLockMode::compliance ? "compliance" : "governance";
}

std::string BucketRetention::toString() const {
  std::string text = "BucketRetention(";
  text += nameOf(versioning);
  text += ", ";
  text += nameOf(lock);
  text += ", ";
  text += mode ? nameOf(*mode) : "null";
  text += ", ";
  text += days ? std::to_string(*days) : "null";
  return text + ")";
}

}  // namespace ombrel::storage

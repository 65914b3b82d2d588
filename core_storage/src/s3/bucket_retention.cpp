/*
 * Asks a bucket for its versioning state and its Object Lock default, and joins both into one
 * value with a text form. Both questions go through askBucket, which lets network failures reach
 * the caller but turns other store errors into an error code. That keeps "could not ask" apart
 * from "was refused".
 */
#include "core_storage/src/s3/bucket_retention.h"

#include <exception>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/s3/s3_xml.h"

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
  // A full text reads "BucketRetention(enabled, on, governance, 30)".
  return text + ")";
}

namespace {

// The bucket's answer to a bucket-level GET with one empty query parameter; a store error other than a
// network failure comes back as none with its code.
std::optional<Bytes> askBucket(S3ObjectStore& store, const char* parameter,
                               std::optional<std::string>& code) {
  try {
    S3ObjectStore::RequestOptions options;
    options.query = {{parameter, ""}};
    return store.send("GET", options).body;
  } catch (const StoreNetworkFailure&) {
    // This handler stands before the StoreException one, which would otherwise swallow network
    // failures and report them as unknown.
    throw;
  } catch (const StoreException& error) {
    code = error.code();
    return std::nullopt;
  }
}

}  // namespace

BucketVersioning readBucketVersioning(S3ObjectStore& store) {
  std::optional<std::string> code;
  auto body = askBucket(store, "versioning", code);
  return body ? versioningFromXml(*body) : BucketVersioning::unknown;
}

BucketLockAnswer readBucketLock(S3ObjectStore& store) {
  std::optional<std::string> code;
  auto body = askBucket(store, "object-lock", code);
  if (!body) {
    // Only this code shows that the bucket answered and has no lock. A refusal such as a missing
    // permission falls through to the default answer, unknown, so that it is not mistaken for off.
    if (code == "ObjectLockConfigurationNotFoundError") return {BucketLock::off, std::nullopt, std::nullopt};
    return {};
  }
  return lockFromXml(*body);
}

BucketRetention readBucketRetention(S3ObjectStore& store) {
  // The two requests run one after the other, so a network failure in the first prevents the
  // second.
  auto versioning = readBucketVersioning(store);
  auto lock = readBucketLock(store);
  return {versioning, lock.lock, lock.mode, lock.days};
}

}  // namespace ombrel::storage

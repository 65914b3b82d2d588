#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_storage/src/s3/bucket_retention.h"

namespace ombrel::storage {

// Readers of S3's XML answers. Element names are compared without namespace prefixes. Every reader
// takes bytes straight from the network: malformed input gives nothing or the reader's
// StoreException, never a crash.

struct S3ErrorBody {
  std::optional<std::string> code;
  std::optional<std::string> message;  // trimmed, at most 200 characters
  std::optional<std::string> serverTime;
};
// Nothing unless the body is XML whose root is "Error".
std::optional<S3ErrorBody> readS3Error(ByteView body);
// True when the body is well-formed XML (an empty body is not).
bool isXml(ByteView body);

// The answers to "GET ?versioning" and "GET ?object-lock". Empty, broken, deep or foreign documents
// read as unknown, and so do negative or implausibly long periods.
BucketVersioning versioningFromXml(ByteView body);
BucketLockAnswer lockFromXml(ByteView body);

// ListObjectsV2. Throws "list response was not XML", "list response was not a listing",
// "listing outside its prefix".
ListPage readListPage(ByteView body, const std::string& prefix);

struct PartsPage {
  std::vector<StoredPart> parts;
  bool truncated = false;
  std::optional<std::string> nextMarker;
};
PartsPage readPartsPage(ByteView body);  // throws "part listing was not a listing"

struct UploadsPage {
  std::vector<PendingMultipart> uploads;
  bool truncated = false;
  std::optional<std::string> nextKeyMarker;
  std::optional<std::string> nextUploadIdMarker;
};
// Throws "multipart listing was not a listing", "multipart listing outside its prefix".
UploadsPage readUploadsPage(ByteView body, const std::string& prefix);

std::optional<std::string> readUploadId(ByteView body);
// The codes of failed deletes ("NoSuchKey" left out; an error without code counts as "Error").
std::vector<std::string> readDeleteErrors(ByteView body);
// The "ETag" child of the root of a copy answer, when there is one.
std::optional<std::string> readCopyEtag(ByteView body);

std::string deleteRequestXml(const std::vector<std::string>& keys);
std::string completeMultipartXml(const std::vector<PartEtag>& parts);
std::string createBucketXml(const std::string& region);

}  // namespace ombrel::storage

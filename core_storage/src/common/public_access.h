#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_storage/src/s3/s3_config.h"

namespace ombrel::storage {

// Form fields of a browser upload, in the order they are sent; the uploader adds "key" and the file.
struct PostPolicy {
  std::vector<std::pair<std::string, std::string>> fields;
  const std::string* field(const std::string& name) const;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The publishing side of the S3-like stores: public objects, bucket policies, unsigned requests,
// browser upload forms, and the multipart listings.
class PublicAccess {
 public:
  virtual ~PublicAccess() = default;
  // The text that names this bucket wherever it is reached from: the records of its links are kept by it.
  virtual std::string bucketId() const = 0;
  // The bucket's name as the user knows it; bucket policies name it.
  virtual std::string bucketName() const = 0;
  virtual std::vector<std::string> publicBaseUrls() const = 0;
  virtual PostPolicy createPostPolicy(int64_t expirationMs, const std::string& keyPrefix,
                                      int64_t maxBytes) = 0;
  virtual ObjectInfo putLinkObject(const std::string& key, ByteView bytes, const std::string& cacheControl,
                                   const std::string& contentType, bool publicRead) = 0;
  virtual std::optional<std::string> getBucketPolicy() = 0;
  virtual void putBucketPolicy(const std::string& policy) = 0;
  virtual void deleteBucketPolicy() = 0;
  virtual AnonymousResponse anonymousGet(const std::string& url) = 0;
  virtual AnonymousResponse anonymousPost(const std::string& url, const FormFields& fields,
                                          ByteView bytes) = 0;
  virtual void probePartCopy(const std::string& sourceKey, const std::string& destinationKey,
                             int64_t size) = 0;
  virtual std::vector<PendingMultipart> listMultipartUploads(const std::string& prefix) = 0;
  virtual std::vector<StoredPart> listParts(const std::string& key, const std::string& uploadId) = 0;
};

// A store that only chooses where reads go and hands everything else to one store it wraps.
class ReadingWrapper {
 public:
  virtual ~ReadingWrapper() = default;
  virtual ObjectStore& wrapped() const = 0;
};

// The publishing side of a store: the store itself, or the primary behind a reading wrapper;
// none for stores that cannot publish.
PublicAccess* publicAccessOf(ObjectStore& store);

// Accepts only prefixes that end in "/" and stay clear of the public area "links/".
void checkUploadPrefix(const std::string& prefix);

PostPolicy buildPostPolicy(const S3Config& config, int64_t expirationMs, const std::string& keyPrefix,
                           int64_t maxBytes, int64_t signingTimeMs);

// Checks a browser upload form against its signed policy as S3 does: 0 when the upload may be
// stored, else the HTTP status of the refusal (400, 403).
int checkPostForm(const S3Config& config, const FormFields& fields, int64_t size, int64_t nowMs);

}  // namespace ombrel::storage

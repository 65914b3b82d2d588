#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/http_client.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/provider_http.h"
#include "core_storage/src/common/public_access.h"
#include "core_storage/src/s3/s3_config.h"

namespace ombrel::storage {

// What a bucket probe found.
struct ProbeResult {
  bool ok = false;
  bool canList = false;
  bool canWrite = false;
  bool supportsIfNoneMatch = false;
  bool supportsIfMatch = false;
  std::string message;
  std::optional<std::string> listingCode;  // the provider's code when the listing failed with one
  std::string toString() const;
};

// The S3 error answer of one request as an exception of the store family.
std::unique_ptr<StoreException> s3Error(int status, const std::optional<std::string>& code,
                                        const std::optional<std::string>& message, bool namesObject,
                                        bool conditional);

// One message line for a store error: message, "status N", code.
std::string describeStoreException(const StoreException& error);

// One bucket of an S3-compatible service: SigV4-signed requests with retries, clock-skew repair,
// paced uploads and the S3 error mapping.
class S3ObjectStore final : public ObjectStore,
                            public DescribedStore,
                            public PublicAccess,
                            public ServerClock {
 public:
  struct Options {
    int64_t timeoutMs = 60'000;
    int maxAttempts = 4;
    Clock* clock = nullptr;                       // none: the system clock
    HttpClient* client = nullptr;                 // none: a client owned by the store
    std::optional<uint64_t> seed = std::nullopt;  // jitter and probe names
  };
  explicit S3ObjectStore(S3Config config);
  S3ObjectStore(S3Config config, Options options);
  ~S3ObjectStore() override;

  const S3Config& config() const { return config_; }
  const std::string& bucket() const { return config_.bucket(); }
  std::string locationLabel() const { return config_.locationLabel(); }
  void close();

  // The engine. Options of one request.
  struct RequestOptions {
    std::optional<std::string> key = std::nullopt;
    QueryParams query = {};
    HeaderMap headers = {};
    ByteView body = {};
    const AbortSignal* abort = nullptr;
    int64_t extraWaitMs = 0;
    std::function<void(int)> onAttempt = nullptr;
    std::function<void(int64_t)> onSent = nullptr;
    bool buffer = true;
    // Copies and multipart completions may report a failure in the body of a 200 answer: such an answer is
    // a failure like any other, retried when its code is a passing fault.
    bool errorInSuccess = false;
  };
  // A 2xx answer; everything else is thrown as the mapped exception.
  HttpResponse send(const std::string& method, const RequestOptions& options);

  Bytes get(const std::string& key, std::optional<int64_t> start = std::nullopt,
            std::optional<int64_t> end = std::nullopt) override;
  ObjectData getObject(const std::string& key, std::optional<int64_t> start = std::nullopt,
                       std::optional<int64_t> end = std::nullopt) override;
  std::unique_ptr<ByteStream> openRead(const std::string& key, std::optional<int64_t> start = std::nullopt,
                                       std::optional<int64_t> end = std::nullopt) override;
  std::optional<ObjectInfo> head(const std::string& key) override;
  ObjectInfo put(const std::string& key, ByteView bytes, const PutOptions& options = {}) override;
  // The upload pipeline's PUT, with an abort signal and progress.
  ObjectInfo putWithSignal(const std::string& key, ByteView bytes, const AbortSignal* abort,
                           std::function<void(int64_t)> onSent);
  ObjectInfo copy(const std::string& sourceKey, const std::string& targetKey, int64_t size,
                  bool publicRead = false) override;
  void deleteObject(const std::string& key) override;
  void deleteMany(const std::vector<std::string>& keys) override;
  ListPage list(const std::string& prefix, const ListOptions& options = {}) override;

  std::string createMultipartUpload(const std::string& key) override;
  PartEtag uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                      ByteView bytes) override;
  PartEtag uploadPart(const std::string& key, const std::string& uploadId, int partNumber, ByteView bytes,
                      const AbortSignal* abort, std::function<void(int64_t)> onSent);
  ObjectInfo completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                     const std::vector<PartEtag>& parts) override;
  void abortMultipartUpload(const std::string& key, const std::string& uploadId) override;

  StoreCapabilities capabilities() const override;
  std::optional<StoreSpace> space() override { return std::nullopt; }

  std::string bucketId() const override { return config_.bucketIdText(); }
  std::string bucketName() const override { return config_.bucket(); }
  std::vector<std::string> publicBaseUrls() const override { return config_.publicBaseUrls(); }
  PostPolicy createPostPolicy(int64_t expirationMs, const std::string& keyPrefix, int64_t maxBytes) override;
  ObjectInfo putLinkObject(const std::string& key, ByteView bytes, const std::string& cacheControl,
                           const std::string& contentType, bool publicRead) override;
  std::optional<std::string> getBucketPolicy() override;
  void putBucketPolicy(const std::string& policy) override;
  void deleteBucketPolicy() override;
  AnonymousResponse anonymousGet(const std::string& url) override;
  AnonymousResponse anonymousPost(const std::string& url, const FormFields& fields, ByteView bytes) override;
  void probePartCopy(const std::string& sourceKey, const std::string& destinationKey, int64_t size) override;
  std::vector<PendingMultipart> listMultipartUploads(const std::string& prefix) override;
  std::vector<StoredPart> listParts(const std::string& key, const std::string& uploadId) override;

  PresignedRequest presign(const std::string& key, const QueryParams& query = {});
  ProbeResult probe();
  bool createBucket();

  // Learned values (for tests and diagnostics).
  std::optional<int64_t> serverOffsetMs() const;
  // From the Date header of the last answer that succeeded.
  std::optional<int64_t> offsetMs() const override { return serverOffsetMs(); }
  int64_t skewCorrectionMs() const { return skewMs_; }
  bool sendsBareIfMatch() const { return bareIfMatch_; }

 private:
  struct PutRequest {
    std::string contentType = "application/octet-stream";
    std::optional<std::string> cacheControl;
    std::optional<std::string> ifMatch;
    bool ifNoneMatch = false;
    bool publicRead = false;
    bool checkCapabilities = true;
    const AbortSignal* abort = nullptr;
    std::function<void(int64_t)> onSent;
  };
  ObjectInfo putObject(const std::string& key, ByteView bytes, const PutRequest& request);
  ObjectData read(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end);
  std::string copySource(const std::string& key) const;
  std::string copyPart(const std::string& sourceKey, const std::string& key, const std::string& uploadId,
                       int partNumber, int64_t first, int64_t last);
  ObjectInfo multipartCopy(const std::string& sourceKey, const std::string& targetKey, int64_t size,
                           bool publicRead);
  std::string startUpload(const std::string& key, bool publicRead);
  AnonymousResponse anonymous(const std::string& method, const std::string& url, HeaderMap headers,
                              Bytes body, int64_t headerAllowanceMs);

  S3Config config_;
  int64_t timeoutMs_;
  int maxAttempts_;
  Clock& clock_;
  std::unique_ptr<HttpClient> ownedClient_;
  HttpClient* client_;
  Jitter jitter_;
  std::atomic<bool> bareIfMatch_ = false;
  std::atomic<bool> offsetKnown_ = false;
  std::atomic<int64_t> offsetMs_ = 0;
  std::atomic<int64_t> skewMs_ = 0;
};

}  // namespace ombrel::storage

#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/public_access.h"

namespace ombrel::storage {

// A complete store that keeps its bucket in memory: conditional writes, ranges, copies, listing,
// multipart uploads, a bucket policy, unsigned reads and browser POST uploads. It counts how often
// each operation is called. Reachable from code only: no configuration opens one.
class MemoryObjectStore final : public ObjectStore,
                                public StreamingStore,
                                public DescribedStore,
                                public PublicAccess {
 public:
  struct Options {
    bool supportsConditionalWrites = true;
    std::optional<bool> supportsIfMatch = std::nullopt;  // none: same as supportsConditionalWrites
    Clock* clock = nullptr;                              // none: the system clock
    // Parts larger than this keep their size and digest but not their bytes, and an upload completed
    // from such a part holds no bytes: reading it fails. Large transfers measured in little memory.
    std::optional<int64_t> partBytesKeptUpTo = std::nullopt;
  };
  MemoryObjectStore();
  explicit MemoryObjectStore(Options options);

  // The host every memory store answers under (never resolves) and its public base URL.
  static const std::string& memoryHost();
  static std::string publicBaseUrl();
  // The process's POST-policy configuration: random credentials made once per process.
  static const S3Config& postConfig();

  Bytes get(const std::string& key, std::optional<int64_t> start = std::nullopt,
            std::optional<int64_t> end = std::nullopt) override;
  ObjectData getObject(const std::string& key, std::optional<int64_t> start = std::nullopt,
                       std::optional<int64_t> end = std::nullopt) override;
  // The whole object as the store holds it, shared rather than copied (a later write replaces it and
  // leaves this one as it was), with its facts; one get. A repeating object gives its unit, which
  // repeats up to the size in the facts.
  std::pair<std::shared_ptr<const Bytes>, ObjectInfo> getShared(const std::string& key);
  // An object of `size` bytes that repeat `unit` (not empty), held as the unit alone, for measuring
  // large transfers. Its ETag is no digest of the whole: "<MD5 of the unit>-<size>".
  ObjectInfo putRepeating(const std::string& key, Bytes unit, int64_t size);
  std::unique_ptr<ByteStream> openRead(const std::string& key, std::optional<int64_t> start = std::nullopt,
                                       std::optional<int64_t> end = std::nullopt) override;
  std::optional<ObjectInfo> head(const std::string& key) override;
  ObjectInfo put(const std::string& key, ByteView bytes, const PutOptions& options = {}) override;
  ObjectInfo copy(const std::string& sourceKey, const std::string& targetKey, int64_t size,
                  bool publicRead = false) override;
  void deleteObject(const std::string& key) override;
  void deleteMany(const std::vector<std::string>& keys) override;
  ListPage list(const std::string& prefix, const ListOptions& options = {}) override;

  std::string createMultipartUpload(const std::string& key) override;
  PartEtag uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                      ByteView bytes) override;
  ObjectInfo completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                     const std::vector<PartEtag>& parts) override;
  void abortMultipartUpload(const std::string& key, const std::string& uploadId) override;

  ObjectInfo putStream(const std::string& key, int64_t size, const StreamOpener& open,
                       const PutStreamOptions& options = {}) override;

  StoreCapabilities capabilities() const override;
  std::optional<StoreSpace> space() override;

  std::string bucketId() const override { return "memory/memory"; }
  std::string bucketName() const override { return "memory"; }
  std::vector<std::string> publicBaseUrls() const override;
  PostPolicy createPostPolicy(int64_t expirationMs, const std::string& keyPrefix, int64_t maxBytes) override;
  ObjectInfo putLinkObject(const std::string& key, ByteView bytes, const std::string& cacheControl,
                           const std::string& contentType, bool publicRead) override;
  std::optional<std::string> getBucketPolicy() override;
  void putBucketPolicy(const std::string& policy) override;
  void deleteBucketPolicy() override;
  AnonymousResponse anonymousGet(const std::string& url) override;
  // An unsigned read as anonymousGet answers it, with the object's bytes shared rather than copied into
  // the body: a server answers each range of a large public object without copying the whole. `bytes`
  // is set with a 200 for an object; a repeating object gives its unit, which repeats up to `size`.
  struct SharedAnonymousResponse {
    AnonymousResponse response;
    std::shared_ptr<const Bytes> bytes;
    int64_t size = 0;
  };
  SharedAnonymousResponse anonymousGetShared(const std::string& url);
  AnonymousResponse anonymousPost(const std::string& url, const FormFields& fields, ByteView bytes) override;
  void probePartCopy(const std::string& sourceKey, const std::string& destinationKey, int64_t size) override;
  std::vector<PendingMultipart> listMultipartUploads(const std::string& prefix) override;
  std::vector<StoredPart> listParts(const std::string& key, const std::string& uploadId) override;

  // How often each operation was called (a copy).
  std::map<std::string, int> callCounts() const;
  int callCount(const std::string& name) const;
  // Every part that arrived, as (upload id, part number), in order: retries included.
  std::vector<std::pair<std::string, int>> partsReceived() const;
  // Makes the next `checks` policy checks refuse, like a service that applies a policy late.
  void setPolicyLag(int checks);

  // How the public side behaves, to stand in for the many ways providers serve (or refuse) links.
  struct PublicSwitches {
    enum class Acl { honoured, ignored, refused };
    Acl acl = Acl::honoured;
    // A bucket policy opens links/ this long after it is put; none: never.
    std::optional<int64_t> policyDelayMs = 0;
    bool htmlAttachment = false;    // objects are served as downloads
    bool cspSandbox = false;        // objects are served under a sandboxing content security policy
    bool copyRefused = false;       // server-side copies answer 501 NotImplemented
    int partCopyStatus = 0;         // 0: part copies work and leave their target; else the refusal's status
    bool anonymousListing = false;  // an unsigned listing of the bucket is answered
    bool wholeBucketOpen = false;   // every object is served to anyone
  };
  void setPublicSwitches(const PublicSwitches& switches);

 private:
  struct StoredObject {
    std::shared_ptr<const Bytes> bytes;
    int64_t modifiedMs = 0;
    std::string etag;
    std::string contentType = "application/octet-stream";
    bool publicRead = false;
    std::optional<std::string> cacheControl;
    // 0: `bytes` is the body. Else the body has this many bytes: `bytes` repeated, or none kept when
    // `bytes` is empty.
    int64_t repeatTo = 0;

    int64_t size() const { return repeatTo ? repeatTo : static_cast<int64_t>(bytes->size()); }
    // Bytes `start` to `end` (both included) of the body; the whole without either.
    Bytes read(std::optional<int64_t> start, std::optional<int64_t> end) const;
  };
  struct Part {
    Bytes bytes;
    std::string etag;
    int64_t dropped = 0;  // the size of a part whose bytes were not kept
  };
  struct MultipartUpload {
    std::string key;
    int64_t initiatedMs = 0;
    std::map<int, Part> parts;
  };

  void count(const std::string& name);
  ObjectInfo infoOf(const std::string& key, const StoredObject& object) const;
  Bytes readRange(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end,
                  StoredObject* found);
  bool policyOpens(const std::string& key);                                         // with the lock held
  MultipartUpload& uploadFor(const std::string& key, const std::string& uploadId);  // with the lock held

  bool supportsConditionalWrites_;
  bool supportsIfMatch_;
  std::optional<int64_t> partBytesKeptUpTo_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::map<std::string, StoredObject, ObjectKeyLess> objects_;
  std::vector<std::string> uploadOrder_;
  std::unordered_map<std::string, MultipartUpload> uploads_;
  int64_t uploadSerial_ = 0;
  std::map<std::string, int> callCounts_;
  std::vector<std::pair<std::string, int>> partsReceived_;
  std::optional<std::string> bucketPolicy_;
  int policyLag_ = 0;
  int64_t policySetMs_ = 0;
  PublicSwitches switches_;
};

}  // namespace ombrel::storage

#pragma once

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/http_client.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/provider_http.h"
#include "core_storage/src/common/tree_listing.h"
#include "core_storage/src/webdav/webdav_config.h"

namespace ombrel::storage {

// What a WebDAV probe found out about the server at a store's address.
struct WebDavProbe {
  bool ok = false;
  bool ifNoneMatch = false;
  bool ifMatch = false;
  std::string detail;
  std::optional<StoreException> error;  // its message, status and code
  std::exception_ptr errorPtr;          // the same error with its own class
  std::optional<bool> dav;

  std::string toString() const;
};

// True for https, and for plain http to this device only.
bool isHttpsOrLoopback(std::string_view url);

// One folder of a WebDAV server as an object store. Keys become escaped file paths; folders on the
// way are made when a write needs them. Conditional writes are used only once a probe has shown
// that the server evaluates them; large streamed writes and multipart uploads use the chunked
// uploads of Nextcloud-style addresses.
class WebDavObjectStore final : public ObjectStore,
                                public StreamingStore,
                                public DescribedStore,
                                public ServerClock {
 public:
  struct Options {
    Clock* clock = nullptr;                       // none: the system clock
    HttpClient* client = nullptr;                 // none: a client owned by the store
    std::optional<uint64_t> seed = std::nullopt;  // probe and upload names
    int attempts = 4;
  };
  // Throws StoreException "WebDAV needs https" ("InsecureUrl") before any request.
  explicit WebDavObjectStore(WebDavConfig config);
  WebDavObjectStore(WebDavConfig config, Options options);
  ~WebDavObjectStore() override;

  // The configuration with the flags learned so far.
  WebDavConfig config() const;
  void close();

  Bytes get(const std::string& key, std::optional<int64_t> start = std::nullopt,
            std::optional<int64_t> end = std::nullopt) override;
  ObjectData getObject(const std::string& key, std::optional<int64_t> start = std::nullopt,
                       std::optional<int64_t> end = std::nullopt) override;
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
  std::optional<int64_t> offsetMs() const override { return tracker_.offsetMs(); }

  // Checks the address (creating missing folders at or below `within`) and learns what the
  // server does with conditions and chunked uploads. Store errors end up in the result. It leaves
  // nothing behind but the folders of a usable address: its objects and its own folder go again.
  WebDavProbe probe(const std::optional<std::string>& within = std::nullopt);
  // Returns once both conditional flags are known; runs one shared probe when they are not.
  void ensureConditionsKnown();

  std::optional<bool> learnedIfNoneMatch() const { return load(ifNoneMatch_); }
  std::optional<bool> learnedIfMatch() const { return load(ifMatch_); }
  std::optional<bool> learnedChunking() const { return load(chunking_); }
  // Whether the server offers locks (class 2 in its OPTIONS answer); conditional writes then hold
  // an exclusive lock on their target.
  std::optional<bool> learnedLocking() const { return load(locking_); }
  std::exception_ptr lastProbeError() const;
  // The uploads folder of Nextcloud-style addresses, when the base URL has that shape.
  const std::optional<Url>& uploadsRoot() const { return uploadsRoot_; }

  static constexpr int64_t kStreamChunkThreshold = 16'777'215;
  static constexpr int64_t kChunkSize = 8'388'608;

 private:
  struct Answer {
    int status = 0;
    HeaderMap headers;
    Bytes body;
    bool ok() const { return status >= 200 && status < 300; }
    std::optional<std::string> header(const std::string& name) const;
  };
  // Flags kept as -1 (unknown), 0 and 1 so that tasks can read them without a lock.
  static std::optional<bool> load(const std::atomic<int>& flag);
  static void storeFlag(std::atomic<int>& flag, std::optional<bool> value);

  Answer request(const std::string& method, const std::string& url, HeaderMap headers = {},
                 std::optional<Bytes> body = std::nullopt, int* attempts = nullptr,
                 std::optional<ByteView> view = std::nullopt);
  std::string urlOf(const std::string& path, bool collection = false) const;
  void ensureFolders(const std::string& path);
  void createFolder(const std::string& folder, bool top);
  bool folderExists(const std::string& folder);
  void forgetFolders(const std::string& path);
  void rebuildFolders(const std::string& path);
  bool namesFolder(const std::string& path);
  bool locksOffered();
  std::optional<std::string> takeLock(const std::string& path);
  void releaseLock(const std::string& path, const std::string& token);

  // An exclusive lock on one path while a conditional write runs; always released at the end.
  class PathLock {
   public:
    PathLock(WebDavObjectStore& store, std::string path, bool wanted);
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;
    // The "if" header that shows the server this writer holds the lock, when it does.
    void addTo(HeaderMap& headers) const;
    void release();
    void take();
    bool held() const { return token_.has_value(); }

   private:
    WebDavObjectStore& store_;
    std::string path_;
    bool wanted_;
    std::optional<std::string> token_;
  };
  std::vector<TreeEntry> children(const std::string& folder);
  bool sameBytes(const std::string& key, ByteView bytes);
  enum class TagNow { changed, stillWeak, turnedStrong };
  // What the object's tag is now against the one a refused If-Match asked for.
  TagNow tagNow(const std::string& key, const std::string& ifMatch);
  ObjectData read(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end);

  std::string newUploadId();
  const Url& chunkRoot() const;
  Url uploadFolder(const Url& root, const std::string& id) const;
  std::optional<ObjectInfo> headIfSize(const std::string& key, int64_t size);
  ObjectInfo moveAssembly(const std::string& key, const Url& folder, int64_t total);
  ObjectInfo chunkedPutStream(const std::string& key, int64_t size, const StreamOpener& open,
                              const PutStreamOptions& options);

  // The number of folders it made; their addresses, deepest last, go into `made` when given.
  size_t checkBase(const std::optional<std::string>& within, std::vector<std::string>* made = nullptr);
  bool matchingIfMatchWorks(const std::string& path, const Bytes& body);
  std::string randomHex(size_t bytes);

  WebDavConfig config_;
  Clock& clock_;
  std::unique_ptr<HttpClient> ownedClient_;
  HttpClient* client_;
  ServerTimeTracker tracker_;
  std::unique_ptr<ProviderHttp> http_;
  std::unique_ptr<TreeLister> lister_;
  std::vector<std::string> baseSegments_;
  std::optional<Url> uploadsRoot_;

  std::mutex randomMutex_;
  std::mt19937_64 random_;

  std::atomic<int> ifNoneMatch_;
  std::atomic<int> ifMatch_;
  std::atomic<int> chunking_;
  std::atomic<int> locking_ = -1;

  // A folder creation or probe that other tasks may join.
  struct Running {
    std::shared_future<void> done;
  };
  mutable std::mutex mutex_;  // guards the fields below
  std::set<std::string> knownFolders_;
  std::map<std::string, std::shared_ptr<Running>> creatingFolders_;
  std::shared_ptr<Running> conditionCheck_;
  std::exception_ptr lastProbeError_;
};

}  // namespace ombrel::storage

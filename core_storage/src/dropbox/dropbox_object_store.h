#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/src/clock.h"
#include "core_base/src/json.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/http_client.h"
#include "core_storage/src/common/oauth_session.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/provider_http.h"
#include "core_storage/src/common/tree_listing.h"
#include "core_storage/src/dropbox/dropbox_config.h"

namespace ombrel::storage {

inline constexpr std::string_view kDropboxContentHost = "content.dropboxapi.com";

// The JSON text of a "dropbox-api-arg" header: plain ASCII, every other UTF-16 unit as \uXXXX.
std::string dropboxApiArg(const Json& argument);
// The cleaned "error_summary" of an error body ("path/not_found/.." gives "path/not_found").
std::string dropboxErrorSummary(ByteView body);
// Dropbox's content hash: SHA-256 over the SHA-256 digests of the 4 MiB blocks, lower-case hex.
std::string dropboxContentHash(ByteView bytes);
// The offset an upload session expects, named in an error answer.
std::optional<int64_t> dropboxCorrectOffset(const Json& json);
// (part size, session id) of a multipart upload id; throws "no such upload" (404).
std::pair<int64_t, std::string> parseDropboxUploadId(std::string_view uploadId);
// The length a part's entity tag records, when it is one of ours for that part number.
std::optional<int64_t> dropboxPartSize(const PartEtag& part);
// Whether a 401 answer says the access token expired or is invalid.
bool isDropboxExpiredToken(int status, ByteView body);

// One page of a recursive folder listing: the files whose paths decode to keys.
struct DropboxListPage {
  std::vector<ObjectInfo> objects;
  bool hasMore = false;
  std::optional<std::string> cursor;
};
// Reads a list_folder answer; throws "listing was not a listing" and "listing truncated without a
// cursor".
DropboxListPage readDropboxListPage(ByteView body);
// Reads a get_space_usage answer; none when it is not a JSON object.
std::optional<StoreSpace> readDropboxSpace(ByteView body);

// The content hash computed piece by piece.
class DropboxContentHasher {
 public:
  void update(ByteView bytes);
  std::string finish();

  static constexpr size_t kBlockSize = 4'194'304;

 private:
  std::unique_ptr<Sha256> block_;
  size_t inBlock_ = 0;
  Bytes digests_;
};

// The app folder of one Dropbox account as an object store, through Dropbox's HTTP API v2. Keys
// become escaped file paths; writes up to 150 MiB are one upload, larger and multipart ones use
// upload sessions; listings are fetched recursively once and paged from a short-lived stash.
class DropboxObjectStore final : public ObjectStore,
                                 public StreamingStore,
                                 public DescribedStore,
                                 public ServerClock {
 public:
  struct Options {
    Clock* clock = nullptr;        // none: the system clock
    HttpClient* client = nullptr;  // none: a client owned by the store
    std::string apiBase = "https://" + std::string(kDropboxApiHost) + "/2/";
    std::string contentBase = "https://" + std::string(kDropboxContentHost) + "/2/";
    std::string tokenEndpoint = OAuthEndpoints::dropbox().token;
    int attempts = 4;
  };

  explicit DropboxObjectStore(DropboxConfig config,
                              OAuthSession::RefreshTokenCallback onRefreshToken = nullptr);
  DropboxObjectStore(DropboxConfig config, OAuthSession::RefreshTokenCallback onRefreshToken,
                     Options options);
  ~DropboxObjectStore() override;

  const DropboxConfig& config() const { return config_; }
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

  // The exception for a non-2xx answer; `key` is the object the call concerns.
  static std::unique_ptr<StoreException> errorFor(int status, ByteView body,
                                                  const std::optional<std::string>& key,
                                                  bool conditional = false);
  static ObjectInfo infoOf(const std::string& key, const Json& metadata);
  // The file metadata of a key, or none (a folder, a deleted entry, nothing there).
  std::optional<Json> metadata(const std::string& key);
  // Commits an upload session of `size` bytes. A repeated commit that meets a conflict succeeds
  // only when the stored object has `contentHash` (unknown: it fails).
  ObjectInfo finishSession(const std::string& key, const std::string& sessionId, int64_t size,
                           bool createOnly, const std::optional<std::string>& contentHash = std::nullopt);

  static constexpr int64_t kSingleUploadLimit = 157'286'400;
  static constexpr int64_t kMaxObjectSize = 2'199'019'061'248;
  static constexpr int64_t kAppendSize = 33'554'432;
  static constexpr int64_t kPartSize = 8'388'608;
  static constexpr int kMaxReopenings = 3;

 private:
  struct Answer {
    int status = 0;
    HeaderMap headers;
    Bytes body;
    bool ok() const { return status >= 200 && status < 300; }
    std::optional<Json> json() const;
  };
  Answer rpc(const std::string& route, const Json& argument, int* attempts = nullptr);
  Answer contentCall(const std::string& route, const Json& argument, ByteView bytes,
                     const AbortSignal* abort = nullptr, int* attempts = nullptr,
                     const std::function<void(int64_t)>& onSent = nullptr);
  ProviderRequest downloadRequest(const std::string& key, std::optional<int64_t> start,
                                  std::optional<int64_t> end) const;
  std::vector<ObjectInfo> listFolder(const std::string& folder);
  void deleteBatch(const std::vector<std::string>& keys);
  ObjectInfo copyOnce(const std::string& sourceKey, const std::string& targetKey, bool retried);

  DropboxConfig config_;
  Clock& clock_;
  std::unique_ptr<HttpClient> ownedClient_;
  HttpClient* client_;
  ServerTimeTracker tracker_;
  std::unique_ptr<OAuthSession> session_;
  std::unique_ptr<ProviderHttp> http_;
  SortedListingStash stash_;
  std::string api_;
  std::string content_;
};

}  // namespace ombrel::storage

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_base/src/json.h"
#include "core_storage/src/common/http_client.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/provider_http.h"
#include "core_storage/src/common/tree_listing.h"
#include "core_storage/src/onedrive/onedrive_config.h"

namespace ombrel::storage {

class OAuthSession;

// One page of a Graph children answer.
struct OneDriveChildrenPage {
  std::vector<TreeEntry> entries;
  std::optional<std::string> nextLink;
};

// One answer inside a Graph JSON batch answer.
struct OneDriveBatchAnswer {
  int status = 0;
  std::optional<std::string> retryAfter;
};

// Readers of Graph answers. They throw StoreException for answers of the wrong shape and never
// anything else.
OneDriveChildrenPage oneDriveChildrenPage(ByteView body, const std::string& folder);
std::map<std::string, OneDriveBatchAnswer> oneDriveBatchAnswers(ByteView body);
// The first offset an upload session asks for next ("nextExpectedRanges"), or none.
std::optional<int64_t> nextExpectedOffset(ByteView body);
// The drive's quota answer; none when it names neither "used" nor "remaining".
std::optional<StoreSpace> oneDriveSpaceOf(ByteView body);
// An item's metadata as an ObjectInfo.
ObjectInfo oneDriveInfoOf(const std::string& key, const Json& item);
// Graph's path address of a key inside the app folder, below `graphUrl`.
std::string oneDriveItemUrl(const std::string& graphUrl, const std::string& key);

// The app folder of one personal OneDrive, through Microsoft Graph. Keys become escaped file
// paths; small unconditional writes are one PUT, every other write goes through an upload session
// in 10 MiB slices; reads follow the pre-authenticated download address without the token.
class OneDriveObjectStore final : public ObjectStore,
                                  public StreamingStore,
                                  public DescribedStore,
                                  public ServerClock {
 public:
  struct Options {
    Clock* clock = nullptr;        // none: the system clock
    HttpClient* client = nullptr;  // none: a client owned by the store
    std::string graphUrl = "https://graph.microsoft.com";
    int attempts = 4;
    std::optional<std::string> tokenUrl = std::nullopt;  // none: Microsoft's consumer token endpoint
  };
  using RefreshTokenCallback = std::function<void(const std::string&)>;

  // The store of a record: an OAuth session turns the configuration's refresh token into access
  // tokens, and every rotated refresh token goes to `onRefreshToken`. Sends nothing until the
  // first request.
  OneDriveObjectStore(const OneDriveConfig& config, RefreshTokenCallback onRefreshToken);
  OneDriveObjectStore(const OneDriveConfig& config, RefreshTokenCallback onRefreshToken, Options options);

  // The store authorises through `bearer` (given true, it must renew the token).
  OneDriveObjectStore(ProviderHttp::Bearer bearer, Options options);
  ~OneDriveObjectStore() override;

  void close();
  HttpClient& client() { return *client_; }
  // The session of a store opened from its configuration; none otherwise.
  OAuthSession* session() { return session_.get(); }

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

  // Gives exactly `length` bytes of a body from `offset`.
  using Slice = std::function<Bytes(int64_t offset, int64_t length)>;
  ObjectInfo uploadSession(const std::string& key, int64_t size, const Slice& slice, bool createOnly,
                           const AbortSignal* abort = nullptr,
                           const std::optional<std::string>& ifMatch = std::nullopt,
                           const std::function<void(int64_t)>& onSent = nullptr);

  static constexpr int64_t kSimpleUploadLimit = 4'194'304;
  static constexpr int64_t kSliceSize = 10'485'760;
  static constexpr int kMostRecoveries = 3;
  static constexpr int64_t kMaxObjectSize = 250'000'000'000;
  static constexpr size_t kBatchSize = 20;

 private:
  struct Answer {
    int status = 0;
    HeaderMap headers;
    Bytes body;
    int attempts = 0;
    bool ok() const { return status >= 200 && status < 300; }
  };
  struct CallOptions {
    const AbortSignal* abort = nullptr;
    bool authorized = true;
    std::optional<Bytes> body = std::nullopt;
    HeaderMap headers = {};
    std::function<void(int64_t)> onSent = nullptr;
  };
  struct Download {
    std::optional<std::string> location;
    Bytes content;
  };
  class ContentCheck;

  Answer call(const std::string& method, const std::string& url);
  Answer call(const std::string& method, const std::string& url, CallOptions options);
  std::string root() const;
  std::string itemUrl(const std::string& key) const;
  std::optional<Json> headItem(const std::string& key);
  Download resolveDownload(const std::string& key);
  Bytes fetchDownload(const std::string& url, const std::string& key, std::optional<int64_t> start,
                      std::optional<int64_t> end);
  std::optional<int64_t> sessionStatus(const std::string& uploadUrl);
  void dropSession(const std::string& uploadUrl);
  std::optional<ObjectInfo> landedAlready(const std::string& key, int64_t size, ContentCheck& check);
  std::vector<TreeEntry> children(const std::string& folder);
  void deleteBatch(const std::vector<std::string>& keys);

  Options options_;
  Clock& clock_;
  std::unique_ptr<HttpClient> ownedClient_;
  HttpClient* client_;
  ServerTimeTracker tracker_;
  std::unique_ptr<ProviderHttp> http_;
  std::unique_ptr<ProviderHttp> oneShot_;  // best-effort requests: one attempt, no retry
  std::unique_ptr<TreeLister> lister_;
  std::unique_ptr<OAuthSession> session_;  // dropped before the client it uses
};

}  // namespace ombrel::storage

#pragma once

// Reads of originals from the stores that hold them. An original ("files/<id>/original") may sit in a
// store other than the home: uploaded before the home moved, kept only where the user chose, or already
// moved out of the home. Its reads go to the stores holding it in list order (then, unless only holders
// may answer, to the others); every other call goes to one inner store.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/fallback_read_store.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/public_access.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/stores/records/library_stores.h"

#include "core/container/provider_container.h"

namespace ombrel::stores {

class OriginalReadStore final : public storage::ObjectStore,
                                public storage::DescribedStore,
                                public storage::ReadingWrapper {
 public:
  struct Options {
    bool holdersOnly = false;
    std::function<void()> onFallback = nullptr;
    int64_t restMs = 60'000;
    Clock* clock = nullptr;  // the system clock when none
  };
  OriginalReadStore(std::shared_ptr<sync::db::LibraryDb> db, LibraryStores stores,
                    std::shared_ptr<storage::ObjectStore> inner, Options options);

  // The store a read of this key goes to. Blocks on the index for an original's rows.
  storage::ObjectStore& storeFor(const std::string& key);

  Bytes get(const std::string& key, std::optional<int64_t> start = std::nullopt,
            std::optional<int64_t> end = std::nullopt) override;
  storage::ObjectData getObject(const std::string& key, std::optional<int64_t> start = std::nullopt,
                                std::optional<int64_t> end = std::nullopt) override;
  std::unique_ptr<storage::ByteStream> openRead(const std::string& key,
                                                std::optional<int64_t> start = std::nullopt,
                                                std::optional<int64_t> end = std::nullopt) override;
  std::optional<storage::ObjectInfo> head(const std::string& key) override;

  // Everything else stays on the inner store.
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options = {}) override;
  storage::ObjectInfo copy(const std::string& sourceKey, const std::string& targetKey, int64_t size,
                           bool publicRead = false) override;
  void deleteObject(const std::string& key) override;
  void deleteMany(const std::vector<std::string>& keys) override;
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options = {}) override;
  std::string createMultipartUpload(const std::string& key) override;
  storage::PartEtag uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                               ByteView bytes) override;
  storage::ObjectInfo completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                              const std::vector<storage::PartEtag>& parts) override;
  void abortMultipartUpload(const std::string& key, const std::string& uploadId) override;
  storage::StoreCapabilities capabilities() const override { return storage::capabilitiesOf(*inner_); }
  std::optional<storage::StoreSpace> space() override { return storage::spaceOf(*inner_); }
  storage::ObjectStore& wrapped() const override { return *inner_; }

  const LibraryStores& stores() const { return stores_; }

 private:
  storage::ObjectStore& readerFor(const std::vector<const StoreEntry*>& order);
  // An original's file_stores rows (store, present). Reads come in runs over the same originals (ranges of
  // one video): rows read while no commit changed the table are kept, so that only a read after a change
  // waits for the database thread. The count moves when the database thread has run the change's stream,
  // which it queues right after the commit: a read in between may still go to the former holders, as one
  // begun just before the commit would, and the fallbacks answer it.
  std::vector<std::pair<std::string, bool>> holdingRows(const std::string& fileId);
  static constexpr size_t kRowsKept = 4'096;

  std::shared_ptr<sync::db::LibraryDb> db_;
  LibraryStores stores_;
  std::shared_ptr<storage::ObjectStore> inner_;
  Options options_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<storage::ObjectStore>> readers_;
  std::shared_ptr<std::atomic<uint64_t>> rowsChanged_ = std::make_shared<std::atomic<uint64_t>>(0);
  sync::db::Subscription rowsWatch_;
  uint64_t rowsAt_ = 0;  // the count the kept rows were read under; 0: the count has not run yet
  std::map<std::string, std::vector<std::pair<std::string, bool>>> rows_;
};

// The file id of "files/<id>/original"; none for every other key.
std::optional<std::string> originalFileId(const std::string& key);

// The home with the mirrors as read fallbacks; the home alone without mirrors.
extern const Provider<std::shared_ptr<storage::ObjectStore>> mirrorReadStoreProvider;
// How many reads a fallback answered.
class FallbackReadCount : public Notifier<int64_t> {
 public:
  int64_t build(Ref&) override { return 0; }
  void add(int64_t n = 1) { setState(state() + n); }
};
extern const NotifierProvider<FallbackReadCount> mirrorFallbackReadsProvider;

// Everything that reads originals: viewing, fetching, restoring.
extern const Provider<std::shared_ptr<storage::ObjectStore>> originalReadStoreProvider;
// Checks and read-backs: only stores that hold a file answer for it.
extern const Provider<std::shared_ptr<storage::ObjectStore>> originalCheckStoreProvider;

}  // namespace ombrel::stores

#include "features/stores/reads/original_reads.h"

#include <QObject>
#include <QPointer>
#include <exception>
#include <set>
#include <string_view>
#include <utility>

#include "core/providers/core_providers.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/table.h"
#include "features/stores/mirror/mirror_stores.h"
#include "features/stores/records/store_providers.h"

namespace ombrel::stores {

using storage::ObjectStore;

std::optional<std::string> originalFileId(const std::string& key) {
  // "files/<id>/original" with an id of at least one character and no "/"; every read asks, so no regex.
  constexpr std::string_view prefix = "files/", suffix = "/original";
  std::string_view text(key);
  if (text.size() <= prefix.size() + suffix.size() || !text.starts_with(prefix) || !text.ends_with(suffix))
    return std::nullopt;
  auto id = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  if (id.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

OriginalReadStore::OriginalReadStore(std::shared_ptr<sync::db::LibraryDb> db, LibraryStores stores,
                                     std::shared_ptr<ObjectStore> inner, Options options)
    : db_(std::move(db)), stores_(std::move(stores)), inner_(std::move(inner)), options_(std::move(options)) {
  // Counts the commits that changed file_stores; the first run counts too, so nothing is kept before it.
  // A closed index keeps nothing: every read looks up, and fails as the index does.
  try {
    rowsWatch_ = db_->database().watch<int>(
        {"file_stores"}, [](sync::db::DbContext&) { return 0; },
        [changed = rowsChanged_](const int&) { changed->fetch_add(1); });
  } catch (const sync::db::LocalIndexClosed&) {
  }
}

ObjectStore& OriginalReadStore::storeFor(const std::string& key) {
  if (stores_.entries.size() < 2) return *inner_;
  auto fileId = originalFileId(key);
  if (!fileId) return *inner_;
  const auto rows = holdingRows(*fileId);
  // Never moved and still in its first home: the original is where it was uploaded.
  if (rows.empty() && stores_.homeIsOrigin()) return *inner_;
  std::set<std::string> present;
  bool originRow = false;
  for (const auto& [store, here] : rows) {
    if (here) present.insert(store);
    if (store == stores_.libraryId) originRow = true;
  }
  if (!originRow) present.insert(stores_.libraryId);

  std::vector<const StoreEntry*> order;
  auto open = stores_.openEntries();
  for (const auto* entry : open)
    if (present.count(entry->id)) order.push_back(entry);
  if (!options_.holdersOnly)
    for (const auto* entry : open)
      if (!present.count(entry->id)) order.push_back(entry);
  if (order.empty()) return *inner_;
  return readerFor(order);
}

std::vector<std::pair<std::string, bool>> OriginalReadStore::holdingRows(const std::string& fileId) {
  // A closed index answers no read, as the lookup would not.
  const uint64_t at = rowsChanged_->load();
  if (!db_->database().isClosed()) {
    std::lock_guard lock(mutex_);
    if (at != 0 && rowsAt_ == at)
      if (auto found = rows_.find(fileId); found != rows_.end()) return found->second;
  }
  auto rows = db_->call([&](sync::db::DbContext& context) {
    std::vector<std::pair<std::string, bool>> out;
    for (auto& row : context.select("SELECT store_id, present FROM file_stores WHERE file_id = ?",
                                    {sync::db::DbValue(fileId)}))
      out.emplace_back(sync::db::convertText(row["store_id"]),
                       sync::db::convertInteger(row["present"], "present") != 0);
    return out;
  });
  // Kept under the count seen before the lookup: a change during it leaves them stale at once.
  if (at == 0) return rows;
  std::lock_guard lock(mutex_);
  if (at != rowsAt_ || rows_.size() >= kRowsKept) {
    rows_.clear();
    rowsAt_ = at;
  }
  rows_[fileId] = rows;
  return rows;
}

ObjectStore& OriginalReadStore::readerFor(const std::vector<const StoreEntry*>& order) {
  if (order.size() == 1) return *order.front()->store;
  std::string key;
  for (const auto* entry : order)
    key += (key.empty() ? "" : ",") + entry->id;
  std::lock_guard lock(mutex_);
  auto found = readers_.find(key);
  if (found != readers_.end()) return *found->second;
  std::vector<ObjectStore*> fallbacks;
  for (size_t i = 1; i < order.size(); ++i)
    fallbacks.push_back(order[i]->store.get());
  auto reader = std::make_unique<storage::FallbackReadStore>(
      *order.front()->store, std::move(fallbacks), options_.onFallback, options_.restMs,
      options_.clock ? *options_.clock : SystemClock::instance());
  return *readers_.emplace(key, std::move(reader)).first->second;
}

Bytes OriginalReadStore::get(const std::string& key, std::optional<int64_t> start,
                             std::optional<int64_t> end) {
  return storeFor(key).get(key, start, end);
}

storage::ObjectData OriginalReadStore::getObject(const std::string& key, std::optional<int64_t> start,
                                                 std::optional<int64_t> end) {
  return storeFor(key).getObject(key, start, end);
}

std::unique_ptr<storage::ByteStream> OriginalReadStore::openRead(const std::string& key,
                                                                 std::optional<int64_t> start,
                                                                 std::optional<int64_t> end) {
  return storeFor(key).openRead(key, start, end);
}

std::optional<storage::ObjectInfo> OriginalReadStore::head(const std::string& key) {
  return storeFor(key).head(key);
}

storage::ObjectInfo OriginalReadStore::put(const std::string& key, ByteView bytes,
                                           const storage::PutOptions& options) {
  return inner_->put(key, bytes, options);
}

storage::ObjectInfo OriginalReadStore::copy(const std::string& sourceKey, const std::string& targetKey,
                                            int64_t size, bool publicRead) {
  return inner_->copy(sourceKey, targetKey, size, publicRead);
}

void OriginalReadStore::deleteObject(const std::string& key) {
  inner_->deleteObject(key);
}

void OriginalReadStore::deleteMany(const std::vector<std::string>& keys) {
  inner_->deleteMany(keys);
}

storage::ListPage OriginalReadStore::list(const std::string& prefix, const storage::ListOptions& options) {
  return inner_->list(prefix, options);
}

std::string OriginalReadStore::createMultipartUpload(const std::string& key) {
  return inner_->createMultipartUpload(key);
}

storage::PartEtag OriginalReadStore::uploadPart(const std::string& key, const std::string& uploadId,
                                                int partNumber, ByteView bytes) {
  return inner_->uploadPart(key, uploadId, partNumber, bytes);
}

storage::ObjectInfo OriginalReadStore::completeMultipartUpload(const std::string& key,
                                                               const std::string& uploadId,
                                                               const std::vector<storage::PartEtag>& parts) {
  return inner_->completeMultipartUpload(key, uploadId, parts);
}

void OriginalReadStore::abortMultipartUpload(const std::string& key, const std::string& uploadId) {
  inner_->abortMultipartUpload(key, uploadId);
}

namespace {

// The original read store over `inner`, or inner itself while locked or with one store.
std::shared_ptr<ObjectStore> originalReadsOver(Ref& ref, std::shared_ptr<ObjectStore> inner,
                                               bool holdersOnly) {
  auto stores = libraryStoresOrNull(ref);
  if (!stores || stores->entries.size() < 2) return inner;
  OriginalReadStore::Options options;
  options.holdersOnly = holdersOnly;
  if (!holdersOnly) {
    // Fallback reads happen on workers; the count changes on the UI thread while this build lives.
    QObject* context = new QObject();
    ref.onDispose([context] { context->deleteLater(); });
    auto* container = &ref.container();
    options.onFallback = [guard = QPointer<QObject>(context), container] {
      QMetaObject::invokeMethod(
          guard.data(), [container] { container->notifier(mirrorFallbackReadsProvider).add(); },
          Qt::QueuedConnection);
    };
  }
  return std::make_shared<OriginalReadStore>(ref.watch(databaseProvider), std::move(*stores),
                                             std::move(inner), std::move(options));
}

}  // namespace

const Provider<std::shared_ptr<ObjectStore>> mirrorReadStoreProvider("mirrorReadStoreProvider", [](Ref& ref) {
  return mirrorReadStoreOf(ref);
});

const NotifierProvider<FallbackReadCount> mirrorFallbackReadsProvider("mirrorFallbackReadsProvider",
                                                                      Lifetime::keep);

const Provider<std::shared_ptr<ObjectStore>> originalReadStoreProvider(
    "originalReadStoreProvider",
    [](Ref& ref) { return originalReadsOver(ref, ref.watch(mirrorReadStoreProvider), false); });

const Provider<std::shared_ptr<ObjectStore>> originalCheckStoreProvider(
    "originalCheckStoreProvider",
    [](Ref& ref) { return originalReadsOver(ref, ref.watch(objectStoreProvider), true); });

}  // namespace ombrel::stores

#include "features/albums/flows/album_merge.h"

#include <future>
#include <memory>
#include <set>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/key_scratch.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/oplog/collection_tree.h"
#include "features/albums/writer/album_writer.h"

namespace ombrel {

namespace {

using sync::db::CollectionRow;
using sync::db::DbValue;

std::vector<DbValue> mergeIdValues(const std::vector<std::string>& ids) {
  return {ids.begin(), ids.end()};
}

bool usable(const std::optional<CollectionRow>& row) {
  return row && !row->deletedHlc() && !row->keyWrappedJson().empty();
}

void repointMerged(sync::db::LibraryDb& db, sync::OpWriter& writer, const sync::CollectionTree& tree,
                   const std::vector<std::string>& marked, const std::string& survivorId) {
  const std::string in = sync::db::placeholders(marked.size());
  const auto mappings = db.call([&](sync::db::DbContext& context) {
    std::vector<std::string> keys;
    for (const auto& row : context.select(
             "SELECT key FROM kv WHERE substr(key, 1, 17) = 'sourceCollection:' AND value IN (" + in + ")",
             mergeIdValues(marked)))
      keys.push_back(std::get<std::string>(row.at(0)));
    return keys;
  });
  for (const auto& key : mappings)
    db.putKv(key, survivorId);
  if (!mappings.empty()) {
    // A survivor never placed by an op would fall to wherever a folder import puts it; pin it where it is.
    auto survivor = sync::db::collectionById(db, survivorId);
    if (survivor && survivor->parentHlc().empty()) {
      auto parent = tree.parents().find(survivorId);
      writeCollectionMoved(writer, survivorId,
                           parent == tree.parents().end() ? std::nullopt : std::optional(parent->second));
    }
  }
  std::vector<DbValue> args{DbValue(survivorId)};
  for (const auto& id : marked)
    args.emplace_back(id);
  db.call([&](sync::db::DbContext& context) {
    context.execute("UPDATE upload_queue SET collection_id = ? WHERE collection_id IN (" + in + ")", args,
                    {"upload_queue"});
  });
}

// Writes each batch on the database thread while the caller rewraps the next. A batch is sent only once
// the one before it is written, and its failure comes out at the next send or at finish: nothing after a
// failed batch is written. The merge blocks, so it never runs on the database thread.
class BatchWriter {
 public:
  BatchWriter(sync::db::LibraryDb& db, sync::OpWriter& writer) : db_(db), writer_(writer) {}
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;
  ~BatchWriter() {
    if (pending_.valid()) pending_.wait();  // the work refers to the writer: never left running
  }

  void send(std::vector<sync::OpPtr> ops) {
    finish();
    if (ops.empty()) return;
    pending_ = db_.post([this, ops = std::move(ops)](sync::db::DbContext& context) mutable {
      writer_.writeAllWithin(context, std::move(ops));
    });
  }
  void finish() {
    if (pending_.valid()) pending_.get();
  }

 private:
  sync::db::LibraryDb& db_;
  sync::OpWriter& writer_;
  std::future<void> pending_;
};

}  // namespace

std::vector<sync::db::FileCollectionRow> liveLinks(sync::db::LibraryDb& db,
                                                   const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  return db.call([&](sync::db::DbContext& context) {
    return context.selectRows(
        db.fileCollections(),
        sync::db::Condition{
            "\"removed\" = 0 AND \"collection_id\" IN (" + sync::db::placeholders(ids.size()) +
                ") AND EXISTS (SELECT 1 FROM files f WHERE f.id = \"file_id\" AND f.deleted_hlc IS "
                "NULL) ORDER BY rowid",
            mergeIdValues(ids)});
  });
}

AlbumMergeResult mergeAlbums(sync::db::LibraryDb& db, const sync::SodiumSyncCrypto& crypto,
                             sync::OpWriter& writer, const std::vector<std::string>& others,
                             const std::string& survivorId,
                             const std::function<void(int64_t, int64_t)>& onProgress) {
  auto progress = [&](int64_t done, int64_t total) {
    if (onProgress) onProgress(done, total);
  };
  auto survivor = sync::db::collectionById(db, survivorId);
  if (!survivor || survivor->keyWrappedJson().empty()) throw AlbumMergeRefused(kMergeSurvivorMissing);
  const crypto::GuardedKey survivorKey = crypto.collectionKey(survivor->keyWrappedJson());
  if (!usable(sync::db::collectionById(db, survivorId))) throw AlbumMergeRefused(kMergeSurvivorMissing);

  const auto rows =
      db.call([&](sync::db::DbContext& context) { return context.selectRows(db.collections()); });
  std::map<std::string, const CollectionRow*> byId;
  for (const auto& row : rows)
    byId[row.id()] = &row;
  const sync::CollectionTree tree(rows);

  std::vector<std::string> settled;
  std::set<std::string> settledSet;
  for (const auto& id : others) {
    auto row = byId.find(id);
    if (id == survivorId || settledSet.count(id) || row == byId.end() || row->second->deletedHlc()) continue;
    for (const auto& below : tree.descendants(id))
      if (below == survivorId) throw AlbumMergeRefused(kMergeIntoInside);
    settled.push_back(id);
    settledSet.insert(id);
  }

  AlbumMergeResult result;
  std::set<std::string> present, failed;
  for (const auto& link : liveLinks(db, {survivorId}))
    present.insert(link.fileId());
  const auto links = liveLinks(db, settled);
  const int64_t total = int64_t(links.size());
  progress(0, total);
  // Each album's key is unwrapped once and a photo's key read through the membership at hand: a look-up
  // of the file's memberships per photo would cost more than the merge. Only a membership that does not
  // open sends the photo through its other memberships.
  std::map<std::string, std::optional<crypto::GuardedKey>> albumKeys;
  // A photo's key passes through one scratch, and the album keys stay readable until the merge ends: a
  // guarded key per photo and a protection change per use were system calls that outweighed the crypto.
  crypto::KeyScratch scratch;
  std::vector<std::unique_ptr<crypto::GuardedKey::ReadScope>> readable;
  readable.push_back(std::make_unique<crypto::GuardedKey::ReadScope>(survivorKey));
  auto rewrapped = [&](const sync::db::FileCollectionRow& link) {
    auto album = albumKeys.find(link.collectionId());
    if (album == albumKeys.end()) {
      std::optional<crypto::GuardedKey> key;
      try {
        key.emplace(crypto.collectionKey(byId.at(link.collectionId())->keyWrappedJson()));
      } catch (const crypto::CryptoFailure&) {
      }
      album = albumKeys.emplace(link.collectionId(), std::move(key)).first;
      if (album->second) readable.push_back(std::make_unique<crypto::GuardedKey::ReadScope>(*album->second));
    }
    if (album->second) {
      // The stored compact form is read without building a JSON tree.
      try {
        if (auto wrapped = crypto::Wrapped::fromText(link.fileKeyWrappedJson().value_or("")))
          return scratch.rewrap(*wrapped, *album->second, survivorKey).toJson();
      } catch (const crypto::CryptoFailure&) {
      }
    }
    return wrapKeyJson(crypto.fileKey(db, link.fileId()), survivorKey);
  };
  std::vector<sync::OpPtr> queued;
  BatchWriter batches(db, writer);
  int64_t done = 0;
  for (const auto& link : links) {
    const std::string& file = link.fileId();
    if (!present.count(file) && !failed.count(file)) {
      std::optional<Json> wrapped;
      try {
        wrapped = rewrapped(link);
      } catch (const crypto::CryptoFailure&) {
        wrapped.reset();
      }
      if (wrapped) {
        auto op = std::make_shared<sync::FileAddedToCollection>();
        op->fileId = file;
        op->collectionId = survivorId;
        op->fileKeyByCollectionKey = std::move(*wrapped);
        queued.push_back(std::move(op));
        ++result.added;
        present.insert(file);
      } else {
        failed.insert(file);
      }
      if (queued.size() == kMergeBatch) {
        batches.send(std::move(queued));
        queued.clear();
      }
    }
    progress(++done, total);
  }
  batches.send(std::move(queued));
  batches.finish();

  for (const auto& id : settled)
    for (const auto& child : tree.childrenOf(id))
      if (!settledSet.count(child)) writeCollectionMoved(writer, child, survivorId);

  std::vector<std::string> marked;
  for (const auto& id : settled) {
    int64_t unopened = 0;
    std::vector<sync::OpPtr> removals;
    for (const auto& link : links) {
      if (link.collectionId() != id) continue;
      if (failed.count(link.fileId())) {
        ++unopened;
      } else {
        auto op = std::make_shared<sync::FileRemovedFromCollection>();
        op->fileId = link.fileId();
        op->collectionId = id;
        removals.push_back(std::move(op));
      }
    }
    if (unopened == 0) {
      marked.push_back(id);
    } else {
      result.unopened[id] = unopened;
      writer.writeAll(std::move(removals));
    }
  }
  if (!marked.empty()) repointMerged(db, writer, tree, marked, survivorId);
  std::vector<sync::OpPtr> deletions;
  for (const auto& id : marked) {
    auto op = std::make_shared<sync::CollectionDeleted>();
    op->collectionId = id;
    deletions.push_back(std::move(op));
  }
  writer.writeAll(std::move(deletions));
  result.deleted = marked;
  return result;
}

}  // namespace ombrel

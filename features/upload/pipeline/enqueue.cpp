/*
 * Turns candidate files into rows of upload_queue, and gives files their place in collections by
 * wrapping keys. Both enqueue calls settle the set of backed-up ids first, then open one
 * transaction in which each group drops what is backed up, matches the rest against unfinished
 * rows, and either revives a failed row or inserts a new one. The collection functions work on a
 * chain of keys: the master key wraps a collection's key, and that key wraps the file's. Joining a
 * further collection therefore means unwrapping the file key through one membership and wrapping
 * it again for the target.
 */
#include "features/upload/pipeline/enqueue.h"

#include <algorithm>
#include <map>

#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/library_setup.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/upload_operations_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"

namespace ombrel {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::LibraryDb;

// Source ids per select, which keeps the bound values (at most 501 with the source kind) within
// SQLite's limit for one statement. 1200 candidates are looked up as 500, 500 and 200.
constexpr size_t kSlice = 500;

// Writes through the caller's context, so the key is committed or rolled back together with the
// queue row it describes.
void putKvIn(DbContext& context, const std::string& key, const std::string& value) {
  context.execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)", {DbValue(key), DbValue(value)});
}

// The newest uncancelled loose operation of the kind, or a new one.
int64_t looseOperation(LibraryDb& db, DbContext& context, const std::string& sourceKind, int64_t nowMs) {
  std::string groupKey = "loose:" + sourceKind;
  // A cancelled operation is passed over, so new files never join one the person has stopped; the
  // next call then makes a fresh operation under the same group key.
  auto rows = context.select(
      "SELECT id FROM upload_operations WHERE group_key = ? AND cancelled_ms IS NULL ORDER BY id DESC LIMIT "
      "1",
      {DbValue(groupKey)});
  if (!rows.empty()) return sync::db::convertInteger(rows.front()["id"], "id");
  auto row =
      sync::db::UploadOperationsCompanion::insert(operationOriginFor(sourceKind), "Other uploads", nowMs);
  row.groupKey = std::optional<std::string>(groupKey);
  return context.insert(db.uploadOperations(), row);
}

}  // namespace

std::string newUuid() {
  return crypto::newLibraryId();
}

std::string operationOriginFor(const std::string& sourceKind) {
  static const std::map<std::string, std::string> origins{
      {"staged_file", "drop"},   {"plain_file", "files"},         {"folder_file", "files"},
      {"macos_file", "watched"}, {"apple_photo", "apple_photos"}, {"android_asset", "camera_roll"}};
  auto it = origins.find(sourceKind);
  // A source kind not in the table counts as a drop.
  return it == origins.end() ? "drop" : it->second;
}

namespace {

// Queues one group of candidates inside the caller's transaction.
int64_t enqueueGroupIn(LibraryDb& db, DbContext& context, const std::vector<SourceCandidate>& candidates,
                       const std::string& collectionId, std::optional<int64_t> operationId,
                       const std::string& sourceKind, const std::set<std::string>& backedUpIds,
                       int64_t nowMs) {
  // Points into the caller's vector, which must stay unchanged until the group is queued.
  std::vector<const SourceCandidate*> kept;
  for (const auto& candidate : candidates) {
    // A replacement is kept even when its id is among the backed-up ones, and the record of the
    // earlier source item goes in the same transaction.
    if (candidate.replace) {
      context.execute("DELETE FROM source_items WHERE source_kind = ? AND source_id = ?",
                      {DbValue(sourceKind), DbValue(candidate.sourceId)});
      kept.push_back(&candidate);
    } else if (!backedUpIds.count(candidate.sourceId)) {
      kept.push_back(&candidate);
    }
  }
  if (kept.empty()) return 0;

  // The unfinished row of each source id. Rows under a cancelled operation are left out, so a file
  // whose upload was cancelled can be queued again.
  std::map<std::string, sync::db::UploadQueueRow> unfinished;
  for (size_t start = 0; start < kept.size(); start += kSlice) {
    size_t end = std::min(kept.size(), start + kSlice);
    std::string sql =
        "SELECT * FROM upload_queue WHERE source_kind = ? AND status NOT IN ('done', 'duplicate') AND "
        "(operation_id IS NULL OR operation_id NOT IN (SELECT id FROM upload_operations WHERE "
        "cancelled_ms IS NOT NULL)) AND source_id IN (";
    std::vector<DbValue> args{DbValue(sourceKind)};
    for (size_t i = start; i < end; ++i) {
      sql += i == start ? "?" : ", ?";
      args.emplace_back(kept[i]->sourceId);
    }
    sql += ") ORDER BY id ASC";
    for (auto& row : context.select(sql, args)) {
      auto mapped = db.uploadQueue().map(std::move(row));
      auto id = mapped.sourceId();
      // Rows come in ascending id, so the last one assigned wins: of rows 7 and 12 for one source,
      // 12 stays.
      unfinished.insert_or_assign(id, std::move(mapped));
    }
  }

  int64_t count = 0;
  std::vector<const SourceCandidate*> fresh;
  // Catches an id that occurs twice within this group. A repeat in a later group of the same
  // transaction is caught by the select above, which already sees the rows inserted here.
  std::set<std::string> added;
  std::vector<int64_t> explicitIds;
  std::vector<int64_t> reviewIds;
  for (const auto* candidate : kept) {
    auto it = unfinished.find(candidate->sourceId);
    if (it == unfinished.end()) {
      // A row that is unfinished but not failed, or failed without `retryFailed`, matches neither
      // branch: it is left as it is and not counted.
      if (added.insert(candidate->sourceId).second) fresh.push_back(candidate);
    } else if (it->second.status() == sync::db::queue_status::failed && candidate->retryFailed) {
      context.execute(
          "UPDATE upload_queue SET status = 'pending', attempts = 0, last_error = NULL, updated_ms = ? "
          "WHERE id = ?",
          {DbValue(nowMs), DbValue(it->second.id())});
      ++count;
      if (candidate->explicitUpload) explicitIds.push_back(it->second.id());
    }
  }

  if (!fresh.empty()) {
    // Found or created only when there is a new row to hold, so a call that merely revives failed
    // rows makes no empty operation. Revived rows keep the operation they had.
    int64_t operation = operationId ? *operationId : looseOperation(db, context, sourceKind, nowMs);
    for (const auto* candidate : fresh) {
      auto row =
          sync::db::UploadQueueCompanion::insert(sourceKind, candidate->sourceId, collectionId, nowMs, nowMs);
      row.displayName = candidate->displayName;
      row.sizeBytes = candidate->sizeBytes;
      row.operationId = std::optional<int64_t>(operation);
      // A candidate that brings its facts is marked prepared at once and gets its file id here;
      // for others these columns are not set.
      if (const auto& facts = candidate->facts) {
        row.fileId = std::optional<std::string>(newUuid());
        row.preparedMs = std::optional<int64_t>(nowMs);
        row.captureMs = std::optional<int64_t>(facts->captureMs);
        row.tzOffsetMin = facts->tzOffsetMin;
        row.width = std::optional<int64_t>(facts->width);
        row.height = std::optional<int64_t>(facts->height);
        row.mediaKind = std::optional<std::string>(facts->kind);
        row.durationMs = facts->durationMs;
        row.mime = facts->mime;
      }
      int64_t id = context.insert(db.uploadQueue(), row);
      // Explicit wins when both flags are set: such a row gets no review key.
      if (candidate->explicitUpload)
        explicitIds.push_back(id);
      else if (candidate->review)
        reviewIds.push_back(id);
      ++count;
    }
  }
  // The keys carry the row id, such as "uploadExplicit:42", so they can be written only once the
  // rows exist.
  for (int64_t id : explicitIds)
    putKvIn(context, "uploadExplicit:" + std::to_string(id), "1");
  for (int64_t id : reviewIds)
    putKvIn(context, "uploadReview:" + std::to_string(id), "1");
  // Of five candidates with one backed up, one already pending, one failed with `retryFailed` and
  // two new, the count is 3.
  return count;
}

// The source ids already backed up: the caller's set as it is (a walk passes the same one to every batch),
// else read once here.
class BackedUpIds {
 public:
  // Keeps a pointer to the given set instead of a copy, so that set must outlive this object. An
  // empty set still counts as given and is not read again from the database.
  BackedUpIds(LibraryDb& db, const std::string& sourceKind, const std::optional<std::set<std::string>>& given)
      : given_(given ? &*given : nullptr) {
    if (!given_) read_ = sync::db::backedUpSourceIds(db, sourceKind);
  }
  const std::set<std::string>& ids() const { return given_ ? *given_ : read_; }

 private:
  const std::set<std::string>* given_;
  std::set<std::string> read_;
};

}  // namespace

int64_t enqueueUploads(LibraryDb& db, const std::vector<SourceCandidate>& candidates,
                       const std::string& collectionId, std::optional<int64_t> operationId,
                       const std::string& sourceKind, const std::optional<std::set<std::string>>& backedUp,
                       int64_t nowMs) {
  // Returns before the backed-up ids are read, which an empty call does not need.
  if (candidates.empty()) return 0;
  const BackedUpIds backedUpIds(db, sourceKind, backedUp);
  return db.call([&](DbContext& context) {
    return context.transaction([&]() -> int64_t {
      return enqueueGroupIn(db, context, candidates, collectionId, operationId, sourceKind, backedUpIds.ids(),
                            nowMs);
    });
  });
}

int64_t enqueueUploadGroups(LibraryDb& db, const std::vector<EnqueueGroup>& groups,
                            std::optional<int64_t> operationId, const std::string& sourceKind,
                            const std::optional<std::set<std::string>>& backedUp, int64_t nowMs) {
  // Also true for an empty list of groups, so that case ends here without a transaction.
  if (std::all_of(groups.begin(), groups.end(),
                  [](const EnqueueGroup& group) { return group.candidates.empty(); }))
    return 0;
  // Read once and shared by the groups, before the transaction begins.
  const BackedUpIds backedUpIds(db, sourceKind, backedUp);
  return db.call([&](DbContext& context) {
    return context.transaction([&]() -> int64_t {
      int64_t count = 0;
      for (const auto& group : groups)
        count += enqueueGroupIn(db, context, group.candidates, group.collectionId, operationId, sourceKind,
                                backedUpIds.ids(), nowMs);
      return count;
    });
  });
}

std::string ensureSourceCollection(LibraryDb& db, const std::string& deviceId,
                                   const crypto::LibraryKeys& keys, const std::string& name,
                                   const std::string& sourceKey, sync::OpWriter& writer,
                                   const std::string& kind) {
  std::string kvKey = "sourceCollection:" + sourceKey;
  if (auto recorded = sync::db::getKv(db, kvKey)) {
    auto collection = sync::db::collectionById(db, *recorded);
    // The recorded id counts only while its collection exists and has no deletion stamp. Otherwise
    // a new collection is made below and its id overwrites the recorded one.
    if (collection && !collection->deletedHlc()) return *recorded;
  }
  std::string id = newUuid();
  crypto::GuardedKey collectionKey = crypto::GuardedKey::random(32);
  Json wrapped = crypto::wrapKey(collectionKey, keys.masterKey()).toJson();
  // The path passed along contains the new id, so the id has to be settled before the name is
  // sealed.
  std::string sealedName =
      base64Encode(crypto::sealBlob(toBytes(name), collectionKey, "collections/" + id + "/name"));
  // The key has done its work once it is wrapped and the name is sealed; nothing below may use it.
  collectionKey.dispose();
  // The op writer runs its own transaction; the kv key follows it, so a failure leaves at worst a
  // collection that the next call replaces.
  writer.createCollection(id, wrapped, kind, sealedName, deviceId);
  db.putKv(kvKey, id);
  return id;
}

void addFileToCollection(const std::string& collectionId, LibraryDb& db, const std::string& fileId,
                         const crypto::LibraryKeys& keys, sync::OpWriter& writer) {
  auto memberships = sync::db::fileCollectionsOf(db, fileId);
  // A removed membership does not count as being there, so a file taken out of a collection can be
  // added again.
  for (const auto& membership : memberships)
    if (!membership.removed() && membership.collectionId() == collectionId) return;
  auto target = sync::db::collectionById(db, collectionId);
  if (!target || target->deletedHlc() || target->keyWrappedJson().empty()) return;

  std::optional<crypto::GuardedKey> fileKey;
  // The first membership with both wrapped keys present supplies the file key. Being removed does
  // not rule it out, as only its key is needed.
  for (const auto& membership : memberships) {
    if (!membership.fileKeyWrappedJson() || membership.fileKeyWrappedJson()->empty()) continue;
    auto collection = sync::db::collectionById(db, membership.collectionId());
    if (!collection || collection->keyWrappedJson().empty()) continue;
    auto collectionWrapped = parseJson(collection->keyWrappedJson());
    auto fileWrapped = parseJson(*membership.fileKeyWrappedJson());
    // A wrapped key that is there but is not a JSON object ends the call with an exception; later
    // memberships are not tried in its place.
    if (!collectionWrapped || !collectionWrapped->is_object() || !fileWrapped || !fileWrapped->is_object())
      throw crypto::CryptoFailure("wrapped key is not an object");
    crypto::GuardedKey collectionKey =
        crypto::unwrapKey(crypto::Wrapped::fromJson(*collectionWrapped), keys.masterKey());
    fileKey = crypto::unwrapKey(crypto::Wrapped::fromJson(*fileWrapped), collectionKey);
    break;
  }
  if (!fileKey) return;
  auto targetWrapped = parseJson(target->keyWrappedJson());
  if (!targetWrapped || !targetWrapped->is_object())
    throw crypto::CryptoFailure("wrapped key is not an object");
  crypto::GuardedKey targetKey =
      crypto::unwrapKey(crypto::Wrapped::fromJson(*targetWrapped), keys.masterKey());
  // The file key itself stays the same, so the stored file needs no new encryption; only this
  // wrapping for the target is new.
  Json wrappedFileKey = crypto::wrapKey(*fileKey, targetKey).toJson();
  targetKey.dispose();
  fileKey->dispose();
  writer.addToCollection(fileId, collectionId, wrappedFileKey);
}

}  // namespace ombrel

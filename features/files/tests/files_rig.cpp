/*
 * Builds test state by sending real operations through the rig's op writer, and reads the results
 * back from the index and its outbox. Folders, files, memberships and trashing go through writers,
 * while upload operations and queue rows are inserted with plain SQL. Collections have to exist
 * before files are put in them, because each file key is wrapped under a key read from the
 * collection's row. The outbox left by those writes can be listed, or replayed into a second
 * index.
 */
#include "features/files/tests/files_rig.h"

#include "core_base/src/base64.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/src/db/upload_tables.h"
#include "core_sync/src/oplog/op.h"

namespace ombrel::files::testing {

using sync::db::DbValue;

// The whole batch is checked before anything is applied, so a matching op in last place still
// leaves the index untouched by this call.
void FailingFilesReplicator::applyAll(sync::db::DbContext& context, const std::vector<sync::OpPtr>& ops) {
  for (const auto& op : ops)
    if (op->kind() == failOn) throw std::runtime_error("disk full");
  real_.applyAll(context, ops);
}

FilesRig::FilesRig()
    : keys("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
           crypto::GuardedKey::random()) {}

std::string FilesRig::folder(const std::string& name, const std::optional<std::string>& parent) {
  return albums.create(name, kFileFolderKind, parent);
}

std::string FilesRig::root() {
  // Counts requests, not creations: the mover reaches this through its callback, so two requests
  // give 2 even if both return the same id.
  ++rootsMade;
  return sync::db::ensureFilesRoot(sources);
}

void FilesRig::deleteFolder(const std::string& id) {
  writeCollectionDeleted(writer, id);
}

void FilesRig::addFile(const std::string& id, const std::string& name, const std::string& collectionId,
                       int64_t sizeBytes) {
  // The collection key is unwrapped from the stored row with the master key, so `collectionId`
  // must already be in the index.
  crypto::GuardedKey collectionKey =
      collectionKeyOf(sync::db::collectionById(*index, collectionId), keys.masterKey());
  auto fileKey = crypto::GuardedKey::random();
  Json meta{{"kind", "file"}, {"fileName", name}, {"sizeBytes", sizeBytes}};
  auto op = std::make_shared<sync::FileAdded>();
  op->fileId = id;
  op->collectionId = collectionId;
  op->fileKeyByCollectionKey = crypto.wrapJson(fileKey, collectionKey);
  // The metadata is sealed under the file's own key and a string holding its id, "files/f1/meta"
  // for id "f1". Only the wrapped file key depends on the collection.
  op->meta = base64Encode(crypto::sealBlob(asBytes(meta.dump()), fileKey, "files/" + id + "/meta"));
  op->fileEncVersion = 2;
  op->blobEncVersion = 1;
  op->originalBytes = sizeBytes;
  writer.write(op);
}

void FilesRig::addTo(const std::string& fileId, const std::string& collectionId) {
  // The existing file key is recovered and wrapped again for the second collection. A fresh key
  // here would not open the metadata already sealed.
  auto fileKey = crypto.fileKey(*index, fileId);
  crypto::GuardedKey collectionKey =
      collectionKeyOf(sync::db::collectionById(*index, collectionId), keys.masterKey());
  writer.addToCollection(fileId, collectionId, crypto.wrapJson(fileKey, collectionKey));
}

void FilesRig::trash(const std::string& fileId) {
  writer.trashFiles({fileId});
}

int64_t FilesRig::operation(bool cancelled) {
  return index->call([&](sync::db::DbContext& context) {
    context.execute(
        "INSERT INTO upload_operations (kind, name, created_ms, cancelled_ms) VALUES ('files', 'x', ?, ?)",
        {DbValue(nowMs), cancelled ? DbValue(nowMs) : DbValue()});
    // SQLite keeps the last row id per connection, so it is read in the same call as the insert,
    // before another insert can replace it.
    return sync::db::convertInteger(context.select("SELECT last_insert_rowid() AS id").at(0)["id"], "id");
  });
}

int64_t FilesRig::queue(const std::string& name, const std::string& collectionId, const std::string& status,
                        std::optional<int64_t> operationId, int64_t sizeBytes) {
  return index->call([&](sync::db::DbContext& context) {
    context.execute(
        "INSERT INTO upload_queue (source_kind, source_id, display_name, size_bytes, collection_id, status, "
        "created_ms, updated_ms, operation_id) VALUES ('plain_file', ?, ?, ?, ?, ?, ?, ?, ?)",
        {DbValue("/inbox/" + name), DbValue(name), DbValue(sizeBytes), DbValue(collectionId), DbValue(status),
         DbValue(nowMs), DbValue(nowMs), operationId ? DbValue(*operationId) : DbValue()});
    return sync::db::convertInteger(context.select("SELECT last_insert_rowid() AS id").at(0)["id"], "id");
  });
}

std::string FilesRig::queueCollection(int64_t id) {
  return index->call([&](sync::db::DbContext& context) {
    return sync::db::convertText(
        context.select("SELECT collection_id FROM upload_queue WHERE id = ?", {DbValue(id)})
            .at(0)["collection_id"]);
  });
}

std::set<std::string> FilesRig::memberships(const std::string& fileId) {
  std::set<std::string> ids;
  for (const auto& row : sync::db::fileCollectionsOf(*index, fileId))
    if (!row.removed()) ids.insert(row.collectionId());
  return ids;
}

std::vector<std::string> FilesRig::outboxKinds() {
  std::vector<std::string> kinds;
  // A row that does not parse yields an empty kind instead of being skipped, so positions still
  // match the outbox rows.
  for (const auto& row : sync::db::unsentOutbox(*index))
    kinds.push_back(parseJson(row.opJson()).value_or(Json::object()).value("t", ""));
  return kinds;
}

size_t FilesRig::outboxSize() {
  return sync::db::unsentOutbox(*index).size();
}

FilesMover FilesRig::mover() {
  // The callback captures `this`, so the rig must outlive the mover it returns.
  return FilesMover({*index, writer, moveKeys, [this] { return root(); }, deviceClock, {}});
}

FilesIndexPtr FilesRig::secondDevice() {
  sync::db::fixtures::TestIndex other;
  sync::IndexReplicator replica(*other, crypto);
  std::vector<sync::OpPtr> ops;
  for (const auto& row : sync::db::unsentOutbox(*index))
    ops.push_back(sync::OpCodec::decode(*parseJson(row.opJson())));
  // The ops go through a plain index replicator, so `failOn` has no effect here, and one
  // transaction covers them all. The second index is local to this method, so the result is loaded
  // before it goes away.
  other->call(
      [&](sync::db::DbContext& context) { context.transaction([&] { replica.applyAll(context, ops); }); });
  return loadFilesIndex(*other);
}

}  // namespace ombrel::files::testing

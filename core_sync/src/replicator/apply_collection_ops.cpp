/*
 * Merges collection and membership ops into their rows by stamp rather than by order of arrival.
 * Name, parent, cover and membership each carry a stamp of their own, so a late move does not
 * disturb a newer name. An op that arrives before its collection's creation makes the row itself,
 * and the creation fills in the rest afterwards. Each method tells whether it changed the index,
 * which the batch code counts.
 */
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/replicator/index_rows.h"
#include "core_sync/src/replicator/replicator.h"

namespace ombrel::sync {
namespace {

using db::DbValue;

}  // namespace

// Handles two independent parts: the creation facts, written once, and the name, which competes by
// stamp. If a rename stamped 7 came first, a creation stamped 5 still delivers kind and key but
// leaves the name alone.
bool IndexReplicator::applyCollectionCreated(db::DbContext& context, const CollectionCreated& op) {
  const std::string hlc = op.hlc.toString();
  db::CollectionRow row = rows::ensureCollection(context, db_, op.collectionId);
  db::ColumnMap values;
  bool created = false;
  bool named = false;
  // The row can exist without a creation stamp when another op made it. Once the stamp is set, a
  // repeated creation leaves these facts untouched.
  if (row.createdHlc().empty()) {
    created = true;
    values.emplace_back("kind", DbValue(op.collectionKind));
    values.emplace_back("key_wrapped_json",
                        DbValue(rows::wrappedKeyText(op.collectionKeyByMasterKey).value_or("")));
    values.emplace_back("source_device_id", db::toDbValue(op.sourceDeviceId));
    values.emplace_back("created_hlc", DbValue(hlc));
  }
  // A deleted collection still takes the creation facts, since its key may be the one that unwraps
  // a file's key. Only the name is withheld.
  bool live = !row.deletedHlc();
  if (live && rows::later(hlc, row.nameHlc())) {
    named = true;
    values.emplace_back("name_sealed", DbValue(op.name));
    // The readable name is cleared together with the sealed one, so an old name cannot stand
    // beside a new sealed text that fails to open.
    values.emplace_back("name", DbValue{});
    values.emplace_back("name_hlc", DbValue(hlc));
  }
  rows::updateCollection(context, op.collectionId, values);
  // The row was read before the update. The name is also tried when it did not change but is still
  // unread, because the key that just arrived may open the name of an earlier rename.
  if (live && (named || !row.name())) openCollectionName(context, op.collectionId);
  return created || named;
}

bool IndexReplicator::applyCollectionRenamed(db::DbContext& context, const CollectionRenamed& op) {
  const std::string hlc = op.hlc.toString();
  db::CollectionRow row = rows::ensureCollection(context, db_, op.collectionId);
  // A deleted collection refuses a rename whatever its stamp; deletion is not undone by a newer
  // name.
  if (row.deletedHlc() || !rows::later(hlc, row.nameHlc())) return false;
  rows::updateCollection(
      context, op.collectionId,
      {{"name_sealed", DbValue(op.name)}, {"name", DbValue{}}, {"name_hlc", DbValue(hlc)}});
  openCollectionName(context, op.collectionId);
  return true;
}

bool IndexReplicator::applyCollectionDeleted(db::DbContext& context, const CollectionDeleted& op) {
  const std::string hlc = op.hlc.toString();
  auto row = rows::collectionById(context, db_, op.collectionId);
  if (!row) {
    // Leaves a row with nothing but the deletion, so that a creation arriving later finds it and
    // does not bring the name back.
    context.execute("INSERT INTO \"collections\" (\"id\", \"deleted_hlc\") VALUES (?, ?)",
                    {DbValue(op.collectionId), DbValue(hlc)});
    return true;
  }
  // Among several deletions the latest stamp is kept.
  if (row->deletedHlc() && !rows::later(hlc, *row->deletedHlc())) return false;
  // Creation facts, parent, cover and memberships stay: only the name goes.
  rows::updateCollection(context, op.collectionId,
                         {{"name_sealed", DbValue(std::string())},
                          {"name", DbValue{}},
                          {"name_hlc", DbValue(std::string())},
                          {"deleted_hlc", DbValue(hlc)}});
  return true;
}

bool IndexReplicator::applyCollectionMoved(db::DbContext& context, const CollectionMoved& op) {
  const std::string hlc = op.hlc.toString();
  db::CollectionRow row = rows::ensureCollection(context, db_, op.collectionId);
  // Only the parent's stamp is compared here, so a deleted collection takes a move as well. The
  // row made above stays even when this returns false.
  if (!rows::later(hlc, row.parentHlc())) return false;
  rows::updateCollection(context, op.collectionId,
                         {{"parent_id", db::toDbValue(op.parentId)}, {"parent_hlc", DbValue(hlc)}});
  return true;
}

bool IndexReplicator::applyCollectionCover(db::DbContext& context, const CollectionCoverSet& op) {
  const std::string hlc = op.hlc.toString();
  db::CollectionRow row = rows::ensureCollection(context, db_, op.collectionId);
  if (!rows::later(hlc, row.coverHlc())) return false;
  // A null file id reads as the empty text: both clear the cover.
  DbValue cover = op.fileId.empty() ? DbValue{} : DbValue(op.fileId);
  rows::updateCollection(context, op.collectionId, {{"cover_file_id", cover}, {"cover_hlc", DbValue(hlc)}});
  return true;
}

bool IndexReplicator::applyMembershipAdded(db::DbContext& context, const std::string& fileId,
                                           const std::string& collectionId, const Json& wrappedFileKey,
                                           const std::string& hlcText) {
  if (rows::isFileDeleted(context, fileId)) return false;
  auto row = rows::fileCollection(context, db_, fileId, collectionId);
  auto key = rows::wrappedKeyText(wrappedFileKey);
  if (!row) {
    // The file itself need not be in the index yet; its creation is then merged with this row
    // instead of being inserted directly.
    context.execute(
        "INSERT INTO \"file_collections\" (\"file_id\", \"collection_id\", \"file_key_wrapped_json\", "
        "\"hlc\", "
        "\"removed\") VALUES (?, ?, ?, ?, 0)",
        {DbValue(fileId), DbValue(collectionId), db::toDbValue(key), DbValue(hlcText)});
    return true;
  }
  const std::vector<DbValue> where{DbValue(fileId), DbValue(collectionId)};
  if (rows::later(hlcText, row->hlc())) {
    std::vector<DbValue> args{DbValue(hlcText)};
    std::string sql = "UPDATE \"file_collections\" SET \"hlc\" = ?, \"removed\" = 0";
    // A newer add without a key must not wipe the stored one, so the column is named in the
    // statement only when a key came along.
    if (key) {
      sql += ", \"file_key_wrapped_json\" = ?";
      args.emplace_back(*key);
    }
    args.insert(args.end(), where.begin(), where.end());
    context.execute(sql + " WHERE \"file_id\" = ? AND \"collection_id\" = ?", args);
    return true;
  }
  // An older add still delivers the key that a newer remove or a key-less add lacked: a file key is never
  // lost to the order ops arrive in.
  if (!row->fileKeyWrappedJson() && key) {
    // Stamp and removed flag stay as they are: after a removal stamped 9, an add stamped 5 hands
    // over its key, yet the file remains out of the collection.
    context.execute(
        "UPDATE \"file_collections\" SET \"file_key_wrapped_json\" = ? WHERE \"file_id\" = ? AND "
        "\"collection_id\" = ?",
        {DbValue(*key), where[0], where[1]});
    return true;
  }
  return false;
}

bool IndexReplicator::applyMembershipRemoved(db::DbContext& context, const std::string& fileId,
                                             const std::string& collectionId, const std::string& hlcText) {
  if (rows::isFileDeleted(context, fileId)) return false;
  auto row = rows::fileCollection(context, db_, fileId, collectionId);
  if (!row) {
    // Records the removal even though no add was seen, so that an older add arriving later cannot
    // put the file into the collection.
    context.execute(
        "INSERT INTO \"file_collections\" (\"file_id\", \"collection_id\", \"hlc\", \"removed\") VALUES (?, "
        "?, ?, "
        "1)",
        {DbValue(fileId), DbValue(collectionId), DbValue(hlcText)});
    return true;
  }
  if (!rows::later(hlcText, row->hlc())) return false;
  // The wrapped key stays in the row, because the search for a file's key also uses removed
  // memberships.
  context.execute(
      "UPDATE \"file_collections\" SET \"hlc\" = ?, \"removed\" = 1 WHERE \"file_id\" = ? AND "
      "\"collection_id\" = ?",
      {DbValue(hlcText), DbValue(fileId), DbValue(collectionId)});
  return true;
}

}  // namespace ombrel::sync

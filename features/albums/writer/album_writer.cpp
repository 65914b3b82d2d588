/*
 * Turns album changes into ops, with names and keys encrypted before they reach the op writer. A
 * new album gets a fresh key, which is stored wrapped under the master key and seals the name. A
 * rename goes the other way first: it loads the row, unwraps that key and seals the new name with
 * it. The free functions write ops that need no key.
 */
#include "features/albums/writer/album_writer.h"

#include "core_base/src/base64.h"
#include "core_crypto/src/library_setup.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"

namespace ombrel {

namespace {

// One text for each way a collection can be unusable, so callers cannot tell a deleted one from a
// damaged one.
constexpr const char* kCollectionNotAvailable = "collection not available";

}  // namespace

std::string AlbumWriter::sealName(const std::string& name, const crypto::GuardedKey& collectionKey,
                                  const std::string& collectionId) {
  // The third argument ties the sealed name to its place: for id "c1" it is "collections/c1/name".
  // Opening needs the same string, so changing its form would make stored names unreadable.
  return base64Encode(
      crypto::sealBlob(toBytes(name), collectionKey, "collections/" + collectionId + "/name"));
}

Json wrapKeyJson(const crypto::GuardedKey& key, const crypto::GuardedKey& wrappingKey) {
  return crypto::wrapKey(key, wrappingKey).toJson();
}

crypto::GuardedKey collectionKeyOf(const std::optional<sync::db::CollectionRow>& row,
                                   const crypto::GuardedKey& masterKey) {
  // The test for a row comes first, as the other two dereference it.
  if (!row || row->deletedHlc() || row->keyWrappedJson().empty())
    throw sync::db::StateError(kCollectionNotAvailable);
  std::optional<crypto::Wrapped> wrapped;
  try {
    wrapped = crypto::Wrapped::fromText(row->keyWrappedJson());
  } catch (const std::exception&) {
    // A parse error is turned into the same StateError as a missing key, thrown just below.
    wrapped.reset();
  }
  if (!wrapped) throw sync::db::StateError(kCollectionNotAvailable);
  // Stands outside the try, so a key that does not open keeps its own error.
  return crypto::unwrapKey(*wrapped, masterKey);
}

std::string AlbumWriter::create(const std::string& name, const std::string& kind,
                                const std::optional<std::string>& parentId) {
  // The id is made before the name is sealed because the seal includes it.
  const std::string id = crypto::newLibraryId();
  {
    // Wiped when it goes out of scope, on failure as well.
    crypto::GuardedKey collectionKey = crypto::GuardedKey::random(32);
    const Json wrapped = wrapKeyJson(collectionKey, keys_.masterKey());
    const std::string sealed = sealName(name, collectionKey, id);
    writer_.createCollection(id, wrapped, kind, sealed);
  }
  // The create op goes first, so the move names an album that already exists.
  if (parentId) writeCollectionMoved(writer_, id, parentId);
  return id;
}

void AlbumWriter::rename(const std::string& collectionId, const std::string& newName) {
  crypto::GuardedKey key = collectionKeyOf(sync::db::collectionById(db_, collectionId), keys_.masterKey());
  auto op = std::make_shared<sync::CollectionRenamed>();
  op->collectionId = collectionId;
  op->name = sealName(newName, key, collectionId);
  // The key is wiped as soon as the name is sealed, so it is not held during the write.
  key.dispose();
  writer_.write(std::move(op));
}

void writeCollectionDeleted(sync::OpWriter& writer, const std::string& collectionId) {
  auto op = std::make_shared<sync::CollectionDeleted>();
  op->collectionId = collectionId;
  writer.write(std::move(op));
}

// Writes whatever parent it is given, without looking for cycles; the sidebar refuses those before
// it starts a move.
void writeCollectionMoved(sync::OpWriter& writer, const std::string& collectionId,
                          const std::optional<std::string>& parentId) {
  auto op = std::make_shared<sync::CollectionMoved>();
  op->collectionId = collectionId;
  op->parentId = parentId;
  writer.write(std::move(op));
}

void writeCollectionCover(sync::OpWriter& writer, const std::string& collectionId,
                          const std::string& fileId) {
  writer.setCollectionCover(collectionId, fileId);
}

}  // namespace ombrel

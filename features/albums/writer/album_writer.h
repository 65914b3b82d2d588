#pragma once

#include <optional>
#include <string>

#include "core_base/src/json.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"

namespace ombrel {

// Creates and renames albums (and the file area's folders) with keys of their own: each album has a
// random key wrapped by the master key, and its name travels sealed under that key. Calls block on key
// work and on the op writer's transaction; run them off the UI thread. Keys live for one call only.
class AlbumWriter {
 public:
  AlbumWriter(sync::db::LibraryDb& db, const crypto::LibraryKeys& keys, sync::OpWriter& writer)
      : db_(db), keys_(keys), writer_(writer) {}

  // The new album's id. With a parent the album is created at the top level, then moved: two ops.
  std::string create(const std::string& name, const std::string& kind = "album",
                     const std::optional<std::string>& parentId = std::nullopt);
  // Throws sync::db::StateError "collection not available" for a missing, deleted or keyless collection,
  // or one whose stored key does not parse; a key that does not open fails as unwrapping does.
  void rename(const std::string& collectionId, const std::string& newName);

  // Standard padded base64 of the name sealed under the album's key, bound to the album's id.
  static std::string sealName(const std::string& name, const crypto::GuardedKey& collectionKey,
                              const std::string& collectionId);

  sync::OpWriter& opWriter() { return writer_; }
  sync::db::LibraryDb& db() { return db_; }

 private:
  sync::db::LibraryDb& db_;
  const crypto::LibraryKeys& keys_;
  sync::OpWriter& writer_;
};

// The JSON object of `key` wrapped under `wrappingKey`.
Json wrapKeyJson(const crypto::GuardedKey& key, const crypto::GuardedKey& wrappingKey);

// The album key of a stored collection row: StateError "collection not available" when the row is
// missing, deleted, keyless or its stored key does not parse.
crypto::GuardedKey collectionKeyOf(const std::optional<sync::db::CollectionRow>& row,
                                   const crypto::GuardedKey& masterKey);

void writeCollectionDeleted(sync::OpWriter& writer, const std::string& collectionId);
// Nothing for the top level.
void writeCollectionMoved(sync::OpWriter& writer, const std::string& collectionId,
                          const std::optional<std::string>& parentId);
void writeCollectionCover(sync::OpWriter& writer, const std::string& collectionId, const std::string& fileId);

}  // namespace ombrel

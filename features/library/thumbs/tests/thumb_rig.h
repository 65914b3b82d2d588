/*
 * Provides a test fixture with a keyed library index in which a file's thumbnail can be opened
 * only by following a chain of keys. The master key wraps collection keys, a collection key wraps
 * the file keys of its members, and a file key seals the thumbnail. The helpers write the wrapped
 * forms to the index and keep the plain keys in two maps, so tests can seal data or replace one
 * link of the chain. Collections have to be added before the files that join them.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/thumbs/thumb_opener.h"

namespace ombrel::library {

using crypto::GuardedKey;
using sync::db::DbValue;
using sync::db::fixtures::TestIndex;

// For file "a" this gives "files/a/thumb_s". The same text is used to seal a thumbnail and to open
// it, so a blob made for one file does not open under the key text of another.
inline std::string thumbKey(const std::string& fileId) {
  return "files/" + fileId + "/thumb_s";
}

// A keyed library index with collections and files, and sealed thumbnails of those files.
class ThumbRig : public ::testing::Test {
 protected:
  ThumbRig()
      : keys("lib-1", GuardedKey::random(32), GuardedKey::random(32), Bytes(32, 7), GuardedKey::random(32)),
        crypto(keys) {}

  // A collection whose key is wrapped under the master key, or a broken key text.
  void addCollection(const std::string& id, const std::optional<std::string>& brokenKeyText = std::nullopt) {
    // A key is kept even when the stored text is broken, because addMembership() needs one to wrap
    // file keys for that collection.
    collectionKeys.emplace(id, GuardedKey::random(32));
    std::string keyText =
        brokenKeyText ? *brokenKeyText
                      : compactJson(crypto::wrapKey(collectionKeys.at(id), keys.masterKey()).toJson());
    index.exec("INSERT INTO collections (id, created_hlc, key_wrapped_json) VALUES (?, 'c', ?)",
               {DbValue(id), DbValue(keyText)});
  }

  // A file with its own key, a member of `collections` (the first is its primary).
  void addFile(const std::string& id, const std::vector<std::string>& collections) {
    // emplace keeps an existing key, so one put into the map beforehand is used here. With no
    // collections the file gets neither a primary nor a membership, and its key is then
    // unreachable through the index.
    fileKeys.emplace(id, GuardedKey::random(32));
    sync::db::fixtures::addFile(index, id);
    if (!collections.empty()) {
      index.exec("UPDATE files SET primary_collection_id = ? WHERE id = ?",
                 {DbValue(collections[0]), DbValue(id)});
    }
    for (const auto& collection : collections)
      addMembership(id, collection, fileKeys.at(id));
  }

  // Replaces an existing membership of the same file and collection, which lets tests swap in a
  // wrong or newly wrapped file key. An unknown collection throws from at().
  void addMembership(const std::string& fileId, const std::string& collection, const GuardedKey& fileKey) {
    auto wrapped = compactJson(crypto::wrapKey(fileKey, collectionKeys.at(collection)).toJson());
    index.exec(
        "INSERT OR REPLACE INTO file_collections (file_id, collection_id, file_key_wrapped_json) VALUES (?, "
        "?, ?)",
        {DbValue(fileId), DbValue(collection), DbValue(wrapped)});
  }

  // Throws for a file that was never added, so a thumbnail of an absent file has to be built by
  // hand.
  SealedThumb sealed(const std::string& fileId, const std::string& plain) {
    Bytes bytes(plain.begin(), plain.end());
    return SealedThumb{fileId, crypto::sealBlob(bytes, fileKeys.at(fileId), thumbKey(fileId)),
                       thumbKey(fileId)};
  }

  static std::string textOf(const ThumbOpened& opened) {
    return opened.bytes ? std::string(opened.bytes->begin(), opened.bytes->end()) : "<none>";
  }

  // Must stay ahead of `crypto`, which is constructed from it.
  crypto::LibraryKeys keys;
  // Shares its name with the namespace. `crypto::` still finds the namespace, because a name in
  // front of `::` is looked up without regard to variables.
  crypto::SodiumSyncCrypto crypto;
  TestIndex index;
  std::map<std::string, GuardedKey> collectionKeys;
  std::map<std::string, GuardedKey> fileKeys;
};

}  // namespace ombrel::library

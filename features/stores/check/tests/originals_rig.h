/*
 * Seeds a real encrypted index with the album "al" and with files whose sealed originals a test
 * can then put in stores. The struct's constructor writes the album first, since each file added
 * later names its id and wraps its own key under the album's key. A file goes in through the op
 * writer, then gets its plain hash and plain size by a direct update of its row. The sealed bytes
 * go back to the caller, as nothing here puts them in a store. The free functions take all they
 * need as arguments, so they also work without the struct.
 */
#pragma once

// A real encrypted index with one album, and originals sealed as uploads seal them: for the tests of
// what reads originals back (the store check, the move ledger).

#include <sodium.h>

#include <memory>
#include <string>

#include "core_base/src/base64.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::stores::rigs {

// Unkeyed 32-byte hash as 64 lowercase hex digits, high half of each byte first: 0x4f becomes
// "4f".
inline std::string blake2bHex(const Bytes& plain) {
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, plain.data(), plain.size(), nullptr, 0);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += hex[byte >> 4];
    text += hex[byte & 15];
  }
  return text;
}

// Writes the album "al" under `albumKey`.
inline void writeRigAlbum(sync::OpWriter& writer, const sync::SodiumSyncCrypto& crypto,
                          const crypto::LibraryKeys& keys, const crypto::GuardedKey& albumKey) {
  auto album = std::make_shared<sync::CollectionCreated>();
  album->collectionId = "al";
  album->collectionKind = "album";
  album->collectionKeyByMasterKey = crypto.wrapJson(albumKey, keys.masterKey());
  album->name = base64Encode(crypto::sealBlob(Bytes{'a'}, albumKey, "collections/al/name"));
  writer.write(album);
}

// Adds an uploaded file of album "al" with this plain content; gives its sealed original.
inline Bytes addRigOriginalOf(sync::OpWriter& writer, const sync::SodiumSyncCrypto& crypto,
                              sync::db::fixtures::TestIndex& index, const crypto::GuardedKey& albumKey,
                              const std::string& id, const Bytes& plain) {
  // A new key for each file seals both its content and its meta, and is kept in the op only
  // wrapped under the album key.
  auto fileKey = crypto::GuardedKey::random();
  Bytes sealed = crypto::encryptChunked(plain, fileKey);
  auto op = std::make_shared<sync::FileAdded>();
  op->fileId = id;
  op->collectionId = "al";
  op->fileKeyByCollectionKey = crypto.wrapJson(fileKey, albumKey);
  op->meta = base64Encode(crypto::sealBlob(Bytes{'{', '}'}, fileKey, "files/" + id + "/meta"));
  op->fileEncVersion = 2;
  op->blobEncVersion = 1;
  // The size after sealing; the plain size goes to size_bytes below.
  op->originalBytes = static_cast<int64_t>(sealed.size());
  writer.write(op);
  // Has to follow the write of the op: an UPDATE that finds no row changes nothing and gives no
  // error.
  index.exec("UPDATE files SET content_hash = ?, size_bytes = ? WHERE id = ?",
             {sync::db::DbValue(blake2bHex(plain)), sync::db::DbValue(static_cast<int64_t>(plain.size())),
              sync::db::DbValue(id)});
  return sealed;
}

// Adds an uploaded file of album "al" with its content hash and plain size; gives its sealed original.
inline Bytes addRigOriginal(sync::OpWriter& writer, const sync::SodiumSyncCrypto& crypto,
                            sync::db::fixtures::TestIndex& index, const crypto::GuardedKey& albumKey,
                            const std::string& id, size_t plainBytes = 3000) {
  Bytes plain(plainBytes);
  // The content follows from position and id length alone, so ids of equal length and size share
  // content and hash. For the id "a" it starts 1, 8, 15.
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<uint8_t>(i * 7 + id.size());
  return addRigOriginalOf(writer, crypto, index, albumKey, id, plain);
}

// Members are built in the order they stand, and later ones use earlier ones: the crypto needs the
// keys, the writer needs the index, replicator and clock.
struct OriginalsRig {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*index, *crypto};
  sync::HlcClock hlc{"dev-1", [] { return int64_t{1'800'000'000'000}; }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, hlc, "dev-1");
  crypto::GuardedKey albumKey = crypto::GuardedKey::random();

  OriginalsRig() { writeRigAlbum(*writer, *crypto, keys, albumKey); }

  Bytes addOriginal(const std::string& id, size_t plainBytes = 3000) {
    return addRigOriginal(*writer, *crypto, index, albumKey, id, plainBytes);
  }
  Bytes addOriginalOf(const std::string& id, const Bytes& plain) {
    return addRigOriginalOf(*writer, *crypto, index, albumKey, id, plain);
  }
};

}  // namespace ombrel::stores::rigs

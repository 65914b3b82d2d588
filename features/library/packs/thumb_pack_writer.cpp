/*
 * Joins sealed thumbnails end to end into one object and publishes it with an encrypted index of
 * their offsets. The order carries the safety: pack, index, optional read-back, local table, then
 * the in-memory map. An error before the table step leaves this device reading its thumbnails as
 * before. The objects of replaced packs are not deleted here.
 */
#include "features/library/packs/thumb_pack_writer.h"

#include <algorithm>

#include "core_base/src/log.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/thumb_pack_queries.h"
#include "features/library/packs/thumb_pack_index.h"

namespace ombrel::library {

namespace {

// Turns missing objects and unreadable indexes into false, which makes the caller delete the new
// pack. Other store errors pass through, as they do not prove that the content is wrong.
bool readsBack(storage::ObjectStore& store, const sync::SyncCrypto& crypto, const std::string& id,
               const Bytes& pack, const Bytes& sealedIndex) {
  try {
    if (store.get(thumbIndexKey(id)) != sealedIndex) return false;
    auto index = ThumbPackIndex::parse(crypto.openMessage(sealedIndex, thumbIndexKey(id)));
    if (index.size != static_cast<int64_t>(pack.size())) return false;
    auto length = static_cast<int64_t>(pack.size());
    for (int64_t start = 0; start < length; start += kPackPartBytes) {
      int64_t end = std::min(start + kPackPartBytes, length);
      // The range's last byte is inclusive, hence `end - 1`. A 20 MiB pack is compared in ranges
      // of 8, 8 and 4 MiB, so no second full copy is held in memory.
      Bytes range = store.get(thumbPackKey(id), start, end - 1);
      if (!std::equal(range.begin(), range.end(), pack.begin() + start, pack.begin() + end) ||
          static_cast<int64_t>(range.size()) != end - start) {
        return false;
      }
    }
    return true;
  } catch (const storage::ObjectNotFound&) {
    return false;
  } catch (const crypto::CryptoFailure&) {
    return false;
  } catch (const ThumbIndexFormatError&) {
    return false;
  } catch (const UnknownThumbIndexVersion&) {
    return false;
  }
}

}  // namespace

void putPack(storage::ObjectStore& store, const std::string& key, const Bytes& bytes) {
  auto length = static_cast<int64_t>(bytes.size());
  if (length <= kPackPartBytes || !storage::capabilitiesOf(store).multipart) {
    store.put(key, bytes);
    return;
  }
  std::string uploadId = store.createMultipartUpload(key);
  try {
    std::vector<storage::PartEtag> parts;
    // Part numbers start at 1, as S3-style multipart uploads require, and rise with the offset.
    int number = 1;
    for (int64_t start = 0; start < length; start += kPackPartBytes, ++number) {
      int64_t end = std::min(start + kPackPartBytes, length);
      parts.push_back(store.uploadPart(key, uploadId, number,
                                       ByteView(bytes.data() + start, static_cast<size_t>(end - start))));
    }
    store.completeMultipartUpload(key, uploadId, parts);
  } catch (...) {
    // A store error while aborting is swallowed so that the `throw` below passes on the one that
    // broke the upload.
    try {
      store.abortMultipartUpload(key, uploadId);
    } catch (const storage::StoreException&) {
      // The sweep aborts it later.
    }
    throw;
  }
}

void deletePackObjects(storage::ObjectStore& store, const std::string& packId) {
  store.deleteObject(thumbIndexKey(packId));
  store.deleteObject(thumbPackKey(packId));
}

std::optional<std::string> writeThumbPack(sync::db::LibraryDb& db, storage::ObjectStore& store,
                                          const sync::SyncCrypto& crypto, ThumbPackMap& map,
                                          const std::vector<PackThumb>& thumbs,
                                          const std::vector<std::string>& replaces, bool readBack) {
  std::string id = newPackId();
  ThumbPackIndex index;
  index.replaces = replaces;
  Bytes pack;
  for (const auto& thumb : thumbs) {
    // The offset is the pack's length before the append: thumbnails of 300 and 500 bytes get
    // offsets 0 and 300, and the size ends at 800.
    index.files.push_back(
        {thumb.fileId, static_cast<int64_t>(pack.size()), static_cast<int64_t>(thumb.sealed.size())});
    pack.insert(pack.end(), thumb.sealed.begin(), thumb.sealed.end());
  }
  index.size = static_cast<int64_t>(pack.size());
  // The pack must be stored before its index, or another device could take in an index that points
  // at nothing.
  putPack(store, thumbPackKey(id), pack);
  // The index's own key goes into the sealing, and readsBack() passes the same key to open it.
  Bytes sealedIndex = crypto.sealMessage(ThumbPackIndex::toBytes(index), thumbIndexKey(id));
  store.put(thumbIndexKey(id), sealedIndex);
  if (readBack && !readsBack(store, crypto, id, pack, sealedIndex)) {
    logMessage(LogLevel::warning, "packs", "a merged thumbnail pack did not read back as written");
    deletePackObjects(store, id);
    return std::nullopt;
  }
  sync::db::applyPackIndex(db, id, replaces, index.files);
  // The map is rebuilt from the table, so this must follow applyPackIndex(); the counts logged
  // below then include the new pack.
  map.reload();
  logMessage(LogLevel::info, "packs",
             "thumbnail pack written: " + std::to_string(index.files.size()) + " files, " +
                 std::to_string(index.size / 1024) + " KiB, replacing " + std::to_string(replaces.size()) +
                 ", " + std::to_string(map.fileCount()) + " files in " + std::to_string(map.packCount()) +
                 " packs");
  return id;
}

}  // namespace ombrel::library

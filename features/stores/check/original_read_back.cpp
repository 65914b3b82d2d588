/*
 * Judges a store's encrypted copy of an original in steps of rising cost and leaves at the first
 * that settles it: stored size, file key, then a decrypting read whose hash and plain size are
 * compared with the record. A missing object becomes a verdict, while other store errors pass
 * through to the caller. readsBackWhole() folds the verdicts into yes, no or cannot tell.
 */
#include "features/stores/check/original_read_back.h"

#include "core/read_back/read_back.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::stores {

ReadBackVerdict readBackStored(storage::ObjectStore& store, sync::db::LibraryDb& db,
                               const sync::SodiumSyncCrypto& crypto, const StoredOriginal& file,
                               const ReadBackHooks& hooks, const std::optional<storage::ObjectInfo>& head) {
  const std::string key = "files/" + file.id + "/original";
  // A given head wins over sizeFromRead: its size costs no request, so a mismatch is found before
  // the key or the content is asked for.
  const bool counted = !head && hooks.sizeFromRead;
  if (!counted) {
    auto info = head ? head : store.head(key);
    if (!info) return ReadBackVerdict::missing;
    if (info->size != file.originalBytes) return ReadBackVerdict::wrongSize;
  }
  std::optional<crypto::GuardedKey> fileKey;
  try {
    fileKey.emplace(crypto.fileKey(db, file.id));
  } catch (const crypto::CryptoFailure&) {
    return ReadBackVerdict::noKey;
  }
  int64_t told = 0;
  std::function<void(int64_t)> grew;
  if (hooks.onPlainBytes)
    grew = [&](int64_t total) {
      // The reader reports running totals but the hook wants increases: totals of 100 and then 250
      // reach it as 100 and 150.
      hooks.onPlainBytes(total - told);
      told = total;
    };
  // Thrown by the read once the copy is seen to be longer than recorded.
  struct TooLong {};
  int64_t read = 0;
  try {
    auto stream = store.openRead(key);
    auto readInto = [&](std::span<uint8_t> out) {
      const size_t n = stream->readInto(out);
      if (counted) {
        read += static_cast<int64_t>(n);
        // Ends the read at the first piece that passes the recorded size, so the rest of an
        // overlong copy is not fetched.
        if (read > file.originalBytes) throw TooLong();
      }
      return n;
    };
    auto digest = readBack(readInto, *fileKey, file.fileEncVersion, hooks.beforeChunk, grew);
    if (counted && read != file.originalBytes) return ReadBackVerdict::wrongSize;
    return digest.contentHash == file.contentHash && digest.plainBytes == file.sizeBytes
               ? ReadBackVerdict::whole
               : ReadBackVerdict::differs;
  } catch (const TooLong&) {
    return ReadBackVerdict::wrongSize;
  } catch (const storage::ObjectNotFound&) {
    return ReadBackVerdict::missing;
  } catch (const crypto::CryptoFailure&) {
    if (counted && read < file.originalBytes) return ReadBackVerdict::wrongSize;
    return ReadBackVerdict::undecryptable;
  }
}

std::optional<bool> readsBackWhole(storage::ObjectStore& store, sync::db::LibraryDb& db,
                                   const sync::SodiumSyncCrypto& crypto, const StoredOriginal& file,
                                   const ReadBackHooks& hooks) {
  const ReadBackVerdict verdict = readBackStored(store, db, crypto, file, hooks);
  // A missing key says nothing about the copy, so it stays apart from false, which StoreCheck
  // counts as a bad copy.
  if (verdict == ReadBackVerdict::noKey) return std::nullopt;
  return verdict == ReadBackVerdict::whole;
}

}  // namespace ombrel::stores

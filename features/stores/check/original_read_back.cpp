#include "features/stores/check/original_read_back.h"

#include "core/read_back/read_back.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::stores {

std::optional<bool> readsBackWhole(storage::ObjectStore& store, sync::db::LibraryDb& db,
                                   const sync::SodiumSyncCrypto& crypto, const StoredOriginal& file,
                                   const std::function<void(int64_t)>& onPlainBytes) {
  const std::string key = "files/" + file.id + "/original";
  auto info = store.head(key);
  if (!info || info->size != file.originalBytes) return false;
  std::optional<crypto::GuardedKey> fileKey;
  try {
    fileKey.emplace(crypto.fileKey(db, file.id));
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  }
  int64_t told = 0;
  std::function<void(int64_t)> grew;
  if (onPlainBytes)
    grew = [&](int64_t total) {
      onPlainBytes(total - told);
      told = total;
    };
  try {
    auto stream = store.openRead(key);
    auto digest = readBack([&] { return stream->next(); }, *fileKey, file.fileEncVersion, nullptr, grew);
    return digest.contentHash == file.contentHash && digest.plainBytes == file.sizeBytes;
  } catch (const storage::ObjectNotFound&) {
    return false;
  } catch (const crypto::CryptoFailure&) {
    return false;
  }
}

}  // namespace ombrel::stores

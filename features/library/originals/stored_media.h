#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/values/thumb_kind.h"
#include "core_base/src/bytes.h"
#include "core_base/src/cancel_token.h"
#include "core_crypto/src/guarded_key.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/library/originals/original_cache.h"
#include "features/library/originals/original_download.h"
#include "features/timeline/contracts/seekable_original.h"

namespace ombrel::library {

class ThumbCache;
class ThumbFetcher;
class ThumbOpener;
class ThumbPackMap;

// Chunked originals from this size on download in parallel ranges.
inline constexpr int64_t kRangedDownloadBytes = 33'554'432;
// Chunked headers kept per fetcher before the memory of them starts over.
inline constexpr size_t kKeptHeaders = 4096;

// A files row names an encryption of its original that this version cannot read.
class UnsupportedFileVersion : public std::runtime_error, public storage::ClassifiedError {
 public:
  explicit UnsupportedFileVersion(int64_t version)
      : std::runtime_error("UnsupportedFileVersion(" + std::to_string(version) + ")"), version_(version) {}
  int64_t version() const { return version_; }
  storage::KnownError knownError() const override {
    return {storage::KnownErrorKind::unsupportedFileVersion, ""};
  }

 private:
  int64_t version_;
};

std::string originalObjectKey(const std::string& fileId);

// An original read straight from the library's check store, still encrypted; its receiver decrypts with
// the key and disposes it.
struct BucketOriginal {
  std::unique_ptr<storage::ByteStream> stream;
  crypto::GuardedKey fileKey;
  int64_t encVersion = 0;
};

// What stored media is read from; `readStore` may be null (then the check store serves reads) and `packMap`
// too (then every thumbnail is read from its own object).
struct StoredMediaParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<storage::ObjectStore> checkStore;
  std::shared_ptr<storage::ObjectStore> readStore;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto;
  std::shared_ptr<ThumbCache> thumbCache;
  std::shared_ptr<OriginalCache> originalCache;
  std::shared_ptr<ThumbPackMap> packMap;
  // The first extension of a MIME type and the MIME type of a file name, from the desktop's table.
  MimeExtension extensionOfMime;
  std::function<std::optional<std::string>(const std::string& fileName)> mimeOfName;
};

// The blocking half of the media fetcher: every call runs on the caller's (worker) thread.
class StoredMedia {
 public:
  explicit StoredMedia(StoredMediaParts parts);
  ~StoredMedia();
  StoredMedia(const StoredMedia&) = delete;
  StoredMedia& operator=(const StoredMedia&) = delete;

  const StoredMediaParts& parts() const { return parts_; }
  // The opened thumbnail, or none when the file has none; CryptoFailure or a store error.
  std::optional<Bytes> thumb(const std::string& id, ThumbKind kind);
  // Downloads the original into the originals cache; DownloadCancelled once `cancel` fires.
  std::filesystem::path fetchOriginal(const std::string& id, const CancelToken& cancel,
                                      const DownloadProgress& report);
  std::shared_ptr<SeekableOriginal> openSeekable(const std::string& id);
  std::optional<std::string> mimeOf(const std::string& id);
  std::shared_ptr<BucketOriginal> originalFromBucket(const std::string& id);
  // The row's video type, else the name's, else "video/mp4".
  std::string videoMimeOf(const std::optional<std::string>& mime,
                          const std::optional<std::string>& fileName) const;
  int peakRangedReads() const { return rangeSlots_.peakInUse(); }

 private:
  Bytes chunkedHeaderOf(const std::string& id);
  std::filesystem::path downloadOriginal(const std::string& id, const sync::db::FileRow& row,
                                         const CancelToken& cancel, const DownloadProgress& report,
                                         const std::filesystem::path& partPath,
                                         const std::filesystem::path& finalPath);

  StoredMediaParts parts_;
  std::shared_ptr<storage::ObjectStore> readStore_;
  std::unique_ptr<ThumbOpener> opener_;
  std::unique_ptr<ThumbFetcher> thumbs_;
  RangeSlots rangeSlots_;
  std::mutex mutex_;
  std::map<std::string, Bytes> headers_;
};

}  // namespace ombrel::library

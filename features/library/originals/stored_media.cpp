/*
 * Resolves a file id to its library row and serves its media from the object stores: a decrypted
 * thumbnail, a decrypted original on disk, a seekable reader, or a still encrypted stream with its
 * key. A fetched original passes from fetchOriginal, which settles names and claims the part file,
 * to downloadOriginal, which decrypts into that part file, flushes it, renames it and registers it
 * with the cache. Ranged downloads draw on one set of slots per StoredMedia, and they share
 * remembered chunk headers with the seekable readers, guarded by mutex_.
 */
#include "features/library/originals/stored_media.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core_base/src/log.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/library/originals/chunked_original.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/thumbs/thumb_fetcher.h"
#include "features/library/thumbs/thumb_opener.h"

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

// Accepts lower-case subtypes alone: "video/mp4" passes, while "video/", "video/MP4" and
// "video/mp4; codecs=x" do not, so videoMimeOf moves on to the file name for those.
bool isVideoMime(const std::string& mime) {
  constexpr std::string_view prefix = "video/";
  if (!mime.starts_with(prefix) || mime.size() == prefix.size()) return false;
  return std::all_of(mime.begin() + prefix.size(), mime.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
  });
}

void flushFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open the downloaded original");
  const int synced = ::fsync(fd);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (synced != 0)
    throw std::system_error(error, std::generic_category(), "cannot flush the downloaded original");
}

sync::db::FileRow rowOf(sync::db::LibraryDb& db, const std::string& id) {
  auto row = sync::db::fileById(db, id);
  // A missing row is reported as a missing object, so callers handle both the same way.
  if (!row) throw storage::objectNotFound();
  return *row;
}

// Names the failure for the log without its message, which may carry outside text.
std::string failureName(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException& failure) {
    return failure.brief();
  } catch (const crypto::CryptoFailure& failure) {
    return "CryptoFailure: " + failure.message();
  } catch (const std::exception& failure) {
    return typeid(failure).name();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace

std::string originalObjectKey(const std::string& fileId) {
  return "files/" + fileId + "/original";
}

// The initializers lean on the member order in the class: parts_ first, then readStore_, then
// opener_, which thumbs_ is built on. Moving a member there would hand over something not yet
// constructed.
StoredMedia::StoredMedia(StoredMediaParts parts)
    : parts_(std::move(parts)),
      readStore_(parts_.readStore ? parts_.readStore : parts_.checkStore),
      opener_(std::make_unique<ThumbOpener>(*parts_.db, *parts_.crypto)),
      thumbs_(std::make_unique<ThumbFetcher>(*readStore_, *parts_.thumbCache, *opener_, parts_.packMap.get(),
                                             parts_.db.get())) {}

StoredMedia::~StoredMedia() {
  // The fetcher was given a reference to the opener, so it has to go first.
  thumbs_.reset();
  opener_.reset();
}

std::optional<Bytes> StoredMedia::thumb(const std::string& id, ThumbKind kind) {
  // Blocks until the fetcher's result is ready, hence the worker thread.
  ThumbBytes bytes = thumbs_->thumb(id, kind).get();
  if (!bytes) return std::nullopt;
  return *bytes;
}

Bytes StoredMedia::chunkedHeaderOf(const std::string& id) {
  {
    // The lock is dropped before the store is read, so a slow read doesn't hold up lookups of
    // other ids. Two threads may then read the same header, and the second simply stores it again.
    std::lock_guard lock(mutex_);
    if (auto found = headers_.find(id); found != headers_.end()) return found->second;
  }
  Bytes header = readStore_->get(originalObjectKey(id), 0, 23);
  // Parsed for its checks alone: a malformed header throws here and is never remembered.
  crypto::ChunkedHeader::parse(header);
  std::lock_guard lock(mutex_);
  if (headers_.size() >= kKeptHeaders) headers_.clear();
  headers_[id] = header;
  return header;
}

fs::path StoredMedia::fetchOriginal(const std::string& id, const CancelToken& cancel,
                                    const DownloadProgress& report) {
  auto row = rowOf(*parts_.db, id);
  auto& cache = *parts_.originalCache;
  const fs::path finalPath =
      cache.pathFor(id, OriginalCache::extensionFor(row.fileName(), row.mime(), parts_.extensionOfMime));
  // The part file sits beside the final one, as in "a1.mov.part", so the later rename stays within
  // one folder and readers never see a half-written original under its final name.
  const fs::path partPath = fs::path(finalPath.string() + ".part");
  cache.ensureFolder();
  const int64_t version = row.fileEncVersion();
  if (version != 1 && version != 2) throw UnsupportedFileVersion(version);
  // Held until this function returns, so it covers the whole download and two fetches of one
  // original cannot write the same part file.
  auto claim = PartWriters::claim(partPath);
  std::error_code error;
  if (claim->waited() && fs::exists(finalPath, error)) {
    // Another fetcher wrote it meanwhile.
    if (cancel.isCancelled()) throw DownloadCancelled();
    cache.add(id, finalPath);
    return finalPath;
  }
  return downloadOriginal(id, row, cancel, report, partPath, finalPath);
}

fs::path StoredMedia::downloadOriginal(const std::string& id, const sync::db::FileRow& row,
                                       const CancelToken& cancel, const DownloadProgress& report,
                                       const fs::path& partPath, const fs::path& finalPath) {
  crypto::GuardedKey key = parts_.crypto->fileKey(*parts_.db, id);
  try {
    if (cancel.isCancelled()) throw DownloadCancelled();
    OriginalDownload job{*readStore_, originalObjectKey(id), partPath, key, cancel, report};
    // Ranges need a chunked original and a recorded size: version 2 with 33,554,432 bytes goes
    // ranged, one byte less goes whole, and so does a row that records 0.
    if (row.fileEncVersion() == 2 && row.originalBytes() >= kRangedDownloadBytes) {
      downloadRanged(job, row.originalBytes(), chunkedHeaderOf(id), rangeSlots_);
    } else {
      downloadWhole(job, static_cast<int>(row.fileEncVersion()), row.originalBytes());
    }
    // Catches a cancellation that came too late for the download to notice; past this point the
    // file is kept.
    if (cancel.isCancelled()) throw DownloadCancelled();
    // Flushed before the rename, so the final name is not given to contents still waiting to reach
    // the disk.
    flushFile(partPath);
    fs::rename(partPath, finalPath);
    parts_.originalCache->add(id, finalPath);
    key.dispose();
    return finalPath;
  } catch (...) {
    // Rethrown inside its own try just to sort it by type: a cancellation is not logged, other
    // failures are. Once the inner handler ends, the last throw passes on the original exception.
    try {
      throw;
    } catch (const DownloadCancelled&) {
    } catch (...) {
      logMessage(LogLevel::warning, "media", "original download failed",
                 failureName(std::current_exception()));
    }
    // With an error code, a failed removal cannot replace the exception under way.
    std::error_code error;
    fs::remove(partPath, error);
    key.dispose();
    throw;
  }
}

std::string StoredMedia::videoMimeOf(const std::optional<std::string>& mime,
                                     const std::optional<std::string>& fileName) const {
  if (mime && isVideoMime(*mime)) return *mime;
  if (fileName && parts_.mimeOfName) {
    if (auto named = parts_.mimeOfName(*fileName); named && isVideoMime(*named)) return *named;
  }
  return "video/mp4";
}

// Null means the caller should use another route: the original is already cached, or its format is
// not the chunked one. A row without a recorded size costs one extra head request.
std::shared_ptr<SeekableOriginal> StoredMedia::openSeekable(const std::string& id) {
  if (parts_.originalCache->fileFor(id)) return nullptr;
  auto row = rowOf(*parts_.db, id);
  if (row.fileEncVersion() != 2) return nullptr;
  const std::string key = originalObjectKey(id);
  Bytes header = chunkedHeaderOf(id);
  int64_t stored = row.originalBytes();
  if (stored < 1) {
    auto info = readStore_->head(key);
    if (!info) throw storage::objectNotFound();
    stored = info->size;
  }
  const std::string mime = videoMimeOf(row.mime(), row.fileName());
  // The key callback captures these shared pointers instead of `this`, so the reader may outlive
  // the StoredMedia that opened it.
  auto db = parts_.db;
  auto crypto = parts_.crypto;
  return ChunkedOriginal::open(
      readStore_, key, header, stored, [db, crypto, id] { return crypto->fileKey(*db, id); }, mime);
}

std::optional<std::string> StoredMedia::mimeOf(const std::string& id) {
  auto row = sync::db::fileById(*parts_.db, id);
  if (!row) return std::nullopt;
  if (const auto& name = row->fileName()) {
    const auto dot = name->rfind('.');
    if (dot != std::string::npos) {
      std::string extension = name->substr(dot + 1);
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      // The name wins over the row here: "clip.AVI" gives "video/x-msvideo" whatever type was
      // recorded.
      if (extension == "avi") return "video/x-msvideo";
    }
  }
  return row->mime();
}

std::shared_ptr<BucketOriginal> StoredMedia::originalFromBucket(const std::string& id) {
  auto row = rowOf(*parts_.db, id);
  const int64_t version = row.fileEncVersion();
  if (version != 1 && version != 2) throw UnsupportedFileVersion(version);
  auto bucket = std::make_shared<BucketOriginal>();
  bucket->fileKey = parts_.crypto->fileKey(*parts_.db, id);
  bucket->encVersion = version;
  try {
    bucket->stream = parts_.checkStore->openRead(originalObjectKey(id));
  } catch (...) {
    // Until the bucket is returned nobody else can dispose the key, so a failed open does it here.
    bucket->fileKey.dispose();
    throw;
  }
  return bucket;
}

}  // namespace ombrel::library

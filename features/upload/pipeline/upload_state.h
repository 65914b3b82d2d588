#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel {

// Ties a queue row to one encrypted copy on disk and, once created, to the multipart upload sending it.
struct UploadBinding {
  Bytes header;  // the copy's first 24 bytes
  int64_t encryptedSize = 0;
  int64_t sourceSize = 0;
  std::optional<int64_t> sourceModifiedMs;
  std::string contentHash;
  std::optional<int64_t> partSize;
  std::optional<std::string> uploadId;
  std::optional<int64_t> recordedAtMs;

  UploadBinding withUpload(const std::string& id, int64_t nowMs) const;
  Json toJson() const;
  // Nothing for a binding that cannot be used.
  static std::optional<UploadBinding> fromJson(const Json& json);
  bool operator==(const UploadBinding&) const = default;
};

// The resume state of one row, kept in kv under "uploadState:" + row id.
struct UploadState {
  std::optional<std::string> contentHash;
  bool explicitUpload = false;
  std::optional<std::string> fileId;
  std::optional<Json> wrappedKey;
  bool originalStored = false;
  // The source's length when its original was stored: with the content hash, what the source must still
  // hold for its metadata and thumbnails to describe that original.
  std::optional<int64_t> storedSize;
  bool thumbnailsStored = false;
  bool metadataStored = false;
  std::optional<UploadBinding> binding;

  Json toJson() const;
  // A fresh state for anything that is not a JSON object.
  static UploadState parse(const std::optional<std::string>& text);
  static std::string key(int64_t rowId) { return "uploadState:" + std::to_string(rowId); }

  static UploadState load(sync::db::LibraryDb& db, int64_t rowId);
  void save(sync::db::LibraryDb& db, int64_t rowId) const;
  bool operator==(const UploadState&) const = default;
};

}  // namespace ombrel

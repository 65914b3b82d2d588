#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/source_collections.h"

// Small steps on the upload tables: the resume state's key, the root of the plain-file area, the
// recorded progress of a multipart upload of the original and the packed source states of the queue.
namespace ombrel::sync::db {

// Parts of a multipart upload of an original are this long, except the last.
inline constexpr int64_t kUploadPartBytes = 8'388'608;

inline constexpr const char* kFilesRootName = "Files";
inline constexpr const char* kFilesRootSourceKey = "files:root";
inline constexpr const char* kFilesRootKind = "file_root";

// Deletes the resume state of a queue row ("uploadState:" + row id).
int64_t clearUploadState(LibraryDb& db, int64_t queueRowId);

// The id of the root collection of the plain-file area, made on first need.
std::string ensureFilesRoot(SourceCollections& sources);

// The parts a stored parts text records, in the text's order, with their sizes when recorded. No text,
// text that is not a JSON list and elements without an integer "n" and a text "e" give nothing.
std::vector<std::pair<storage::PartEtag, std::optional<int64_t>>> decodeStoredParts(
    const std::optional<std::string>& partsJson);

// The parts already uploaded, by ascending part number.
std::vector<storage::PartEtag> sortedPartEtags(const std::optional<std::string>& partsJson);

// Bytes held by the finished parts of an object of `size` bytes. Each part number counts once; part
// numbers outside the object hold nothing.
int64_t bytesInParts(const std::vector<storage::PartEtag>& parts, int64_t size);

}  // namespace ombrel::sync::db

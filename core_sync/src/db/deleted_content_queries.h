#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/upload_queue_queries.h"

// Deleted-content fingerprints and the review of queue rows whose content was deleted before.
namespace ombrel::sync::db {

struct UploadReviewCounts {
  int64_t checking = 0;
  int64_t waiting = 0;
  bool operator==(const UploadReviewCounts&) const = default;
};
// Every table the review counts read.
inline const TableSet kUploadReviewCountTables{"kv", "upload_queue", "upload_operations"};

std::set<std::string> deletedContentIds(LibraryDb& db, const std::vector<std::string>& fingerprints);
bool isDeletedContent(LibraryDb& db, const std::string& fingerprint);
void markForReview(LibraryDb& db, int64_t rowId, const std::string& contentHash, int64_t nowMs);
int64_t releaseReviewRows(LibraryDb& db, const std::vector<int64_t>& rowIds, int64_t nowMs);
void leaveOutReviewRows(LibraryDb& db, const std::vector<UploadReviewRow>& rows, int64_t nowMs);
void recheckReviewRows(LibraryDb& db, const std::vector<int64_t>& rowIds, int64_t nowMs);
UploadReviewCounts uploadReviewCounts(LibraryDb& db);
UploadReviewCounts uploadReviewCounts(DbContext& context);

// A deleted library file that came from this content through an import other than the files area.
std::optional<std::string> deletedImportOfContent(LibraryDb& db, const std::string& contentHash);

// The distinct content hashes of deleted photos that no live photo, video or raw file still has, each
// handed to `each` as its row is read; plain files of the files area do not count as deleted photos.
void deletedContentHashes(LibraryDb& db, const std::function<void(std::string_view)>& each);
// Every fingerprint recorded as deleted content, read in place.
void recordedDeletedContents(LibraryDb& db, const std::function<void(std::string_view)>& each);
// Whether a live photo, video or raw file has this content.
bool liveMediaWithContent(DbContext& context, const std::string& contentHash);

// Content fingerprints of content hashes, in their order; none while the library is locked.
using ReviewFingerprints =
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>& contentHashes)>;

// The settle step on the index: which review rows the library already has or once deleted, released
// to the pipeline with their flag back at "1". Gives the number released.
int64_t resolveUploadReviews(LibraryDb& db, const ReviewFingerprints& fingerprints, int64_t nowMs);

}  // namespace ombrel::sync::db

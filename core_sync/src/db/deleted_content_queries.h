#pragma once

#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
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

}  // namespace ombrel::sync::db

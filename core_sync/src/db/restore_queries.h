/*
 * Gives the vocabulary for storing and querying restore jobs: status strings, the input for a new
 * job, and functions over jobs and items. createRestoreJob takes a NewRestoreJob and returns the
 * stored row; the later calls refer to a job or an item by its integer id. Each function takes the
 * LibraryDb it works on, so no state is held here.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/restore_plan.h"

// Restore jobs and their items, kept so a restore survives a stop or a quit.
namespace ombrel::sync::db {

namespace restore_status {
// These are C strings: compare a std::string with them, as == between two const char* compares
// addresses, not text.
inline constexpr const char* pending = "pending";
inline constexpr const char* restored = "restored";
inline constexpr const char* there = "there";
inline constexpr const char* gone = "gone";
inline constexpr const char* failed = "failed";
}  // namespace restore_status

// What the restore plan places: one item per file and folder.
using PlannedRestoreItem = ombrel::sync::PlannedRestoreItem;

// The defaulted == compares all eight figures, so two snapshots are equal just when none of them
// differs. The gone status has no field of its own.
struct RestoreCounts {
  int64_t pending = 0;
  int64_t restored = 0;
  int64_t there = 0;
  int64_t failed = 0;
  int64_t other = 0;
  int64_t doneBytes = 0;
  int64_t totalBytes = 0;
  int64_t sidecarsMissing = 0;
  bool operator==(const RestoreCounts&) const = default;
};

struct NewRestoreJob {
  std::optional<std::string> bookmark;
  std::vector<PlannedRestoreItem> items;
  std::string label;
  std::string mode;  // "restore" or "test"
  int64_t nowMs = 0;
  bool sidecars = false;
  std::optional<std::string> targetPath;
};

RestoreJobRow createRestoreJob(LibraryDb& db, const NewRestoreJob& job);
int64_t setRestoreJobState(LibraryDb& db, int64_t jobId, const std::string& state,
                           const std::optional<std::string>& stopReason = std::nullopt);
void deleteRestoreJob(LibraryDb& db, int64_t jobId);
std::optional<RestoreJobRow> latestRestoreJob(LibraryDb& db);
std::vector<RestoreItemRow> nextRestoreItems(LibraryDb& db, int64_t jobId, int64_t cursor);
std::vector<RestoreItemRow> openRestoreItems(LibraryDb& db, int64_t jobId);
std::vector<RestoreItemRow> failedRestoreItems(LibraryDb& db, int64_t jobId);
int64_t updateRestoreItem(LibraryDb& db, int64_t itemId, const RestoreItemsCompanion& columns);
int64_t retryFailedRestoreItems(LibraryDb& db, int64_t jobId);
RestoreCounts restoreCounts(LibraryDb& db, int64_t jobId);

}  // namespace ombrel::sync::db

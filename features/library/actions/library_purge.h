#pragma once

// Deleting files for good: the fileDeleted operations, the marks of deleted content, the local copies and
// the stored objects, with the ids whose objects are still to go kept under the kv key "pendingPurges"
// until a removal succeeds. Also the purge of expired trash the sync service runs between rounds.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/library/actions/library_metadata_writer.h"

namespace ombrel {

inline constexpr const char* kPendingPurgesKey = "pendingPurges";
// Where an unreadable pendingPurges value is kept aside, once, before the list is rebuilt.
inline constexpr const char* kUnreadablePurgesKey = "pendingPurges.unreadable";

struct PurgeHooks {
  // Cancels downloads and drops the cached thumbnails and originals of deleted files; none: nothing cached.
  std::function<void(const std::vector<std::string>&)> dropLocalCopies;
  // The object keys of a file's shared-link copies; none: links keep no copies.
  std::function<std::vector<std::string>(const std::string&)> linkCopiesOf;
  // The bucket that holds those copies when it is not the library's own store; none or null: the library's.
  std::function<std::shared_ptr<storage::ObjectStore>()> linkStore;
  // How far the store's clock runs ahead of this device's, when known.
  std::function<std::optional<int64_t>()> serverOffsetMs;
  Clock* clock = &SystemClock::instance();
};

// Blocking; off the UI thread. Safe to call from several threads: the pending list changes in transactions.
class LibraryPurge {
 public:
  static constexpr size_t kSlice = 250;

  LibraryPurge(LibraryParts parts, PurgeHooks hooks);

  void deleteForGood(const std::vector<std::string>& ids);
  // The number of files whose objects went (0 when the removal failed; they stay pending).
  int64_t purgeObjects(const std::vector<std::string>& ids);
  int64_t retryPendingPurges();
  // Retries pending removals, then deletes the trash older than the retention when the clocks allow it.
  int64_t purgeExpiredTrash();

  std::vector<std::string> readPendingPurges();
  std::optional<std::string> lastPurgeSkip() const;

 private:
  void recordDeletedContents(sync::OpWriter& writer, const std::vector<std::string>& ids);

  LibraryParts parts_;
  PurgeHooks hooks_;
  mutable std::mutex skipMutex_;
  std::optional<std::string> lastPurgeSkip_;
};

// Inside a transaction the caller holds on the database thread. An unreadable value is kept aside under
// kUnreadablePurgesKey and the list rebuilt from every deleted file of the index, so no deleted file's
// objects are forgotten.
std::vector<std::string> readPendingPurgesIn(sync::db::DbContext& context);
void rememberPendingPurgesIn(sync::db::DbContext& context, const std::vector<std::string>& ids);
void forgetPendingPurgesIn(sync::db::DbContext& context, const std::vector<std::string>& ids);

// The ids followed by their pair companions that no other primary file keeps, without repeats.
std::vector<std::string> withDeletableCompanions(sync::db::LibraryDb& db,
                                                 const std::vector<std::string>& ids);

}  // namespace ombrel

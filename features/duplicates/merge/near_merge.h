#pragma once

// Folding a group of near duplicates into its kept photo: the kept one joins the others' albums and takes
// their favourite, best rating, tags and captions, and they go to the trash, all as operations in one
// transaction, one group or a batch at a time, with undo. Blocking calls, off the UI thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/library/actions/library_metadata_writer.h"

namespace ombrel::duplicates {

// A merge that did not happen; `message` is shown to the user as it stands.
class NearMergeFailed : public std::runtime_error {
 public:
  explicit NearMergeFailed(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// What one merge did, kept for its undo.
struct NearMergeOutcome {
  std::string keepId;
  // The files moved to the trash, in the order given.
  std::vector<std::string> movedIds;
  // The pair companions that went to the trash with them: the undo restores exactly these.
  std::vector<std::string> trashedCompanionIds;
  std::vector<std::string> addedAlbumIds;
  // The kept file's values before the merge of exactly the keys it wrote (null for a key that was absent),
  // and the values written; both none when the metadata was left as it was.
  std::optional<Json> before;
  std::optional<Json> after;
  bool favorited = false;
};

struct NearMergeJob {
  std::string keepId;
  std::vector<std::string> otherIds;
};

struct NearBatchProgress {
  int64_t done = 0;
  int64_t total = 0;
  bool restoring = false;
  bool operator==(const NearBatchProgress&) const = default;
};

// What stopped a batch early: an error, or only a text.
struct NearBatchStop {
  std::exception_ptr error;
  std::string text;
};

struct NearBatchOutcome {
  std::vector<NearMergeOutcome> merged;
  int64_t leftAlone = 0;
  std::optional<NearBatchStop> stopError;
};

// The progress of the batch (or batch undo) that runs; none while none runs. One in the whole app.
class NearBatchProgressHolder {
 public:
  std::optional<NearBatchProgress> value() const;
  void set(std::optional<NearBatchProgress> progress);
  // Takes the holder for a batch when it is free; false when a batch runs.
  bool claim(const NearBatchProgress& progress);
  // Called on the publishing thread with each new value.
  void setListener(std::function<void(const std::optional<NearBatchProgress>&)> listener);

 private:
  mutable std::mutex mutex_;
  std::optional<NearBatchProgress> value_;
  std::function<void(const std::optional<NearBatchProgress>&)> listener_;
};

// The metadata patch for the kept file from its own metadata and the others': only "tags", "rating" and
// "caption", and only those that change; empty when nothing does. Values that are not objects count as
// empty ones.
Json mergeNearMetadata(const Json& kept, const std::vector<Json>& others);

// One album membership of a file.
struct NearAlbum {
  std::string albumId;
  std::string name;
};
// Per file, the albums (kind "album", not deleted, membership not removed) it is in, by album name.
std::map<std::string, std::vector<NearAlbum>> albumsOfFilesIn(sync::db::DbContext& context,
                                                              const std::vector<std::string>& ids);

struct NearMergeParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::function<std::shared_ptr<sync::OpWriter>()> opWriter;
  std::shared_ptr<LibraryMetadataWriter> metadata;
  std::shared_ptr<const sync::SodiumSyncCrypto> crypto;
  // None: a fresh holder of its own.
  std::shared_ptr<NearBatchProgressHolder> progress;
};

class NearMerge {
 public:
  explicit NearMerge(NearMergeParts parts);

  // NearMergeFailed ("Nothing changed: …" or "That photo is gone."), or another error; nothing of a
  // failed merge stays written.
  NearMergeOutcome run(const std::string& keepId, const std::vector<std::string>& otherIds);
  // Never fails: errors go into the outcome.
  NearBatchOutcome runBatch(const std::vector<NearMergeJob>& jobs);
  void undo(const NearMergeOutcome& outcome);
  // Waits for a running batch first; a failure is passed on after the progress is cleared.
  void undoBatch(const std::vector<NearMergeOutcome>& outcomes);
  // Whether an undo of these merges can still run: none, or the reason.
  std::optional<std::string> check(const std::vector<NearMergeOutcome>& outcomes);

  // Inside the caller's transaction: adds the file to the album; false when the album's key is not usable
  // yet (or the album is missing or deleted).
  bool addToAlbum(sync::db::DbContext& context, sync::OpWriter& writer, const std::string& fileId,
                  const std::string& albumId);

  NearBatchProgressHolder& progress() { return *parts_.progress; }

  // Between the slices of a batch, for tests that hold one mid-way.
  std::function<void()> afterSlice;
  // Jobs per transaction of a batch.
  size_t sliceSize = 100;

 private:
  struct Read;
  // What a merge writes besides the trash, worked out from what was read.
  struct Plan {
    std::vector<std::string> albumsToAdd;
    // The others' metadata, pointing into the read.
    std::vector<const Json*> others;
    bool metadata = false;
    bool favorite = false;
    bool writesNothing() const { return albumsToAdd.empty() && !metadata && !favorite; }
  };
  Read readRows(sync::db::DbContext& context, const std::vector<std::string>& ids);
  // NearMergeFailed when the kept file is not live.
  Plan planOf(const std::string& keepId, const std::vector<std::string>& otherIds, const Read& read) const;
  NearMergeOutcome mergeInto(sync::db::DbContext& context, sync::OpWriter& writer, const std::string& keepId,
                             const std::vector<std::string>& otherIds, const Plan& plan,
                             LibraryMetadataWriter::PendingRecords& records);
  // The pair companions that go to the trash with the file: live ones the pair does not keep.
  std::vector<std::string> liveCompanionsIn(sync::db::DbContext& context, const std::string& id,
                                            const Read& read);
  // Trashes the files and their live pair companions; answers the companions, per file in order.
  std::vector<std::string> trashWithCompanions(sync::db::DbContext& context, sync::OpWriter& writer,
                                               const std::vector<std::string>& ids, Read& read);
  void undoSlice(sync::OpWriter& writer, const std::vector<NearMergeOutcome>& outcomes);

  NearMergeParts parts_;
};

}  // namespace ombrel::duplicates

#pragma once

// The one way to change a stored file's metadata: the merged metadata goes into a fileMetaUpdated operation
// (which also updates the index) and, afterwards, into the file's recovery record in the store.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/timeline/contracts/timeline_contracts.h"
#include "features/upload/pipeline/serial_runner.h"
#include "features/upload/pipeline/upload_pipeline.h"

namespace ombrel {

// What the actions work on; the op writer function blocks and is only called off the UI thread.
struct LibraryParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<storage::ObjectStore> store;
  std::shared_ptr<const crypto::LibraryKeys> keys;
  std::shared_ptr<const sync::SodiumSyncCrypto> crypto;
  std::function<std::shared_ptr<sync::OpWriter>()> opWriter;
};

class LibraryMetadataWriter {
 public:
  explicit LibraryMetadataWriter(LibraryParts parts);
  ~LibraryMetadataWriter();
  LibraryMetadataWriter(const LibraryMetadataWriter&) = delete;
  LibraryMetadataWriter& operator=(const LibraryMetadataWriter&) = delete;

  // Blocking, off the UI thread. `change` sees the stored metadata object and gives the patch object (a
  // null member stores null) or none; it runs at most once. Failures of the index, keys or writer throw and
  // leave nothing written.
  MetadataWriteResult update(const std::string& fileId, const MetadataChange& change);
  // The same in one visit to the database thread and one transaction: the row is read, the change laid
  // over it and the operation written together, so nothing lands in between, and a run of many files waits
  // for one hand-over a file instead of two. `change` runs on the database thread: only for changes that
  // look at nothing but the metadata they are given.
  MetadataWriteResult updateAtOnce(const std::string& fileId, const MetadataChange& change);

  // Recovery records of updates made inside a transaction, held until it has committed.
  struct PendingRecords {
    std::vector<std::pair<std::string, Bytes>> records;
  };
  // The same as update from work that already runs a transaction on the database thread: the op goes
  // through `writer` inside it, and the file's recovery record waits in `pending` for the caller to hand
  // it to sendAfterCommit once the transaction committed (records of a rolled-back one are dropped).
  // Never from another thread; `change` must not wait for the database.
  MetadataWriteResult updateWithin(sync::db::DbContext& context, sync::OpWriter& writer,
                                   const std::string& fileId, const MetadataChange& change,
                                   PendingRecords& pending);
  void sendAfterCommit(PendingRecords pending);
  // Blocks until every recovery record queued so far was sent or given up, but for those a group holds.
  void waitForUploads();

  // While one lives, the recovery records of updates go to the store in groups of kRecordGroup, and the
  // rest when the last one ends, instead of an upload run each. Every run first checks the index for files
  // deleted meanwhile: in a long run of updates, a run a record made the next update wait for that check
  // on the database thread. Keeps the writer alive; ends on any thread.
  class RecordGroup {
   public:
    explicit RecordGroup(std::shared_ptr<LibraryMetadataWriter> writer);
    ~RecordGroup();
    RecordGroup(const RecordGroup&) = delete;
    RecordGroup& operator=(const RecordGroup&) = delete;

   private:
    std::shared_ptr<LibraryMetadataWriter> writer_;
  };
  static constexpr size_t kRecordGroup = 128;
  // For the owner of the parts, before they go: waits for an update and a record upload under way, drops
  // the records still queued, and from then on refuses updates (LocalIndexClosed) without reading the
  // parts. Others may still hold the writer then, such as a save under way.
  void stop();

 private:
  void sendQueued();
  // Asks for an upload run unless a group holds the queue and it is short of a group; queueMutex_ held.
  bool uploadDue() const;

  LibraryParts parts_;
  // Updates run one at a time, so two edits of one file never read the same old metadata.
  std::mutex updating_;
  bool stopped_ = false;  // guarded by updating_
  // The same, for updates on the database thread, which must not wait for `updating_`: its holder may be
  // waiting for that thread.
  std::atomic<bool> stoppedWithin_{false};
  std::mutex queueMutex_;
  std::deque<std::pair<std::string, Bytes>> queue_;
  int groups_ = 0;  // RecordGroups alive; guarded by queueMutex_
  // Last: its thread is joined before the rest goes.
  SerialRunner uploads_;
};

// The object key of a file's part: "files/<id>/<part>".
std::string fileObjectKey(const std::string& fileId, const char* part);

// The writer as the upload pipeline and the folder scans use it: an empty patch writes nothing, and a change
// the library cannot take now (locked keys, a file gone meanwhile) throws, so a pass stops and runs again
// later.
class PipelineMetadataWriter final : public MetadataWriter {
 public:
  explicit PipelineMetadataWriter(std::shared_ptr<LibraryMetadataWriter> writer)
      : writer_(std::move(writer)) {}
  void update(const std::string& fileId, const std::function<Json(const Json&)>& edit) override;

 private:
  std::shared_ptr<LibraryMetadataWriter> writer_;
};

}  // namespace ombrel

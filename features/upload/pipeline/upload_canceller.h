#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "features/upload/pipeline/serial_runner.h"

namespace ombrel {

inline constexpr const char* kCancelLogScope = "upload.cancel";

// What the canceller needs of the upload worker: that it lets go of the rows of cancelled operations
// before their rows and files are deleted, so that no upload writes to a row that is gone.
class CancelledRowsStopper {
 public:
  virtual ~CancelledRowsStopper() = default;
  // Starts stopping every row whose operation has `cancelled_ms` set: aborts its requests at once, drops
  // it from the drain and never picks such a row again. Calls `done` exactly once, on any thread, when
  // none of those rows is uploading any more (with the error when stopping failed). Must not block.
  virtual void dropCancelled(std::function<void(std::exception_ptr)> done) = 0;
};

// Removes cancelled import operations one at a time on a thread of its own: their queue rows and resume
// state, temporary and staged files, what they put into the bucket and did not finish, and, when asked,
// the files they already added to the library. A crash or a stop in the middle resumes at the next run.
class UploadCanceller {
 public:
  struct Hooks {
    // Tells the import controller that an operation is finished (also for removed ones).
    std::function<void(const sync::db::UploadOperationRow&)> operationFinished;
    // Deletes the file folders among these collections that the removal left empty (tidyEmptiedFolders
    // when not given).
    std::function<void(const std::set<std::string>& collectionIds)> tidyFolders;
    // Called (on the thread that changed it) when a sweep starts or ends.
    std::function<void(bool busy)> busyChanged;
  };

  UploadCanceller(sync::db::LibraryDb& db, CancelledRowsStopper* worker,
                  std::function<std::shared_ptr<storage::ObjectStore>()> store,
                  std::function<std::shared_ptr<sync::OpWriter>()> writer, std::filesystem::path supportDir,
                  std::filesystem::path tempDir, Clock& clock, Hooks hooks = {});
  // Stops and waits for the sweep under way to reach its next check.
  ~UploadCanceller();
  UploadCanceller(const UploadCanceller&) = delete;
  UploadCanceller& operator=(const UploadCanceller&) = delete;

  // Starts a sweep; during one, makes exactly one more follow.
  void run();
  // Moves the chosen rows into a new cancelled operation (unless done or duplicate; unless pending or failed
  // too when not `inFlightToo`); the number of rows taken. Nothing already in the library is touched.
  int64_t cancel(const std::vector<int64_t>& rowIds, bool inFlightToo = false);
  void cancelOperation(int64_t operationId, bool removeUploaded);
  // Moves the unfinished rows bound for these collections into a new cancelled operation and, when it took
  // any, has the worker drop them and sweeps. Nothing for no ids.
  void cancelCollections(const std::vector<std::string>& collectionIds);
  // Has the worker drop the cancelled rows, without waiting, and starts a sweep.
  void afterCancel();
  // The start-up step: finishes the cancelled imports, takes the rows bound for deleted collections, runs.
  void resumeAfterStart();
  // Loops end at their next check; what is left waits for the next run.
  void stop();

  bool busy() const;
  // Blocks until no sweep is under way or asked for.
  void waitIdle();

 private:
  void sweep();
  void removeOperation(const sync::db::UploadOperationRow& operation);
  std::vector<std::string> removeRows(const std::vector<sync::db::UploadQueueRow>& rows);
  void cleanBucket(const std::vector<std::pair<std::string, std::string>>& aborts,
                   const std::vector<std::string>& purges);
  void deleteLocalFiles(const std::vector<sync::db::UploadQueueRow>& rows,
                        const std::vector<std::filesystem::path>& tempFiles);
  void waitForWorker();
  bool stopped() const { return stopToken_.isCancelled(); }
  void pause();

  sync::db::LibraryDb& db_;
  CancelledRowsStopper* worker_;
  std::function<std::shared_ptr<storage::ObjectStore>()> store_;
  std::function<std::shared_ptr<sync::OpWriter>()> writer_;
  std::filesystem::path supportDir_;
  std::filesystem::path tempDir_;
  Clock& clock_;
  Hooks hooks_;

  CancelToken stopToken_;
  // Last, so that it is gone (its thread joined) before anything its sweep uses.
  SerialRunner runner_;
};

// Deletes, through `writer`, the file folders among `noted` (and their parents) that nothing uses any more:
// no live file and no unfinished plain-file row of an uncancelled operation in the folder or below it. The
// files root is never taken. The ids deleted.
std::vector<std::string> tidyEmptiedFolders(sync::db::LibraryDb& db, sync::OpWriter& writer,
                                            const std::set<std::string>& noted);

// After a purge: deletes the file folders among `noted` that hold no file at all, trashed ones included, and
// nothing queued, in them or below them, with everything below. Their parents stay: a folder the person made
// and left empty is theirs. The ids deleted.
std::vector<std::string> tidyPurgedFolders(sync::db::LibraryDb& db, sync::OpWriter& writer,
                                           const std::set<std::string>& noted);

// The upkeep of finished operations: sweeps the drop inbox, then deletes the done and duplicate rows and the
// operation itself of every uncancelled operation whose rows all finished, when it is older than ten
// minutes or holds a row, leaving out operations of the folders being scanned. Errors end it with a log
// line (none when the index was closed). Blocks its thread.
void tidyUploadOperations(sync::db::LibraryDb& db, const std::filesystem::path& supportDir, Clock& clock,
                          const std::set<std::string>& scanning, const CancelToken* stop = nullptr);

// Runs the upkeep above once when made and again on each poke (the worker calls it when its drain starts or
// ends), one tidy at a time on a thread of its own. `scanning` gives the folders being scanned now.
class UploadOperationsUpkeep {
 public:
  UploadOperationsUpkeep(sync::db::LibraryDb& db, std::filesystem::path supportDir, Clock& clock,
                         std::function<std::set<std::string>()> scanning);
  ~UploadOperationsUpkeep();
  UploadOperationsUpkeep(const UploadOperationsUpkeep&) = delete;
  UploadOperationsUpkeep& operator=(const UploadOperationsUpkeep&) = delete;

  void poke();
  void waitIdle();

 private:
  sync::db::LibraryDb& db_;
  std::filesystem::path supportDir_;
  Clock& clock_;
  std::function<std::set<std::string>()> scanning_;
  CancelToken stop_;
  SerialRunner runner_;
};

}  // namespace ombrel

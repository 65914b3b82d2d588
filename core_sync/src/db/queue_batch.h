#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/upload_queue_queries.h"

// Batch steps on queue rows: preparing queued files with a few workers, and removing a cancelled import's
// rows with what they left behind (multipart uploads, partly stored objects, temporary and staged files).
namespace ombrel::sync::db {

// What batch preparation needs of the pending preparer.
class QueueRowPreparer {
 public:
  virtual ~QueueRowPreparer() = default;
  // Fixed when the preparer is made (see preparerWorkerCount).
  virtual int workerCount() const = 0;
  // Checked before each row: a stopped preparer finishes the row in hand and takes no new one.
  virtual bool isStopped() const = 0;
  // The facts of one row, or none when it cannot be prepared. May run on several threads at once.
  virtual std::optional<PreparedUpload> prepareOne(const UploadQueueRow& row) = 0;
};

// The number of processors, but at least 2 and at most 4.
int preparerWorkerCount(unsigned processors = std::thread::hardware_concurrency());

// Prepares the rows with the preparer's workers sharing one cursor. The answer is in the order the
// preparations finished; rows that cannot be prepared add nothing. An error of prepareOne stops the
// handing out of rows and is rethrown once every worker has stopped.
std::vector<PreparedUpload> prepareBatch(QueueRowPreparer& preparer, const std::vector<UploadQueueRow>& rows);

// What removing a cancelled import's rows works on.
struct CancellerPlaces {
  LibraryDb& db;
  storage::ObjectStore& homeStore;
  // The upload pipeline's folder of encrypted temporary copies (named file id + ".bin").
  std::filesystem::path tempFolder;
  // drop_inbox and share_inbox: staged files live each in a folder of its own directly inside one.
  std::vector<std::filesystem::path> inboxes;
};

// Aborts the multipart uploads (key, upload id) one by one and deletes the four objects of each file id in
// one request. Store failures are logged; file ids whose objects could not be deleted become pending purges.
void takeBack(LibraryDb& db, storage::ObjectStore& homeStore,
              const std::vector<std::pair<std::string, std::string>>& multipartUploads,
              const std::vector<std::string>& fileIds);

// Removes one batch (at most 400) of a cancelled operation's unfinished rows with their keys, after taking
// back what they stored and deleting their temporary files and staged folders. Answers the file ids that
// had already reached the library. Database errors end the batch and leave its rows in place.
std::vector<std::string> removeBatch(const CancellerPlaces& canceller,
                                     const std::vector<UploadQueueRow>& rows);

// Deletes the folder holding a staged file when, with every link resolved, it is a real folder directly
// inside one of the inbox folders. Symbolic links (the folder itself or the path through it) and anything
// elsewhere are refused. Answers whether the folder was deleted; failures answer false.
bool deleteStagedFolder(const std::filesystem::path& stagedFile,
                        const std::vector<std::filesystem::path>& inboxes);

// Deletes each staged folder (as above), then each temporary file; failures are ignored.
void deleteLeftovers(const std::vector<std::string>& stagedPaths,
                     const std::vector<std::filesystem::path>& tempFiles,
                     const std::vector<std::filesystem::path>& inboxes);

}  // namespace ombrel::sync::db

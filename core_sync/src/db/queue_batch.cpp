/*
 * Prepares queued upload rows on a few threads, and clears a cancelled import's rows together with
 * what they left in the store and on disk. The two halves are independent. removeBatch drives the
 * cleanup: it reads the saved upload states, separates files already in the library from those to
 * take back, then calls takeBack, deleteLeftovers and removeQueueRows in that order. The queue
 * rows go last because the ids and paths to clean up are found through them, so an error thrown
 * earlier leaves them for another attempt.
 */
#include "core_sync/src/db/queue_batch.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "core_base/src/log.h"
#include "core_base/src/path_names.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_operation_queries.h"

namespace ombrel::sync::db {
namespace {

constexpr const char* kLogScope = "upload";

// Store exceptions give their own class name; others go through the ABI demangler, whose buffer
// comes from malloc and so is released with free. If demangling fails, the raw type name is
// returned.
std::string typeNameOf(const std::exception& error) {
  if (auto* store = dynamic_cast<const storage::StoreException*>(&error)) return store->className();
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace

int preparerWorkerCount(unsigned processors) {
  // hardware_concurrency may answer 0 when the count is unknown, which becomes 2 here; 3 stays 3
  // and 16 becomes 4.
  return static_cast<int>(std::clamp(processors, 2u, 4u));
}

std::vector<PreparedUpload> prepareBatch(QueueRowPreparer& preparer,
                                         const std::vector<UploadQueueRow>& rows) {
  std::vector<PreparedUpload> prepared;
  if (rows.empty()) return prepared;
  std::atomic<size_t> cursor{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr failure;
  auto work = [&] {
    while (!failed.load() && !preparer.isStopped()) {
      // The atomic step hands each index to one worker. With 3 rows and 2 workers, 0, 1 and 2 are
      // prepared, and drawing 3 and 4 ends the two loops.
      size_t index = cursor.fetch_add(1);
      if (index >= rows.size()) return;
      try {
        auto result = preparer.prepareOne(rows[index]);
        if (!result) continue;
        // The lock covers only the append; prepareOne runs outside it, so that rows are prepared
        // in parallel.
        std::lock_guard lock(mutex);
        prepared.push_back(std::move(*result));
      } catch (...) {
        std::lock_guard lock(mutex);
        // The first error is kept; later ones, from rows other workers still had in hand, are
        // dropped.
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  // The calling thread is a worker too, so a count of 4 starts three threads, and a count of 0 or
  // less still leaves one worker.
  int count = std::max(1, preparer.workerCount());
  std::vector<std::thread> workers;
  try {
    for (int i = 1; i < count; ++i)
      workers.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked for: the ones running (and this one) share the rows all the same.
  }
  work();
  // Joining has to come before failure and prepared are read, and before the locals the workers
  // hold by reference go away.
  for (auto& worker : workers)
    worker.join();
  if (failure) std::rethrow_exception(failure);
  return prepared;
}

void takeBack(LibraryDb& db, storage::ObjectStore& homeStore,
              const std::vector<std::pair<std::string, std::string>>& multipartUploads,
              const std::vector<std::string>& fileIds) {
  if (multipartUploads.empty() && fileIds.empty()) return;
  // Each abort has its own try, so one failure does not keep the remaining uploads or the object
  // deletion from being handled.
  for (const auto& [key, uploadId] : multipartUploads) {
    try {
      homeStore.abortMultipartUpload(key, uploadId);
    } catch (const std::exception& error) {
      logMessage(LogLevel::fine, kLogScope, "aborting a multipart upload failed: " + typeNameOf(error));
    }
  }
  if (fileIds.empty()) return;
  std::vector<std::string> keys;
  for (const auto& id : fileIds)
    for (const char* part : {"/original", "/thumb_s", "/thumb_l", "/meta"})
      keys.push_back("files/" + id + part);
  try {
    homeStore.deleteMany(keys);
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kLogScope, "removing what a cancelled import uploaded failed",
               error.what());
    // All the ids are recorded, even if some objects were deleted before the request failed.
    addPendingPurges(db, fileIds);
  }
}

std::vector<std::string> removeBatch(const CancellerPlaces& canceller,
                                     const std::vector<UploadQueueRow>& rows) {
  std::vector<int64_t> rowIds;
  for (const auto& row : rows)
    rowIds.push_back(row.id());
  auto states = uploadStatesOf(canceller.db, rowIds);
  std::vector<std::filesystem::path> tempFiles;
  std::vector<std::string> inLibrary;
  std::vector<std::string> takeBackIds;
  std::vector<std::pair<std::string, std::string>> multipartUploads;
  std::vector<std::string> stagedPaths;
  for (const auto& row : rows) {
    // Collected before the state is looked at, so a row without a saved state still loses its
    // temporary file.
    if (row.tempPath()) tempFiles.emplace_back(*row.tempPath());
    auto state = states.find(row.id());
    if (state == states.end()) continue;
    auto f = state->second.find("f");
    // Without a text under "f" there is no file id, hence no object key to take back; the row
    // itself is still removed below.
    if (f == state->second.end() || !f->is_string()) continue;
    std::string fileId = f->get<std::string>();
    // The temporary copy is named after the file id; an id that is not a plain name names no file of ours.
    if (!row.tempPath() && isPlainEntryName(fileId))
      tempFiles.push_back(canceller.tempFolder / (fileId + ".bin"));
    auto file = fileById(canceller.db, fileId);
    // A non-empty createdHlc marks a file the library already holds. Its stored objects must stay,
    // so it skips the take-back, though its temporary and staged files still go.
    if (file && !file->createdHlc().empty()) {
      inLibrary.push_back(fileId);
      continue;
    }
    takeBackIds.push_back(fileId);
    if (row.multipartUploadId())
      multipartUploads.emplace_back("files/" + fileId + "/original", *row.multipartUploadId());
  }
  takeBack(canceller.db, canceller.homeStore, multipartUploads, takeBackIds);
  // This goes over all rows again, including those the loop above skipped. A plain file outside
  // the inboxes is left alone, because deleteStagedFolder refuses its folder.
  for (const auto& row : rows)
    if (row.sourceKind() == "staged_file" || row.sourceKind() == "plain_file")
      stagedPaths.push_back(row.sourceId());
  deleteLeftovers(stagedPaths, tempFiles, canceller.inboxes);
  removeQueueRows(canceller.db, rowIds);
  return inLibrary;
}

bool deleteStagedFolder(const std::filesystem::path& stagedFile,
                        const std::vector<std::filesystem::path>& inboxes) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path slot = stagedFile.parent_path();
  if (slot.empty()) return false;
  // The slot itself must not be a link: deleting through it would reach its target.
  auto status = fs::symlink_status(slot, error);
  if (error || !fs::is_directory(status)) return false;
  fs::path real = fs::canonical(slot, error);
  if (error) return false;
  for (const auto& inbox : inboxes) {
    fs::path realInbox = fs::canonical(inbox, error);
    // An inbox that cannot be resolved, for example because it does not exist, is passed over, and
    // the error is cleared before the next one is tried.
    if (error) {
      error.clear();
      continue;
    }
    // The lexical path must name the slot inside this inbox too, so a link higher up cannot redirect it.
    fs::path lexical = fs::absolute(slot, error).lexically_normal();
    if (error) return false;
    fs::path lexicalInbox = fs::absolute(inbox, error).lexically_normal();
    if (error) return false;
    // For an inbox /in/drop, the slot /in/drop/a passes, while /in/drop/a/b and /in/drop itself do
    // not.
    if (real.parent_path() != realInbox || real == realInbox) continue;
    // Either spelling of the inbox is accepted, so an inbox whose own path runs through a link
    // still works.
    if (lexical.parent_path() != lexicalInbox && lexical.parent_path() != realInbox) continue;
    fs::remove_all(real, error);
    return !error;
  }
  return false;
}

void deleteLeftovers(const std::vector<std::string>& stagedPaths,
                     const std::vector<std::filesystem::path>& tempFiles,
                     const std::vector<std::filesystem::path>& inboxes) {
  for (const auto& staged : stagedPaths)
    deleteStagedFolder(staged, inboxes);
  std::error_code error;
  for (const auto& temp : tempFiles) {
    // A temporary file is removed as the entry it is; a link is removed, never followed.
    std::filesystem::remove(temp, error);
    error.clear();
  }
}

}  // namespace ombrel::sync::db

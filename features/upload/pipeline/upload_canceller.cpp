/*
 * Cancels queued uploads and clears away what they leave behind, and tidies operations that
 * finished normally. Cancelling only marks: rows end up under an operation with a cancel time, the
 * worker is told to drop them, and a sweep is requested on the runner's thread. The sweep takes
 * one such operation at a time and deletes bucket objects and local files before the queue rows,
 * and the operation after its rows, so the database stays the list of work still to do. Stop
 * tokens are checked between batches. The folder functions work from one reading of what is in use
 * and write deletions through the op writer.
 */
#include "features/upload/pipeline/upload_canceller.h"

#include <algorithm>
#include <future>

#include "core_base/src/json.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/storage_queries.h"
#include "core_sync/src/db/tables/upload_operations_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/src/oplog/collection_tree.h"
#include "core_sync/src/oplog/op.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "features/upload/pipeline/pipeline_log.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
namespace status = sync::db::queue_status;
using sync::db::DbContext;
using sync::db::DbValue;

constexpr size_t kCancelChunk = 500;
constexpr auto kPause = std::chrono::milliseconds(4);
constexpr int64_t kTidyAgeMs = 600'000;

void cancelLog(LogLevel level, const std::string& message, const std::string& error = {}) {
  logMessage(level, kCancelLogScope, message, error);
}

// A file of the temporary folder named by a queue row: deleted only when it really lies directly in it.
void removeTempFile(const fs::path& tempDir, const fs::path& file) {
  std::error_code error;
  // An error here, such as a missing temporary folder, means nothing is deleted.
  fs::path root = fs::canonical(tempDir, error);
  if (error || !file.has_filename()) return;
  // Resolves links and ".." in the parent before comparing. With the root /t, /t/a/../b.bin passes
  // when /t/a is a real folder, while /t/sub/b.bin is refused.
  fs::path folder = fs::weakly_canonical(file.parent_path(), error);
  if (error || folder != root) return;
  fs::path real = folder / file.filename();
  // symlink_status does not follow links, so a link is left alone, as is a folder, which also
  // covers a file name of "..".
  if (fs::is_regular_file(fs::symlink_status(real, error))) fs::remove(real, error);
}

void pauseOn(Clock& clock, const CancelToken* stop) {
  clock.sleepFor(kPause, stop);
}

}  // namespace

// Nothing is swept until run is called. The store and the writer are functions called at the time
// of use; the store may be null or throw, but the writer's result is dereferenced and must not be
// null.
UploadCanceller::UploadCanceller(sync::db::LibraryDb& db, CancelledRowsStopper* worker,
                                 std::function<std::shared_ptr<storage::ObjectStore>()> store,
                                 std::function<std::shared_ptr<sync::OpWriter>()> writer, fs::path supportDir,
                                 fs::path tempDir, Clock& clock, Hooks hooks)
    : db_(db),
      worker_(worker),
      store_(std::move(store)),
      writer_(std::move(writer)),
      supportDir_(std::move(supportDir)),
      tempDir_(std::move(tempDir)),
      clock_(clock),
      hooks_(std::move(hooks)),
      runner_([this] { sweep(); }, hooks_.busyChanged) {}

UploadCanceller::~UploadCanceller() {
  stop();
}

void UploadCanceller::stop() {
  // The token goes first so that a sweep under way ends at its next check instead of working
  // through the rest while the runner stops. It is not reset: a later sweep would return at once.
  stopToken_.cancel();
  runner_.stop();
}

bool UploadCanceller::busy() const {
  return runner_.busy();
}

void UploadCanceller::waitIdle() {
  runner_.waitIdle();
}

void UploadCanceller::run() {
  runner_.request();
}

// Asks for one operation at a time, so one cancelled during the sweep is picked up too. The loop
// moves on because removeOperation deletes the operation it was given, or returns early only when
// stopped. An error ends the sweep and leaves the operation for a later one; a closed index is not
// logged.
void UploadCanceller::sweep() {
  try {
    while (!stopped()) {
      auto next = sync::db::cancelledOperations(db_, 1);
      if (next.empty()) return;
      removeOperation(next.front());
    }
  } catch (...) {
    auto error = std::current_exception();
    if (!sync::db::isIndexClosed(error))
      cancelLog(LogLevel::warning, "removing a cancelled import stopped", exceptionType(error));
  }
}

// Turns the worker's callback into a wait. The promise and the flag are shared with the callback,
// which may still be running on another thread when this function returns. A second answer is
// ignored, since setting a promise twice throws. An error from the worker is rethrown here, which
// ends the sweep before anything is deleted.
void UploadCanceller::waitForWorker() {
  if (!worker_) return;
  auto answered = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::once_flag>();
  worker_->dropCancelled([answered, once](std::exception_ptr error) {
    std::call_once(*once, [&] {
      if (error)
        answered->set_exception(error);
      else
        answered->set_value();
    });
  });
  answered->get_future().get();
}

void UploadCanceller::pause() {
  pauseOn(clock_, &stopToken_);
}

void UploadCanceller::removeOperation(const sync::db::UploadOperationRow& operation) {
  const int64_t id = operation.id();
  // Runs again when an interrupted removal is taken up later, and resumeAfterStart calls it as
  // well, so the hook has to bear repeated calls for one operation.
  if (hooks_.operationFinished) hooks_.operationFinished(operation);
  waitForWorker();
  // Read before the rows are deleted, because the tidying at the end needs to know which
  // collections they were bound for.
  auto collections = sync::db::collectionsOfOperation(db_, id);

  std::vector<std::string> kept;
  // Each pass asks again, and removeRows deletes the rows it was given, so the loop ends when none
  // are left.
  while (!stopped()) {
    auto rows = sync::db::unfinishedRowsOfOperation(db_, id);
    if (rows.empty()) break;
    auto inLibrary = removeRows(rows);
    kept.insert(kept.end(), inLibrary.begin(), inLibrary.end());
    pause();
  }
  // Returning here leaves the operation in the table, still cancelled, so the next sweep finds it.
  if (stopped()) return;

  DropInbox(supportDir_).sweep(db_, clock_);
  // Comes before the finished rows are deleted and before the folders are tidied: a folder counts
  // as empty only once its files are in the trash.
  if (operation.removeUploaded()) {
    sync::db::trashUploaded(db_, *writer_(), id, kept, clock_, &stopToken_);
    if (stopped()) return;
  }
  while (!stopped() && sync::db::deleteFinishedRowsOfOperation(db_, id) > 0)
    pause();
  if (stopped()) return;
  // From here on the operation is no longer listed as cancelled, so this must not move ahead of
  // the steps above.
  sync::db::deleteUploadOperation(db_, id);
  if (hooks_.tidyFolders)
    hooks_.tidyFolders(collections);
  else
    tidyEmptiedFolders(db_, *writer_(), collections);
  cancelLog(LogLevel::info, "removed a cancelled import");
}

// Clears one batch and returns the file ids the library already holds. The rows go last because
// they are what names the files and uploads: if an earlier step throws, the same rows come back in
// the next sweep.
std::vector<std::string> UploadCanceller::removeRows(const std::vector<sync::db::UploadQueueRow>& rows) {
  std::vector<int64_t> ids;
  for (const auto& row : rows)
    ids.push_back(row.id());
  auto states = sync::db::uploadStatesOf(db_, ids);

  // The file ids the rows upload to, and which of them the library holds already.
  std::map<int64_t, std::string> fileOf;
  // A row without a usable file id in its state has nothing looked for in the bucket; only its
  // temporary and staged files are removed.
  for (const auto& [rowId, state] : states)
    if (auto f = state.find("f"); f != state.end() && f->is_string() && !f->get<std::string>().empty())
      fileOf[rowId] = f->get<std::string>();
  std::set<std::string> inLibrary;
  std::vector<std::string> named;
  for (const auto& [rowId, fileId] : fileOf)
    named.push_back(fileId);
  // A files row with an empty created_hlc does not count as being in the library, so its objects
  // are still purged.
  db_.call([&](DbContext& context) {
    for (const auto& chunk : sync::db::chunksOf(named)) {
      std::vector<DbValue> args(chunk.begin(), chunk.end());
      for (auto& found : context.select("SELECT id FROM files WHERE id IN (" +
                                            sync::db::placeholders(chunk.size()) + ") AND created_hlc <> ''",
                                        args))
        inLibrary.insert(sync::db::convertText(found["id"]));
    }
  });

  std::vector<fs::path> tempFiles;
  std::vector<std::string> kept, purges;
  std::vector<std::pair<std::string, std::string>> aborts;
  for (const auto& row : rows) {
    // Stands before the check for a file id, so that a row without one still gets its temporary
    // file deleted.
    if (row.tempPath()) tempFiles.emplace_back(*row.tempPath());
    auto file = fileOf.find(row.id());
    if (file == fileOf.end()) continue;
    const std::string& fileId = file->second;
    // Falls back to the name made from the file id: "abc" gives abc.bin in the temporary folder.
    // The file need not exist.
    if (!row.tempPath()) tempFiles.push_back(tempDir_ / (fileId + ".bin"));
    // The library uses these objects now, so they are neither purged nor is their upload aborted,
    // though the row itself still goes.
    if (inLibrary.count(fileId)) {
      kept.push_back(fileId);
      continue;
    }
    purges.push_back(fileId);
    if (row.multipartUploadId())
      aborts.emplace_back("files/" + fileId + "/original", *row.multipartUploadId());
  }
  cleanBucket(aborts, purges);
  deleteLocalFiles(rows, tempFiles);
  sync::db::removeQueueRows(db_, ids);
  return kept;
}

void UploadCanceller::cleanBucket(const std::vector<std::pair<std::string, std::string>>& aborts,
                                  const std::vector<std::string>& purges) {
  if (aborts.empty() && purges.empty()) return;
  std::shared_ptr<storage::ObjectStore> store;
  try {
    // A failure leaves the store null, and both steps below then take their ordinary error path.
    store = store_();
  } catch (...) {
  }
  for (const auto& [key, uploadId] : aborts) {
    // Each abort has its own try, so one failure does not keep the others from running.
    try {
      if (!store) throw std::runtime_error("no object store");
      store->abortMultipartUpload(key, uploadId);
    } catch (...) {
      cancelLog(LogLevel::fine,
                "aborting a multipart upload failed: " + exceptionType(std::current_exception()));
    }
  }
  if (purges.empty()) return;
  std::vector<std::string> keys;
  // Four keys for each file, whether or not all were uploaded: two ids give eight keys.
  for (const auto& id : purges)
    for (const char* object : {"original", "thumb_s", "thumb_l", "meta"})
      keys.push_back("files/" + id + "/" + object);
  try {
    if (!store) throw std::runtime_error("no object store");
    store->deleteMany(keys);
  } catch (...) {
    cancelLog(LogLevel::warning, "removing what a cancelled import uploaded failed",
              exceptionType(std::current_exception()));
    // The queue rows are deleted soon after, so the ids are saved for a later purge. The whole
    // batch is recorded even if some objects were deleted. If saving throws, removeRows ends
    // before the rows are gone.
    sync::db::addPendingPurges(db_, purges);
  }
}

void UploadCanceller::deleteLocalFiles(const std::vector<sync::db::UploadQueueRow>& rows,
                                       const std::vector<fs::path>& tempFiles) {
  DropInbox inbox(supportDir_);
  for (const auto& row : rows) {
    // Other kinds are not looked up in the inbox. A plain file outside both inbox folders has no
    // slot, so the person's own file stays.
    if (row.sourceKind() != source_kind::stagedFile && row.sourceKind() != source_kind::plainFile) continue;
    // Only a real slot folder that directly holds the row's file, never a path a row's ".." or link leads to.
    for (const auto& root : {inbox.dropDir(), inbox.shareDir()})
      if (auto slot = inboxSlotOf(root, row.sourceId(), true)) {
        removeInboxSlot(root, *slot);
        break;
      }
  }
  for (const auto& file : tempFiles)
    removeTempFile(tempDir_, file);
}

int64_t UploadCanceller::cancel(const std::vector<int64_t>& rowIds, bool inFlightToo) {
  const int64_t now = clock_.nowMs();
  int64_t taken = 0;
  // Each chunk has its own transaction and its own operation: 1,200 ids make three, of 500, 500
  // and 200 rows. An error in a later chunk does not undo the earlier ones.
  for (const auto& chunk : sync::db::chunksOf(rowIds, kCancelChunk)) {
    taken += db_.call([&](DbContext& context) {
      return context.transaction([&]() -> int64_t {
        auto operation = sync::db::UploadOperationsCompanion::insert("removed", "", now);
        // Set at insertion, so the rows never belong to this operation while it counts as active.
        operation.cancelledMs = std::optional<int64_t>(now);
        int64_t id = context.insert(db_.uploadOperations(), operation);
        // The values must follow the order of the question marks: the operation, the two finished
        // states, the row ids and then, if added, the two waiting states. Three ids without
        // in-flight rows make eight values.
        std::vector<DbValue> args{DbValue(id), DbValue(status::done), DbValue(status::duplicate)};
        args.insert(args.end(), chunk.begin(), chunk.end());
        std::string sql = "UPDATE upload_queue SET operation_id = ? WHERE status NOT IN (?, ?) AND id IN (" +
                          sync::db::placeholders(chunk.size()) + ")";
        if (!inFlightToo) {
          sql += " AND status IN (?, ?)";
          args.emplace_back(status::pending);
          args.emplace_back(status::failed);
        }
        // The update needed the operation's id, so the operation was inserted first; when no row
        // moved it is taken out again, and the sweep finds no empty one.
        if (context.execute(sql, args) == 0) {
          context.execute("DELETE FROM upload_operations WHERE id = ?", {DbValue(id)});
          return 0;
        }
        auto counted =
            context.select("SELECT COUNT(*) AS n FROM upload_queue WHERE operation_id = ?", {DbValue(id)});
        return sync::db::convertInteger(counted.front()["n"], "n");
      });
    });
  }
  // Called after the transactions, when the worker and the sweep can see the moved rows.
  if (taken > 0) afterCancel();
  return taken;
}

void UploadCanceller::cancelOperation(int64_t operationId, bool removeUploaded) {
  // The mark has to be stored first, since the worker and the sweep both go by it.
  sync::db::setOperationCancelled(db_, operationId, clock_.nowMs(), removeUploaded);
  afterCancel();
}

void UploadCanceller::afterCancel() {
  if (worker_) {
    try {
      // Does not wait, and the callback captures nothing, so it may run after this object is gone.
      // A failure is only logged because the sweep asks the worker again and waits for that answer
      // before deleting.
      worker_->dropCancelled([](std::exception_ptr error) {
        if (error) cancelLog(LogLevel::warning, "stopping cancelled uploads failed", exceptionType(error));
      });
    } catch (...) {
      cancelLog(LogLevel::warning, "stopping cancelled uploads failed",
                exceptionType(std::current_exception()));
    }
  }
  run();
}

void UploadCanceller::cancelCollections(const std::vector<std::string>& collectionIds) {
  if (collectionIds.empty()) return;
  // The ids travel as one JSON array, so there is a single bound value however many collections
  // are given.
  auto moved = sync::db::recordRemovedOperation(db_, sync::db::RemovedRows::boundForCollections,
                                                {DbValue(compactJson(Json(collectionIds)))}, clock_.nowMs());
  if (moved) afterCancel();
}

void UploadCanceller::resumeAfterStart() {
  // Tells the controller about all leftover operations before the slower removal starts.
  for (const auto& operation : sync::db::cancelledOperations(db_))
    if (hooks_.operationFinished) hooks_.operationFinished(operation);
  auto moved = sync::db::recordRemovedOperation(
      db_, sync::db::RemovedRows::boundForDeletedCollections,
      {DbValue(source_kind::plainFile), DbValue(source_kind::folderFile)}, clock_.nowMs());
  if (moved) afterCancel();
  // Needed even when no row moved, for operations whose removal was cut short earlier. After
  // afterCancel it costs at most one more sweep.
  run();
}

namespace {

// The live file folders, their tree, and the collections that still hold something: a file (a trashed one
// too when `trashedCounts`) or an unfinished plain-file row of an uncancelled operation.
struct FolderUse {
  sync::CollectionTree tree;
  std::set<std::string> takeable;
  std::set<std::string> inUse;
  // Relies on the tree listing the folder itself among its descendants; the callers also mark the
  // folder for deletion from that same list.
  bool emptyBelow(const std::string& id) const {
    auto below = tree.descendants(id);
    return std::none_of(below.begin(), below.end(), [&](const auto& each) { return inUse.count(each) > 0; });
  }
};

FolderUse readFolderUse(sync::db::LibraryDb& db, bool trashedCounts) {
  FolderUse use;
  auto rows = sync::db::fileFolders(db);
  use.tree = sync::CollectionTree(rows);
  // Folders already deleted or without a creation stamp are not takeable, nor is any other kind of
  // collection.
  for (const auto& row : rows)
    if (row.kind() == "file_folder" && !row.deletedHlc() && !row.createdHlc().empty())
      use.takeable.insert(row.id());
  const std::string untrashed = trashedCounts ? "" : " AND f.trashed_ms IS NULL";
  // A folder is in use through a membership that was not removed, as a file's primary collection,
  // or as the target of a queued upload. Without the last, a folder could vanish while its files
  // are still on their way.
  use.inUse = db.call([&](DbContext& context) {
    std::set<std::string> ids;
    for (auto& row : context.select(
             "SELECT fc.collection_id AS id FROM file_collections fc JOIN files f ON f.id = fc.file_id WHERE "
             "fc.removed = 0 AND f.deleted_hlc IS NULL" +
                 untrashed +
                 " UNION SELECT f.primary_collection_id AS id FROM files f WHERE f.primary_collection_id IS "
                 "NOT "
                 "NULL AND f.deleted_hlc IS NULL" +
                 untrashed +
                 " UNION SELECT collection_id AS id FROM upload_queue WHERE source_kind IN (?, ?) AND status "
                 "NOT "
                 "IN (?, ?) AND " +
                 std::string(sync::db::kNotCancelledFilter),
             {DbValue(source_kind::plainFile), DbValue(source_kind::folderFile), DbValue(status::done),
              DbValue(status::duplicate)}))
      ids.insert(sync::db::convertText(row["id"]));
    return ids;
  });
  return use;
}

std::vector<std::string> deleteFolders(sync::OpWriter& writer, std::vector<std::string> marked) {
  for (const auto& id : marked) {
    auto op = std::make_shared<sync::CollectionDeleted>();
    op->collectionId = id;
    writer.write(std::move(op));
  }
  return marked;
}

}  // namespace

std::vector<std::string> tidyEmptiedFolders(sync::db::LibraryDb& db, sync::OpWriter& writer,
                                            const std::set<std::string>& noted) {
  if (noted.empty()) return {};
  FolderUse use = readFolderUse(db, false);
  std::vector<std::string> marked;
  std::set<std::string> seen;
  for (const auto& id : noted) {
    std::optional<std::string> current = id;
    // Climbs from each noted folder towards the root. With A/B/C, C noted and one file directly in
    // A, C and B are marked and the climb stops at A. A folder that is not empty below ends it, as
    // its parents cannot be empty either.
    while (current && use.takeable.count(*current)) {
      if (!use.emptyBelow(*current)) break;
      // Marks the whole subtree, so empty siblings go with their parent. The seen set keeps a
      // folder reached from two noted ones from being deleted twice.
      for (const auto& each : use.tree.descendants(*current))
        if (seen.insert(each).second) marked.push_back(each);
      auto parent = use.tree.parents().find(*current);
      current =
          parent == use.tree.parents().end() ? std::nullopt : std::optional<std::string>(parent->second);
    }
  }
  return deleteFolders(writer, std::move(marked));
}

std::vector<std::string> tidyPurgedFolders(sync::db::LibraryDb& db, sync::OpWriter& writer,
                                           const std::set<std::string>& noted) {
  if (noted.empty()) return {};
  // Trashed files count as use here, so a folder that still holds one stays.
  FolderUse use = readFolderUse(db, true);
  std::vector<std::string> marked;
  std::set<std::string> seen;
  for (const auto& id : noted) {
    if (!use.takeable.count(id) || !use.emptyBelow(id)) continue;
    for (const auto& each : use.tree.descendants(id))
      if (seen.insert(each).second) marked.push_back(each);
  }
  return deleteFolders(writer, std::move(marked));
}

void tidyUploadOperations(sync::db::LibraryDb& db, const fs::path& supportDir, Clock& clock,
                          const std::set<std::string>& scanning, const CancelToken* stop) {
  try {
    DropInbox(supportDir).sweep(db, clock);
    // The age matters only to operations without rows: an empty one made five minutes ago is kept,
    // one made eleven minutes ago is taken. An operation with rows is taken at any age once all
    // are done or duplicate.
    auto candidates = db.call([&](DbContext& context) {
      std::vector<std::pair<int64_t, std::optional<std::string>>> found;
      for (auto& row : context.select(
               "SELECT o.id AS id, o.bookmark_id AS bookmark_id FROM upload_operations o WHERE "
               "o.cancelled_ms IS "
               "NULL AND NOT EXISTS (SELECT 1 FROM upload_queue q WHERE q.operation_id = o.id AND q.status "
               "NOT IN "
               "(?, ?)) AND (o.created_ms < ? OR EXISTS (SELECT 1 FROM upload_queue q WHERE q.operation_id = "
               "o.id)) ORDER BY o.id",
               {DbValue(status::done), DbValue(status::duplicate), DbValue(clock.nowMs() - kTidyAgeMs)})) {
        std::optional<std::string> bookmark;
        if (!sync::db::isNull(row["bookmark_id"])) bookmark = sync::db::convertText(row["bookmark_id"]);
        found.emplace_back(sync::db::convertInteger(row["id"], "id"), std::move(bookmark));
      }
      return found;
    });
    for (const auto& [id, bookmark] : candidates) {
      // A scan still running may add rows to its operation, so that one waits for a later tidy.
      if (bookmark && scanning.count(*bookmark)) continue;
      while (!(stop && stop->isCancelled()) && sync::db::deleteFinishedRowsOfOperation(db, id) > 0)
        pauseOn(clock, stop);
      if (stop && stop->isCancelled()) return;
      // Checks for rows again within the delete itself, because some may have been added since the
      // candidates were read; the operation then stays.
      db.call([&, &id = id](DbContext& context) {
        context.execute(
            "DELETE FROM upload_operations WHERE id = ? AND NOT EXISTS (SELECT 1 FROM upload_queue WHERE "
            "operation_id = ?)",
            {DbValue(id), DbValue(id)});
      });
    }
  } catch (...) {
    auto error = std::current_exception();
    if (!sync::db::isIndexClosed(error))
      logMessage(LogLevel::warning, kCancelLogScope, "tidying the queue stopped", exceptionType(error));
  }
}

UploadOperationsUpkeep::UploadOperationsUpkeep(sync::db::LibraryDb& db, fs::path supportDir, Clock& clock,
                                               std::function<std::set<std::string>()> scanning)
    : db_(db),
      supportDir_(std::move(supportDir)),
      clock_(clock),
      scanning_(std::move(scanning)),
      runner_([this] {
        std::set<std::string> now;
        // Asked anew for each run, so it reflects the scans of that moment; without the function
        // no folder counts as being scanned.
        if (scanning_) now = scanning_();
        tidyUploadOperations(db_, supportDir_, clock_, now, &stop_);
      }) {
  runner_.request();
}

UploadOperationsUpkeep::~UploadOperationsUpkeep() {
  // Cancelled before the runner is stopped, so that a tidy under way ends at its next check.
  stop_.cancel();
  runner_.stop();
}

void UploadOperationsUpkeep::poke() {
  runner_.request();
}

void UploadOperationsUpkeep::waitIdle() {
  runner_.waitIdle();
}

}  // namespace ombrel

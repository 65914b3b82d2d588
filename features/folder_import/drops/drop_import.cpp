/*
 * Takes files and folders dropped on the app and sorts them into the photo library, into one album
 * or into Files. readDropped is the entry: it lines drops up so that one runs at a time, and
 * runDrop brackets each with a marker in the key-value table, so a marker left by an earlier run
 * shows that a drop was cut short. The three dropInto coroutines classify the paths, read the
 * folders, ask before a large drop, then hand folders to the folder import or stage loose files in
 * the inbox and queue them. Database and file work goes to workers, while activity lines, tallies
 * and the drop queue are changed between awaits. The alive flag tells queued callbacks whether the
 * controller still exists.
 */
#include "features/folder_import/drops/drop_import.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

#include "core/async/worker.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/oplog/sync_progress.h"
#include "features/folder_import/drops/zip_folder.h"
#include "features/folder_import/scan/source_decider.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel::folder_import {
namespace {

// Plain text split that never touches the disk: "/a/b.jpg" gives "/a", "/b.jpg" gives "/", and a
// bare "b.jpg" gives ".".
std::string dropParentOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Trailing slashes are cut first, so a folder dropped as "/a/trip/" is still named "trip". The
// size check keeps a lone "/" from being cut to nothing; its name then comes out empty.
std::string dropNameOf(const std::string& path) {
  std::string_view view(path);
  while (view.size() > 1 && view.back() == '/')
    view.remove_suffix(1);
  auto slash = view.rfind('/');
  return std::string(slash == std::string_view::npos ? view : view.substr(slash + 1));
}

// Drains the walk into memory and blocks until it ends, so the callers run it inside onWorker.
std::vector<std::string> mediaFilesUnder(const std::string& path) {
  std::vector<std::string> media;
  FolderWalk walk(path, FolderContent::photos, true, false, [](const std::filesystem::path&) {});
  while (auto next = walk.next())
    media.push_back(next->string());
  return media;
}

// An empty result means that stat failed, for example because the file is gone. Size totals count
// that as 0 bytes, while knownFileId treats it as not known.
std::optional<int64_t> fileLength(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<int64_t>(info.st_size);
}

// Rows flagged as removed don't count as membership. dropIntoAlbum asks twice per file: before
// adding, to skip members, and after, to confirm that the add took effect.
bool inAlbum(sync::db::LibraryDb& db, const std::string& fileId, const std::string& albumId) {
  return db.call([&](sync::db::DbContext& context) {
    return !context
                .select(
                    "SELECT 1 FROM file_collections WHERE file_id = ? AND collection_id = ? AND removed = 0",
                    {sync::db::DbValue(fileId), sync::db::DbValue(albumId)})
                .empty();
  });
}

// A collection that lives: it exists and has no deletion stamp. Its parent, when asked.
struct LiveCollection {
  // True when the collection row holds a non-empty wrapped key. dropIntoAlbum refuses a target
  // album without one.
  bool keyed = false;
  std::optional<std::string> parent;
};
// A missing row and a deleted one both give an empty result, so callers can't tell them apart.
// Inside a result, an empty parent means that the collection has none.
std::optional<LiveCollection> liveCollection(sync::db::LibraryDb& db, const std::string& id) {
  return db.call([&](sync::db::DbContext& context) -> std::optional<LiveCollection> {
    auto rows = context.select(
        "SELECT key_wrapped_json, parent_id FROM collections WHERE id = ? AND deleted_hlc IS NULL",
        {sync::db::DbValue(id)});
    if (rows.empty()) return std::nullopt;
    return LiveCollection{!sync::db::convertText(rows.front().at(0)).empty(),
                          sync::db::optionalText(rows.front().at(1))};
  });
}

// A dropped media file the library already holds from a watched folder, unchanged and not waiting for an
// upload: its file id.
std::optional<std::string> knownFileId(sync::db::LibraryDb& db, const SourceDecider& states,
                                       const std::string& path) {
  // Each test that fails sends the caller down the path of copying the file in as new, so doubt
  // costs a copy rather than a lost file. A trashed source still counts as known; the caller
  // restores it.
  const auto* state = states.stateOf(path);
  if (!state || !state->fileId || state->presence == SourcePresence::gone || states.waiting(path))
    return std::nullopt;
  auto length = fileLength(path);
  if (!length) return std::nullopt;
  auto stored = db.call([&](sync::db::DbContext& context) -> std::optional<int64_t> {
    auto rows =
        context.select("SELECT size_bytes FROM files WHERE id = ?", {sync::db::DbValue(*state->fileId)});
    if (rows.empty() || sync::db::isNull(rows.front().at(0))) return std::nullopt;
    return sync::db::convertInteger(rows.front().at(0), "size_bytes");
  });
  // Sizes stand in for a content check. When the library has no stored size there is nothing to
  // compare, and the file counts as unchanged.
  if (stored && *stored != *length) return std::nullopt;
  return state->fileId;
}

void dropLog(LogLevel level, const std::string& message, const std::string& detail = {}) {
  logMessage(level, kDropLogScope, message, detail);
}

}  // namespace

// One path gives its own name, any other number gives a count such as "3 files". An empty list
// takes the count branch, so front() is never called on it.
std::string importOperationName(const std::vector<std::string>& paths) {
  return paths.size() == 1 ? shownName(dropNameOf(paths.front()))
                           : sync::groupedCount(paths.size()) + " files";
}

// Callers create the operation before staging, because the queued uploads carry its id.
int64_t startImportOperation(sync::db::LibraryDb& db, const std::string& kind,
                             const std::vector<std::string>& paths, int64_t nowMs) {
  return sync::db::operationFor(db, kind, importOperationName(paths), nowMs);
}

// Groups the files by parent folder and gives each group an album named after that folder. Returns
// the number queued over all groups and appends to problems instead of throwing for a single file
// that can't be staged. The caller in this file runs it on a worker inside inbox->hold.
int64_t importDroppedFiles(const std::vector<std::string>& paths, DropLibrary& library,
                           const DropInbox& inbox, int64_t operationId, std::vector<ImportProblem>& problems,
                           const Clock& clock, const std::function<void(int64_t, int64_t)>& progress) {
  // The map sorts its keys, so this list keeps the order in which parents first appear. Dropping
  // /b/1.jpg, /a/2.jpg and /b/3.jpg handles /b with two files first, then /a with one.
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::filesystem::path>> groups;
  for (const auto& path : paths) {
    auto parent = dropParentOf(path);
    auto [it, added] = groups.try_emplace(parent);
    if (added) order.push_back(parent);
    it->second.emplace_back(path);
  }
  int64_t queued = 0;
  for (const auto& parent : order) {
    const auto& group = groups[parent];
    const auto total = static_cast<int64_t>(group.size());
    std::function<void(size_t)> onStaged;
    if (progress) {
      // Progress counts within one group, so with several parent folders the line starts again
      // from 0 for each.
      progress(0, total);
      // The line moves every 16 files while the group is staged in one go.
      onStaged = [&](size_t done) { progress(static_cast<int64_t>(done), total); };
    }
    // onStaged stays empty when no progress was asked for. Otherwise it refers to total by
    // reference, which holds because both live for this turn of the loop.
    StageResult staged = inbox.stage(group, false, onStaged);
    for (auto& problem : staged.problems) {
      problem.name = shownName(problem.name);
      problems.push_back(std::move(problem));
    }
    // Leaving here, before the album is looked up or made, keeps a group with nothing usable from
    // creating an empty album.
    if (staged.candidates.empty()) continue;
    for (auto& candidate : staged.candidates)
      candidate.displayName = shownName(candidate.displayName);
    // The album shows just the folder name, while its source key holds the full parent path. Two
    // folders both called "Trip" in different places therefore have different keys.
    std::string album =
        ensureSourceCollection(*library.db, library.deviceId, *library.keys, shownName(dropNameOf(parent)),
                               "drop:" + parent, *library.writer, "album");
    queued += enqueueUploads(*library.db, staged.candidates, album, operationId, "staged_file", std::nullopt,
                             clock.nowMs());
  }
  return queued;
}

// Builds the closing line from the parts that apply, joined by commas: 2 restored and 1 other file
// give "2 restored from the trash, 1 other file skipped, drop it on Files to keep it". Queued
// files add no part, so a drop that only queued files returns an empty text.
std::string libraryDropText(const LibraryDropTally& tally, size_t problems) {
  std::vector<std::string> parts;
  if (tally.restored > 0) parts.push_back(std::to_string(tally.restored) + " restored from the trash");
  if (tally.already > 0 && tally.queued == 0 && tally.restored == 0 && !tally.importedOnce)
    parts.push_back(std::to_string(tally.already) + " already in the library");
  if (tally.others == 1) parts.push_back("1 other file skipped, drop it on Files to keep it");
  if (tally.others > 1)
    parts.push_back(std::to_string(tally.others) + " other files skipped, drop them on Files to keep them");
  if (problems > 0) parts.push_back(std::to_string(problems) + " could not be imported");
  // Repeats every counter tested above plus the silent ones, queued and importedOnce. A new
  // counter has to be added here too, or a drop that did something would claim there was nothing
  // to import.
  if (tally.queued == 0 && tally.restored == 0 && tally.already == 0 && tally.others == 0 &&
      !tally.importedOnce && problems == 0)
    parts.push_back(kNothingToImport);
  std::string text;
  for (const auto& part : parts)
    text += (text.empty() ? "" : ", ") + part;
  return text;
}

// Works like libraryDropText, but restored files don't hide the "already" part: a trashed file
// that is still in the album is counted in both and reads "1 restored from the trash, 1 already
// in" that album. Queued files and sub-albums add no text.
std::string albumDropText(const AlbumDropTally& tally, size_t problems, const std::string& album) {
  std::vector<std::string> parts;
  if (tally.added > 0) parts.push_back(std::to_string(tally.added) + " added to " + album);
  if (tally.restored > 0) parts.push_back(std::to_string(tally.restored) + " restored from the trash");
  if (tally.already > 0 && tally.added == 0 && tally.queued == 0 && tally.subAlbums == 0)
    parts.push_back(std::to_string(tally.already) + " already in " + album);
  if (tally.others == 1) parts.push_back("1 other file skipped, drop it on Files to keep it");
  if (tally.others > 1)
    parts.push_back(std::to_string(tally.others) + " other files skipped, drop them on Files to keep them");
  if (problems > 0) parts.push_back(std::to_string(problems) + " could not be imported");
  if (tally.queued == 0 && tally.added == 0 && tally.restored == 0 && tally.already == 0 &&
      tally.others == 0 && tally.subAlbums == 0 && problems == 0)
    parts.push_back(kNothingToImport);
  std::string text;
  for (const auto& part : parts)
    text += (text.empty() ? "" : ", ") + part;
  return text;
}

// There is no part for skipped files, since a drop onto Files keeps photos and other files alike.
// Folders handed over and files queued stay silent but suppress the "nothing to import" text.
std::string filesDropText(const FilesDropTally& tally, size_t problems) {
  std::vector<std::string> parts;
  if (tally.restored > 0) parts.push_back(std::to_string(tally.restored) + " restored from the trash");
  if (tally.already > 0 && tally.handedOver == 0 && tally.queued == 0 && tally.restored == 0)
    parts.push_back(std::to_string(tally.already) + " already in Files");
  if (problems > 0) parts.push_back(std::to_string(problems) + " could not be imported");
  if (tally.handedOver == 0 && tally.queued == 0 && tally.restored == 0 && tally.already == 0 &&
      problems == 0)
    parts.push_back(kNothingToImport);
  std::string text;
  for (const auto& part : parts)
    text += (text.empty() ? "" : ", ") + part;
  return text;
}

// Waits for the drops ahead; the drop that ends hands its turn to the next one.
struct DropImportController::Turn {
  DropImportController& owner;
  // With no drop running the coroutine goes straight on without suspending, and await_resume takes
  // the turn.
  bool await_ready() const noexcept { return !owner.running_; }
  // Handles are queued at the back and taken from the front, so drops run in the order they
  // arrived.
  void await_suspend(std::coroutine_handle<> handle) { owner.waiting_.push_back(handle); }
  // Runs on both paths. For a drop that waited, running_ is already true, because the one before
  // it never cleared it.
  void await_resume() noexcept { owner.running_ = true; }
};

DropImportController::DropImportController(DropServices& services, const Clock& clock)
    : services_(services), clock_(clock) {}

// Callbacks already posted to the event loop hold their own copy of this shared flag. They read it
// before touching the controller, so they turn into no-ops after this.
DropImportController::~DropImportController() {
  *alive_ = false;
}

void DropImportController::publish() {
  if (onChanged) onChanged();
}

// A text sets the line, an empty optional removes it. Removal also forgets the time of the last
// progress line, so the next phase under the same key shows its first line at once.
void DropImportController::setActivity(const std::string& key, std::optional<std::string> text) {
  if (text) {
    activity_[key] = std::move(*text);
  } else {
    activity_.erase(key);
    progressMs_.erase(key);
  }
  publish();
}

// The returned function may be called from any thread: it only posts to the application's thread,
// where activity_ and progressMs_ are changed. The flag is copied here, as the posted lambda may
// run after the controller is gone.
std::function<void(int64_t, int64_t)> DropImportController::addingProgress(const std::string& key) {
  auto alive = alive_;
  // Called from the copying worker: the line is set on the UI thread, unless the controller went.
  return [this, alive, key](int64_t done, int64_t total) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive, key, done, total] {
          if (*alive)
            reportProgress(key, "Adding " + sync::groupedCount(done) + " of " + sync::groupedCount(total));
        },
        Qt::QueuedConnection);
  };
}

// Lines that come too soon after the last one under the same key are dropped, not delayed. The
// last count of a run may therefore never show, so nothing should depend on seeing it.
void DropImportController::reportProgress(const std::string& key, const std::string& text) {
  const int64_t now = clock_.nowMs();
  auto last = progressMs_.find(key);
  if (last != progressMs_.end() && now - last->second < kProgressGapMs) return;
  setActivity(key, text);
  progressMs_[key] = now;
}

// Runs one whole drop, from waiting for its turn to passing the turn on. It turns exceptions from
// the drop into a result, so the caller gets a DropResult either way.
QCoro::Task<DropResult> DropImportController::readDropped(std::vector<std::string> paths,
                                                          ConfirmLargeDrop confirm,
                                                          std::optional<DropAlbum> intoAlbum,
                                                          std::optional<FilesDrop> toFiles) {
  // A fresh key per drop keeps the lines of a running drop and of those waiting behind it apart,
  // even when the same paths are dropped twice.
  const std::string key = "drop:" + newUuid();
  const std::string description = firstAndMore(paths);
  // Another drop holds the turn: this one waits (its lines may have changed meanwhile, the turn has not).
  const bool another = running_;
  setActivity(key, (another ? "Waiting to read " : "Reading ") + description);
  co_await Turn{*this};
  auto alive = alive_;
  DropResult result;
  // Nothing may escape from here: an exception that skipped the handover below would leave
  // running_ set and the waiting drops suspended for good.
  try {
    auto running =
        runDrop(std::move(paths), key, std::move(confirm), std::move(intoAlbum), std::move(toFiles));
    result = co_await std::move(running);
  } catch (...) {
    result = {true, kDropFailed};
  }
  // If the controller went while the drop was suspended, its members are gone too, so only locals
  // may be used from here on.
  if (!*alive) co_return result;
  // With drops A, B and C, A's end resumes B and leaves running_ true, so a newcomer D still
  // queues behind C. Only the drop that finds the queue empty clears the flag. resume() runs B
  // inside this call until B suspends, and no member is touched after it.
  if (!waiting_.empty()) {
    auto next = waiting_.front();
    waiting_.pop_front();
    next.resume();
  } else {
    running_ = false;
    if (!busy() && onIdle) onIdle();
  }
  co_return result;
}

// Writes the marker, picks the kind of drop and removes the marker again. A target in Files takes
// precedence over an album; with neither, the drop goes to the library. problems lives in this
// frame, which outlasts the awaited drop, so passing it by reference holds.
QCoro::Task<DropResult> DropImportController::runDrop(std::vector<std::string> paths, std::string key,
                                                      ConfirmLargeDrop confirm,
                                                      std::optional<DropAlbum> intoAlbum,
                                                      std::optional<FilesDrop> toFiles) {
  const std::string marker = kDropMarkerPrefix + newUuid();
  // Recorded before the marker reaches the database, so that noticeStoppedDrops, running
  // meanwhile, doesn't mistake this live drop for one that was cut short.
  markersOfThisRun_.insert(marker);
  std::shared_ptr<DropLibrary> library;
  // The marker is a help, not a condition: if it can't be written the drop goes on. A library that
  // can't be opened is swallowed here, and the dropInto coroutines open it again and report it
  // themselves.
  try {
    auto opening = services_.library();
    library = co_await std::move(opening);
    auto db = library->db;
    auto writing = onWorker([db, marker, value = firstAndMore(paths)] { db->putKv(marker, value); });
    co_await std::move(writing);
  } catch (...) {
    dropLog(LogLevel::fine, "no marker for a drop: " + exceptionType(std::current_exception()));
  }
  std::vector<ImportProblem> problems;
  DropResult result;
  try {
    if (toFiles) {
      auto dropping = dropIntoFiles(paths, std::move(*toFiles), key, problems);
      result = co_await std::move(dropping);
    } else if (intoAlbum) {
      auto dropping = dropIntoAlbum(paths, *intoAlbum, std::move(confirm), key, problems);
      result = co_await std::move(dropping);
    } else {
      auto dropping = dropIntoLibrary(paths, std::move(confirm), key, problems);
      result = co_await std::move(dropping);
    }
  } catch (...) {
    // The lock state is read after the failure to choose the message. A locked library is an
    // expected reason and isn't logged as severe.
    const bool locked = services_.libraryLocked();
    if (!locked) dropLog(LogLevel::severe, "a drop failed", exceptionType(std::current_exception()));
    result = {true, locked ? kLockedDuringDrop : kDropFailed};
  }
  setActivity(key, std::nullopt);
  // The marker goes after failed drops as well, since the user has already been told. What remains
  // is the case where the app ended in between. library is empty when opening it failed, and then
  // no marker was written.
  if (library) {
    try {
      auto db = library->db;
      auto deleting = onWorker([db, marker] { sync::db::deleteKv(*db, marker); });
      co_await std::move(deleting);
    } catch (...) {
      dropLog(LogLevel::fine, "a drop marker stayed: " + exceptionType(std::current_exception()));
    }
  }
  co_return result;
}

// Walks the folders one after another, each on a worker, and returns them in the order given. With
// everything set the walk is asked for all files, as a drop onto Files needs.
QCoro::Task<std::vector<DroppedFolder>> DropImportController::readFolders(std::vector<std::string> folders,
                                                                          std::string key, bool everything) {
  std::vector<DroppedFolder> read;
  for (const auto& folder : folders) {
    const std::string name = shownName(dropNameOf(folder));
    setActivity(key, "Reading " + name);
    auto alive = alive_;
    // The walk calls this from its worker. The posted lambda owns copies of the key and name,
    // since it may run after this loop has moved to the next folder.
    auto onCount = [this, alive, key, name](int64_t count) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [this, alive, key, name, count] {
            if (*alive)
              reportProgress(key, "Reading " + name + ", " + sync::groupedCount(count) + " files found");
          },
          Qt::QueuedConnection);
    };
    auto reading =
        onWorker([folder, everything, onCount] { return walkDroppedFolder(folder, everything, onCount); });
    read.push_back(co_await std::move(reading));
  }
  // Clearing the line also resets its progress time, so the first "Adding" line isn't held back by
  // the last "Reading" one. Without folders there was no line of this method to clear.
  if (!folders.empty()) setActivity(key, std::nullopt);
  co_return read;
}

// Splits the drop three ways: what a lasting photo folder covers is rescanned in place, other
// folders are imported once, and other loose photos are copied in and queued. Files that aren't
// media are counted for the closing text and left alone.
QCoro::Task<DropResult> DropImportController::dropIntoLibrary(std::vector<std::string> paths,
                                                              ConfirmLargeDrop confirm, std::string key,
                                                              std::vector<ImportProblem>& problems) {
  std::vector<std::string> folders, files;
  classifyDroppedPaths(paths, folders, files, problems, services_.supportDir().string());
  SplitPaths split = splitDroppedPaths(files, isSystemFileName);
  LibraryDropTally tally;
  tally.others = static_cast<int64_t>(split.others.size());
  std::vector<std::string> loose = split.media;

  auto reading = readFolders(folders, key);
  std::vector<DroppedFolder> read = co_await std::move(reading);
  for (const auto& folder : read)
    tally.others += static_cast<int64_t>(folder.files.size());

  // Folders that a lasting photo folder covers are rescanned there; loose files it covers are scanned
  // again in place instead of copied.
  const auto lasting = folders_ ? services_.lastingPhotoFolders() : std::vector<WatchedFolder>{};
  // The longest matching path wins, so with /Photos and /Photos/2024 both watched,
  // /Photos/2024/a.jpg belongs to the second. The returned pointer refers into lasting, which must
  // stay unchanged while it is used.
  auto coveringFolder = [&](const std::string& path) -> const WatchedFolder* {
    const WatchedFolder* best = nullptr;
    for (const auto& each : lasting)
      if (isAtOrInside(path, each.path) && (!best || each.path.size() > best->path.size())) best = &each;
    return best;
  };
  // Both lists point into read, so read must not grow or be reordered from here on.
  std::vector<const DroppedFolder*> rescan, once;
  for (const auto& folder : read) {
    // A folder without media is passed over; its other files were added to the tally above.
    if (folder.mediaCount == 0) continue;
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(folder.path, error).string();
    (coveringFolder(absolute) ? rescan : once).push_back(&folder);
  }
  // Covered loose files are collected per folder id, so each watched folder is scanned once
  // however many of its files were dropped. The set removes duplicates.
  std::map<std::string, std::set<std::string>> noted;
  std::vector<std::string> stay;
  for (const auto& path : loose) {
    if (auto* folder = coveringFolder(path))
      noted[folder->id].insert(path);
    else
      stay.push_back(path);
  }
  loose = std::move(stay);
  tally.importedOnce = !once.empty();

  // Only new material counts towards the limits. Rescanned folders and covered loose files don't
  // bring up the question, however large they are.
  if (!once.empty() || !loose.empty()) {
    int64_t count = static_cast<int64_t>(loose.size()), bytes = 0;
    for (const auto& path : loose) {
      struct stat info {};
      // A file that can't be read still counts as one file, with 0 bytes.
      if (::stat(path.c_str(), &info) == 0) bytes += info.st_size;
    }
    for (const auto* folder : once) {
      count += folder->mediaCount;
      bytes += folder->mediaBytes;
    }
    // Either limit alone is enough to ask. Without a confirm callback agreed stays false, so a
    // large drop is refused rather than let through unasked.
    if (count > kLargeDropFiles || bytes > kLargeDropBytes) {
      bool agreed = false;
      if (confirm) {
        auto asking = confirm(count, bytes);
        agreed = co_await std::move(asking);
      }
      // Nothing has been imported or queued yet, so stopping here leaves the library as it was.
      // The empty result carries no text.
      if (!agreed) co_return DropResult{};
    }
  }

  if (folders_) {
    for (const auto* folder : rescan) {
      auto scanning = folders_->rescanPath(folder->path);
      // An empty result from a scan adds nothing to the tally and isn't reported as a problem,
      // unlike a failed one-time import below.
      if (auto scanned = co_await std::move(scanning)) {
        tally.queued += scanned->queued;
        tally.restored += scanned->restored;
        tally.already += scanned->alreadyInLibrary;
      }
    }
    // The import gets the folder itself, not a list of files, and no parent album. Its photos
    // aren't in this tally; importedOnce stands for them in the closing text.
    for (const auto* folder : once) {
      auto importing = folders_->importFolderOnce(folder->path, folder->mediaCount, std::nullopt);
      if (!co_await std::move(importing))
        problems.push_back({shownName(dropNameOf(folder->path)), kFolderAccessLost, folder->path});
    }
    for (const auto& [id, notedFiles] : noted) {
      auto scanning = folders_->scanFolder(id, notedFiles);
      if (auto scanned = co_await std::move(scanning)) {
        tally.queued += scanned->queued;
        tally.restored += scanned->restored;
        tally.already += scanned->alreadyInLibrary;
      }
    }
  } else {
    // No folder import to hand the folders to: their photos are staged, album by album.
    for (const auto* folder : once) {
      // Joining loose here sends these photos through the staging below, where importDroppedFiles
      // groups them by their direct parent. A folder with subfolders therefore ends up as several
      // albums.
      auto listing = onWorker([path = folder->path] { return mediaFilesUnder(path); });
      auto media = co_await std::move(listing);
      loose.insert(loose.end(), media.begin(), media.end());
    }
  }

  if (!loose.empty()) {
    std::shared_ptr<DropLibrary> library;
    try {
      auto opening = services_.library();
      library = co_await std::move(opening);
    } catch (const ScanFailure& failure) {
      problems_ = problems;
      publish();
      co_return DropResult{true, failure.what()};
    }
    try {
      auto inbox = std::make_shared<DropInbox>(services_.supportDir());
      auto onProgress = addingProgress(key);
      const Clock* clock = &clock_;
      // The worker gets copies and shared pointers, plus a plain pointer to the clock, and not the
      // controller itself. Problems are gathered in a list of its own and merged after the await,
      // so the two sides never write to the same vector.
      auto staging = onWorker([library, inbox, loose, clock, onProgress] {
        std::vector<ImportProblem> found;
        int64_t operation = startImportOperation(*library->db, "drop", loose, clock->nowMs());
        int64_t queued = inbox->hold([&] {
          return importDroppedFiles(loose, *library, *inbox, operation, found, *clock, onProgress);
        });
        return std::pair(queued, std::move(found));
      });
      auto [queued, found] = co_await std::move(staging);
      for (auto& each : found)
        problems.push_back(std::move(each));
      tally.queued += queued;
    } catch (...) {
      // When the library got locked meanwhile, the failure becomes a plain message. Any other
      // exception goes on to runDrop, which logs it and reports a failed drop.
      if (!services_.libraryLocked()) throw;
      dropLog(LogLevel::info, "drop import stopped by a lock");
      problems_ = problems;
      publish();
      co_return DropResult{true, kLockedDuringDrop};
    }
  }
  // queued includes what the rescans queued, so uploads start even if no loose file was copied.
  if (tally.queued > 0) services_.startUploads();

  problems_ = problems;
  publish();
  co_return DropResult{!problems.empty(), libraryDropText(tally, problems.size())};
}

// Adds files the library already holds to the album by reference and copies in only the new ones,
// while whole folders become sub-albums where possible. The order matters: the target is checked
// first, then everything is read and counted, then the user is asked, and only then is anything
// changed.
QCoro::Task<DropResult> DropImportController::dropIntoAlbum(std::vector<std::string> paths, DropAlbum album,
                                                            ConfirmLargeDrop confirm, std::string key,
                                                            std::vector<ImportProblem>& problems) {
  // Every exit after this point goes through here, so the list of problems shown always belongs to
  // this drop, even when the user declines.
  auto finish = [this, &problems](DropResult result) {
    problems_ = problems;
    publish();
    return result;
  };
  std::shared_ptr<DropLibrary> library;
  try {
    auto opening = services_.library();
    library = co_await std::move(opening);
  } catch (const ScanFailure& failure) {
    co_return finish({true, failure.what()});
  }
  auto db = library->db;
  // Checked before the folders are walked, so a deleted album or one without a key fails at once
  // instead of after a long read.
  auto target = onWorker([db, id = album.id] { return liveCollection(*db, id); });
  auto targetRow = co_await std::move(target);
  if (!targetRow || !targetRow->keyed) co_return finish({true, kAlbumNotAvailable});

  std::vector<std::string> folders, files;
  classifyDroppedPaths(paths, folders, files, problems, services_.supportDir().string());
  SplitPaths split = splitDroppedPaths(files, isSystemFileName);
  AlbumDropTally tally;
  tally.others = static_cast<int64_t>(split.others.size());
  std::vector<std::string> toAdd = split.media;

  const auto lasting = services_.lastingPhotoFolders();
  const auto oneTime = services_.oneTimeFolders();
  struct SubAlbum {
    int64_t bytes = 0;
    int64_t count = 0;
    // Empty when the folder's album is the target album itself, otherwise the id of the target.
    std::optional<std::string> parent;
    std::string path;
  };
  std::vector<SubAlbum> subAlbums;
  auto reading = readFolders(folders, key);
  auto read = co_await std::move(reading);
  for (const auto& folder : read) {
    tally.others += static_cast<int64_t>(folder.files.size());
    if (folder.mediaCount == 0) continue;
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(folder.path, error).string();
    // Photos in a lasting folder may be in the library already, so a covered folder isn't imported
    // again. Its files are listed one by one and matched by path further down.
    bool covered = false;
    for (const auto& each : lasting)
      covered = covered || isAtOrInside(absolute, each.path);
    // The folder's own album goes under the target album, or it is the target album when an earlier drop
    // made it from this folder; none when the folder's album already lives elsewhere.
    auto parentOf = [db, absolute, albumId = album.id,
                     oneTime]() -> std::optional<std::optional<std::string>> {
      // The two layers of optional mean different things. An empty outer one says the folder can't
      // become a sub-album here, and its photos are added singly. An empty inner one says the
      // target already is this folder's album. A recorded album that was deleted since falls
      // through to the checks below.
      if (auto earlier = sync::db::getKv(*db, "sourceCollection:drop:" + absolute)) {
        if (*earlier == albumId) return std::optional<std::string>();
        if (auto row = liveCollection(*db, *earlier))
          return row->parent == albumId ? std::optional<std::optional<std::string>>(albumId) : std::nullopt;
      }
      // A one-time import of the same folder that is bound for another parent also rules out a
      // sub-album here.
      for (const auto& each : oneTime)
        if (each.path == absolute && each.parentCollectionId != albumId) return std::nullopt;
      return std::optional<std::string>(albumId);
    };
    std::optional<std::optional<std::string>> parent;
    if (!covered && folders_) {
      auto asking = onWorker(parentOf);
      parent = co_await std::move(asking);
    }
    // Without a folder import parent stays empty, so subAlbums can only have entries when folders_
    // is set. The import loop at the end relies on that.
    if (parent) {
      subAlbums.push_back({folder.mediaBytes, folder.mediaCount, *parent, absolute});
    } else {
      auto listing = onWorker([absolute] { return mediaFilesUnder(absolute); });
      auto media = co_await std::move(listing);
      toAdd.insert(toAdd.end(), media.begin(), media.end());
    }
  }
  tally.subAlbums = static_cast<int64_t>(subAlbums.size());

  // Files the library holds are added to the album; the rest are new and copied in.
  struct Known {
    std::string fileId;
    std::string path;
    bool trashed = false;
  };
  struct Sorted {
    std::vector<Known> known;
    std::vector<std::string> fresh;
    int64_t freshBytes = 0;
  };
  auto sorting = onWorker([library, toAdd] {
    // A photo can arrive twice, once by itself and once through its folder. Only the first is
    // kept, in the order of the drop, so it isn't counted or copied twice.
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    for (const auto& path : toAdd)
      if (seen.insert(path).second) distinct.push_back(path);
    // Opened for just these paths, so a path outside distinct must not be looked up in states.
    auto states = SourceDecider::open(*library->db, *library->writer, "macos_file",
                                      SourceDecider::Within{{}, distinct});
    Sorted sorted;
    for (const auto& path : distinct) {
      // This and the later add run as two worker jobs, with the question to the user in between.
      // Files found here are checked again for membership before being added.
      if (auto id = knownFileId(*library->db, states, path)) {
        sorted.known.push_back({*id, path, states.stateOf(path)->presence == SourcePresence::trashed});
      } else {
        sorted.fresh.push_back(path);
        sorted.freshBytes += fileLength(path).value_or(0);
      }
    }
    return sorted;
  });
  Sorted sorted = co_await std::move(sorting);

  // Files the library already holds cost no copy and are left out: 5000 known photos and 3 new
  // ones count as 3.
  int64_t count = static_cast<int64_t>(sorted.fresh.size()), bytes = sorted.freshBytes;
  for (const auto& each : subAlbums) {
    count += each.count;
    bytes += each.bytes;
  }
  if (count > kLargeDropFiles || bytes > kLargeDropBytes) {
    bool agreed = false;
    if (confirm) {
      auto asking = confirm(count, bytes);
      agreed = co_await std::move(asking);
    }
    if (!agreed) co_return finish({});
  }

  try {
    auto inbox = std::make_shared<DropInbox>(services_.supportDir());
    auto onProgress = addingProgress(key);
    const Clock* clock = &clock_;
    struct Added {
      AlbumDropTally tally;
      std::vector<ImportProblem> problems;
    };
    // The job fills its own tally and problems and returns them, so the worker never writes to
    // variables of the suspended coroutine.
    auto adding = onWorker([library, inbox, sorted, album, clock, onProgress] {
      Added out;
      auto& db = *library->db;
      std::vector<std::string> fresh;
      for (const auto& [fileId, path, trashed] : sorted.known) {
        // A restored file still goes through the membership check, so it can count as restored and
        // as already in the album.
        if (trashed) {
          library->writer->restoreFile(fileId);
          ++out.tally.restored;
        }
        if (inAlbum(db, fileId, album.id)) {
          ++out.tally.already;
          continue;
        }
        // Success is read back from the database rather than assumed from a call that didn't
        // throw. If the file isn't in the album afterwards, it joins the new files and is copied
        // in, so one failed add doesn't stop the rest.
        bool added = false;
        try {
          addFileToCollection(album.id, db, fileId, *library->keys, *library->writer);
          added = inAlbum(db, fileId, album.id);
        } catch (...) {
          dropLog(LogLevel::warning, "adding a dropped file to its album failed",
                  exceptionType(std::current_exception()));
        }
        if (added)
          ++out.tally.added;
        else
          fresh.push_back(path);
      }
      fresh.insert(fresh.end(), sorted.fresh.begin(), sorted.fresh.end());
      // Staging and queueing happen under one hold of the inbox. With nothing to copy the result
      // is 0, and no progress line is shown.
      out.tally.queued = inbox->hold([&]() -> int64_t {
        if (fresh.empty()) return int64_t(0);
        const auto total = static_cast<int64_t>(fresh.size());
        onProgress(0, total);
        StageResult staged =
            inbox->stage(std::vector<std::filesystem::path>(fresh.begin(), fresh.end()), false,
                         [&](size_t done) { onProgress(static_cast<int64_t>(done), total); });
        for (auto& each : staged.candidates)
          each.displayName = shownName(each.displayName);
        for (auto& each : staged.problems) {
          each.name = shownName(each.name);
          out.problems.push_back(std::move(each));
        }
        if (staged.candidates.empty()) return 0;
        // Created only once there is something to queue, so a drop whose files all fail to stage
        // leaves no operation behind.
        int64_t operation = sync::db::operationFor(db, "drop", album.name, clock->nowMs());
        return enqueueUploads(db, staged.candidates, album.id, operation, "staged_file", std::nullopt,
                              clock->nowMs());
      });
      return out;
    });
    Added added = co_await std::move(adding);
    for (auto& each : added.problems)
      problems.push_back(std::move(each));
    tally.added = added.tally.added;
    tally.restored = added.tally.restored;
    tally.already = added.tally.already;
    tally.queued = added.tally.queued;
    // Folders follow after the loose files are in. One that can't be reached becomes a problem
    // entry and the others still go ahead.
    for (const auto& each : subAlbums) {
      auto importing = folders_->importFolderOnce(each.path, each.count, each.parent);
      if (!co_await std::move(importing))
        problems.push_back({shownName(dropNameOf(each.path)), kFolderAccessLost, each.path});
    }
  } catch (...) {
    if (!services_.libraryLocked()) throw;
    dropLog(LogLevel::info, "drop import stopped by a lock");
    co_return finish({true, kLockedDuringDrop});
  }
  if (tally.queued > 0) services_.startUploads();
  co_return finish({!problems.empty(), albumDropText(tally, problems.size(), album.name)});
}

// Keeps every kind of file. Each folder is zipped, rescanned, imported once or, without a folder
// import, broken up into loose files; the loose files are then copied in and queued in batches.
QCoro::Task<DropResult> DropImportController::dropIntoFiles(std::vector<std::string> paths, FilesDrop toFiles,
                                                            std::string key,
                                                            std::vector<ImportProblem>& problems) {
  auto finish = [this, &problems](DropResult result) {
    problems_ = problems;
    publish();
    return result;
  };
  std::vector<std::string> folders, files;
  classifyDroppedPaths(paths, folders, files, problems, services_.supportDir().string());
  // The split is used here only to drop names that isOsJunkFileName rejects. Both halves are
  // joined again, other files first and media after.
  SplitPaths split = splitDroppedPaths(files, isOsJunkFileName);
  std::vector<std::string> loose = split.others;
  loose.insert(loose.end(), split.media.begin(), split.media.end());

  auto reading = readFolders(folders, key, true);
  std::vector<DroppedFolder> read = co_await std::move(reading);

  const auto lasting = services_.lastingFilesFolders();
  // The lasting folders for Files are asked here, not the photo folders, so a folder watched for
  // photos alone doesn't count as covered.
  auto covered = [&](const std::string& path) {
    for (const auto& each : lasting)
      if (isAtOrInside(path, each.path)) return true;
    return false;
  };
  auto absoluteOf = [](const std::string& path) {
    std::error_code error;
    return std::filesystem::absolute(path, error).string();
  };
  // The totals include files from generated folders, which are also summed separately so the
  // question can offer to leave them out. Covered folders count too, unlike in a drop on the
  // library.
  int64_t count = static_cast<int64_t>(loose.size()), bytes = 0;
  LargeFilesDrop large;
  for (const auto& path : loose)
    bytes += fileLength(path).value_or(0);
  for (const auto& folder : read) {
    count += static_cast<int64_t>(folder.files.size());
    for (const auto& file : folder.files)
      bytes += file.size;
    large.generatedFiles += folder.generatedFiles;
    large.generatedBytes += folder.generatedBytes;
  }
  bool asZip = false, skipGenerated = false;
  if (count > kLargeDropFiles || bytes > kLargeDropBytes) {
    large.files = count;
    large.bytes = bytes;
    large.looseFiles = static_cast<int64_t>(loose.size());
    // A zip is offered when exactly one folder was dropped, it has enough files and no lasting
    // folder covers it. Loose files may accompany it; they are still copied in one by one.
    if (read.size() == 1 && static_cast<int64_t>(read[0].files.size()) >= kZipOfferFiles &&
        !covered(absoluteOf(read[0].path)))
      large.zip = ZipOffer{zipNameFor(shownName(dropNameOf(read[0].path))),
                           services_.freeBytes(services_.supportDir())};
    std::optional<LargeFilesAnswer> answer;
    if (toFiles.ask) {
      auto asking = toFiles.ask(large);
      answer = co_await std::move(asking);
    }
    // No answer, or no one to ask, leaves everything out and says how many files that was.
    if (!answer) co_return finish({false, sync::groupedCount(count) + " files left out"});
    skipGenerated = answer->skipGenerated;
    // The offer is checked again, so an answer asking for a zip that was never offered has no
    // effect. It also means that the zip branch below runs for a single folder at most.
    asZip = large.zip && answer->asZip;
  }

  std::shared_ptr<DropLibrary> library;
  try {
    auto opening = services_.library();
    library = co_await std::move(opening);
  } catch (const ScanFailure& failure) {
    co_return finish({true, failure.what()});
  }
  FilesDropTally tally;
  try {
    for (const auto& folder : read) {
      if (folder.files.empty()) continue;
      const std::string absolute = absoluteOf(folder.path);
      if (asZip) {
        // The run reaches back into this controller through callbacks that capture it, so the
        // controller has to outlive the zipping.
        ZipFolderRun run;
        run.library = library;
        run.supportDir = services_.supportDir();
        run.files = plainFiles_;
        run.clock = &clock_;
        run.libraryLocked = [this] { return services_.libraryLocked(); };
        run.startUploads = [this] { services_.startUploads(); };
        run.activity = [this](const std::string& zipKey, std::optional<std::string> line) {
          setActivity(zipKey, std::move(line));
        };
        // Called with a job when zipping starts and with null when it ends. The entry in zipJobs_
        // is what cancelZips and onOperationFinished use to find the job.
        run.running = [this](const std::string& zipKey, std::shared_ptr<ZipJob> job) {
          if (job)
            zipJobs_[zipKey] = std::move(job);
          else
            zipJobs_.erase(zipKey);
        };
        run.work = zipWork;
        auto zipping = zipFolder(folder, std::move(run), toFiles.folder, &problems, skipGenerated);
        co_await std::move(zipping);
        ++tally.handedOver;
      } else if (folders_ && covered(absolute)) {
        // Files queued by the rescan count as handed over. tally.queued is left for the loose
        // files, and it alone decides on startUploads at the end.
        auto scanning = folders_->rescanFilesPath(absolute);
        if (auto scanned = co_await std::move(scanning)) {
          tally.restored += scanned->restored;
          tally.already += scanned->alreadyInLibrary;
          tally.handedOver += scanned->queued;
        }
      } else if (folders_) {
        // With 500 files of which 120 are generated, skipping them leaves 380 expected; without
        // skipping it stays 500.
        const int64_t expected =
            static_cast<int64_t>(folder.files.size()) - (skipGenerated ? folder.generatedFiles : 0);
        auto importing = folders_->importFilesFolderOnce(absolute, expected, toFiles.folder, skipGenerated);
        if (co_await std::move(importing))
          ++tally.handedOver;
        else
          problems.push_back({shownName(dropNameOf(folder.path)), kFolderAccessLost, folder.path});
      } else {
        // No folder import to hand the folder to: its files are copied in like loose ones.
        for (const auto& file : folder.files)
          if (!skipGenerated || !inGeneratedFolder(file.relativeDir)) loose.push_back(file.path);
      }
    }

    // loose may have grown in the loop above, so this has to come after all folders are done.
    if (!loose.empty()) {
      // Reaches the handler below and, unless the library is locked, runDrop, which reports the
      // drop as failed.
      if (!plainFiles_) throw std::logic_error("no Files queue for a drop onto Files");
      auto inbox = std::make_shared<DropInbox>(services_.supportDir());
      auto onProgress = addingProgress(key);
      const Clock* clock = &clock_;
      auto importing =
          onWorker([library, inbox, loose, clock, onProgress, files = plainFiles_, into = toFiles.folder] {
            std::vector<ImportProblem> found;
            const int64_t operation = startImportOperation(*library->db, "files", loose, clock->nowMs());
            int64_t queued = inbox->hold([&] {
              int64_t total = 0;
              // Sixteen files are staged and queued at a time: 40 files make batches starting at
              // 0, 16 and 32, the last with 8. Files from earlier batches are already queued when
              // a later one fails. Progress shows the start of the batch, so the line never
              // reaches the full count.
              for (size_t start = 0; start < loose.size(); start += 16) {
                onProgress(static_cast<int64_t>(start), static_cast<int64_t>(loose.size()));
                std::vector<std::filesystem::path> batch(loose.begin() + start,
                                                         loose.begin() + std::min(loose.size(), start + 16));
                auto staged = inbox->stage(batch);
                for (auto& each : staged.problems) {
                  each.name = shownName(each.name);
                  found.push_back(std::move(each));
                }
                for (auto& each : staged.candidates)
                  each.displayName = shownName(each.displayName);
                if (!staged.candidates.empty())
                  total += files->importCandidates(staged.candidates, into, operation);
              }
              return total;
            });
            return std::pair(queued, std::move(found));
          });
      auto [queued, found] = co_await std::move(importing);
      for (auto& each : found)
        problems.push_back(std::move(each));
      tally.queued = queued;
    }
  } catch (const ZipLocked&) {
    dropLog(LogLevel::info, "drop import stopped by a lock");
    co_return finish({true, kLockedDuringDrop});
  } catch (...) {
    // ZipLocked already says what happened, so it is caught first. Any other exception is taken
    // for a lock only if the library is locked now, and is passed on otherwise.
    if (!services_.libraryLocked()) throw;
    dropLog(LogLevel::info, "drop import stopped by a lock");
    co_return finish({true, kLockedDuringDrop});
  }
  if (tally.queued > 0) services_.startUploads();
  co_return finish({!problems.empty(), filesDropText(tally, problems.size())});
}

void DropImportController::cancelZips() {
  // Works on a copy of the map, because the running callback can erase entries from zipJobs_. The
  // copied pointers also keep each job alive until its cancel returns.
  auto jobs = zipJobs_;
  for (auto& [zipKey, job] : jobs)
    job->cancel();
}

// Operations other than zips are filtered out by their prefix, and a zip that has already ended is
// no longer in the map. The local copy of the pointer keeps the job alive during cancel, even if
// its entry is erased meanwhile.
void DropImportController::onOperationFinished(const std::string& bookmarkId) {
  if (!bookmarkId.starts_with("zip:")) return;
  auto it = zipJobs_.find(bookmarkId);
  if (it == zipJobs_.end()) return;
  auto job = it->second;
  job->cancel();
}

// Looks for markers left by an earlier run, tells the user about each and removes them. It does
// nothing while the library is locked, so those markers stay for a later call.
QCoro::Task<> DropImportController::noticeStoppedDrops(std::function<void(const std::string&)> toast) {
  if (services_.libraryLocked()) co_return;
  noticing_ = true;
  try {
    auto opening = services_.library();
    auto library = co_await std::move(opening);
    auto db = library->db;
    auto reading = onWorker([db] {
      auto range = sync::db::keyPrefixRange("key", kDropMarkerPrefix);
      return db->call([&](sync::db::DbContext& context) {
        std::vector<std::pair<std::string, std::string>> rows;
        // Rows are copied into plain strings on the worker, so the loop below needs no open query.
        for (const auto& row : context.select("SELECT * FROM \"kv\" WHERE " + range.sql, range.args))
          rows.emplace_back(sync::db::convertText(row["key"]), sync::db::convertText(row["value"]));
        return rows;
      });
    });
    auto rows = co_await std::move(reading);
    for (const auto& [markerKey, value] : rows) {
      // Markers written by this run belong to drops that may still be going, and runDrop deletes
      // them itself. One whose deletion failed is skipped too and gets reported after the next
      // start.
      if (markersOfThisRun_.count(markerKey)) continue;
      // Deleted before the message is shown, so a stopped drop is announced at most once. If the
      // deletion fails, the rest is left for another call.
      auto deleting = onWorker([db, markerKey = markerKey] { sync::db::deleteKv(*db, markerKey); });
      co_await std::move(deleting);
      if (toast)
        toast("The app stopped during a drop of " + value +
              ". Whatever got queued goes on. Drop it again for the rest.");
    }
  } catch (...) {
    if (!services_.libraryLocked())
      dropLog(LogLevel::warning, "looking for stopped drops failed", exceptionType(std::current_exception()));
  }
  // Cleared before busy() is asked, and reached after a failure too, so onIdle isn't held up by a
  // search that is over.
  noticing_ = false;
  if (!busy() && onIdle) onIdle();
}

}  // namespace ombrel::folder_import

/*
 * Scans one folder and queues the files that need uploading. FolderScanner::scan settles which
 * path to read and holds access to it, then hands over to a ScanRun made for that one scan. The
 * run loads the stored index and the library's state side by side, walks the files, lets the
 * decider pick candidates and gathers them by subfolder until a batch is flushed into the upload
 * queue. The index is stored after the last flush, so a scan that is stopped or loses its folder
 * leaves it as it was. Photo folders scanned in full then go through two date passes.
 */
#include "features/folder_import/scan/folder_scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <future>
#include <map>
#include <memory>
#include <vector>

#include "core_base/src/base64.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/src/oplog/op.h"
#include "features/folder_import/scan/avi_date_repair.h"
#include "features/folder_import/scan/date_estimation.h"
#include "features/folder_import/scan/folder_walk.h"
#include "features/folder_import/scan/source_decider.h"
#include "features/upload/pipeline/enqueue.h"

namespace ombrel::folder_import {
namespace {

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whole milliseconds, the rest is cut off: 5 s and 123,456,789 ns give 5123. Two writes within one
// millisecond that leave the size alike therefore share a signature.
int64_t modifiedMs(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// fileSignature's text, written into `buffer` (48 bytes) without an allocation.
std::string_view signatureText(char* buffer, int64_t sizeBytes, int64_t modifiedMs) {
  // An int64_t takes at most 20 characters, sign included, so 20 + 1 + 20 fits the 48 bytes and
  // neither to_chars call runs out of room. A size of 1200 modified at 5123 ms reads "1200:5123".
  char* end = std::to_chars(buffer, buffer + 20, sizeBytes).ptr;
  *end++ = ':';
  end = std::to_chars(end, buffer + 48, modifiedMs).ptr;
  // The view points into `buffer`, so writing another signature there changes what an earlier view
  // shows.
  return std::string_view(buffer, static_cast<size_t>(end - buffer));
}

std::string absolute(const std::string& root, const std::string& relative) {
  return root.ends_with('/') ? root + relative : root + "/" + relative;
}

// Whether a scoped scan may change the entries of the subfolder `dir` (relative to `root`).
bool touches(const ScanScope& scope, const std::string& root, std::string_view dir) {
  const std::string folder = dir == "." ? root : absolute(root, std::string(dir));
  if (scope.dirs.count(folder)) return true;
  for (const auto& tree : scope.trees)
    if (isAtOrInside(folder, tree)) return true;
  // A single file touches just the folder it sits in: "/p/a/x.jpg" touches "a" under "/p", but not
  // "a/b".
  for (const auto& file : scope.files) {
    auto slash = file.rfind('/');
    if (slash != std::string::npos && std::string_view(file).substr(0, slash) == folder) return true;
  }
  return false;
}

std::string lastSegment(const std::string& relative) {
  auto slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// What a scan may meet: a full scan only the folder's files, a scoped one only its scope's; the library's
// state of other folders, or of the rest of the folder, is not needed.
SourceDecider::Within withinScope(const std::string& root, const std::optional<ScanScope>& scope) {
  SourceDecider::Within within;
  // The closing slash stops "/p/a" from being a prefix of "/p/ab/x.jpg"; a root of "/" already
  // ends in one.
  auto asPrefix = [](const std::string& folder) { return folder.ends_with('/') ? folder : folder + "/"; };
  if (!scope) {
    within.prefixes.push_back(asPrefix(root));
    return within;
  }
  for (const auto& dir : scope->dirs)
    within.prefixes.push_back(asPrefix(dir));
  for (const auto& tree : scope->trees)
    within.prefixes.push_back(asPrefix(tree));
  within.items.assign(scope->files.begin(), scope->files.end());
  return within;
}

// One scan's working state.
class ScanRun {
 public:
  ScanRun(const WatchedFolder& folder, ScanContext& context, const std::function<bool()>& shouldStop,
          const ScanOptions& options, size_t batchSize)
      : folder_(folder),
        context_(context),
        shouldStop_(shouldStop),
        options_(options),
        batchSize_(batchSize),
        sourceKind_(sourceKindFor(folder.content)) {}

  // Ends the scan by exception. It is asked for each file the walk yields, before a batch is
  // written and once after the last one, so a batch that has begun is not cut short from here.
  void stopIfAsked() const {
    if (shouldStop_ && shouldStop_()) throw ScanCancelled();
  }

  // The count runs over all subfolders together: with a batch size of 500, 300 files of one folder
  // and 200 of the next make one flush.
  void add(const std::string& relativeDir, SourceCandidate candidate) {
    auto& list = pending_[relativeDir];
    list.push_back(std::move(candidate));
    if (++pendingCount_ >= batchSize_) flush();
  }

  void flush() {
    if (pendingCount_ == 0) return;
    stopIfAsked();
    // The batch is taken out and the count reset before anything is written, so a write that
    // throws does not leave the same files pending. clear() is needed because a moved-from map may
    // still hold entries.
    auto batch = std::move(pending_);
    pending_.clear();
    pendingCount_ = 0;
    // Asked for here rather than at the start of the scan, so a scan with nothing to queue asks
    // for no operation.
    int64_t operation = options_.operationId ? *options_.operationId : scanOperation();
    int64_t now = context_.clock.nowMs();
    // The albums first (each is written once), then the whole batch in one transaction.
    std::vector<EnqueueGroup> groups;
    for (auto& [relativeDir, candidates] : batch) {
      if (candidates.empty()) continue;
      groups.push_back(EnqueueGroup{collectionFor(relativeDir), std::move(candidates)});
    }
    queued_ += enqueueUploadGroups(context_.db, groups, operation, sourceKind_, decider_->backedUp(), now);
    if (options_.onBatch) options_.onBatch();
  }

  // Gives the album id of a subfolder, from this run's cache or through ensureSourceCollection,
  // and puts the album in its place on first use. Placing asks for the parent's album through this
  // same method, so "a/b/c" brings in "a/b", "a" and "." even if those hold no files themselves.
  // Each step goes one level up, which ends the recursion at the root.
  std::string collectionFor(const std::string& relativeDir) {
    if (auto it = collections_.find(relativeDir); it != collections_.end()) return it->second;
    std::string name = relativeDir == "." ? folder_.displayName : lastSegment(relativeDir);
    std::string id = ensureSourceCollection(
        context_.db, context_.deviceId, context_.keys, name,
        sourceKeyFor(folder_.content, folder_.oneTime, folder_.id, folder_.path, relativeDir),
        context_.writer, collectionKindFor(folder_.content, folder_.oneTime, relativeDir));
    collections_.emplace(relativeDir, id);
    placeUnderParent(relativeDir, id);
    return id;
  }

  // A subfolder's album sits under its parent folder's album, the root's under the album the folder was
  // added to; a person who moved an album elsewhere since keeps it there only until the next scan.
  void placeUnderParent(const std::string& relativeDir, const std::string& id) {
    std::optional<std::string> parent;
    if (relativeDir != ".") {
      auto slash = relativeDir.rfind('/');
      // This call stands outside the try below: a failure to get the parent's album goes on to the
      // caller, while a failed move is logged and the scan continues.
      parent = collectionFor(slash == std::string::npos ? "." : relativeDir.substr(0, slash));
    } else {
      parent = folder_.parentCollectionId;
    }
    if (!parent || *parent == id) return;
    try {
      auto row = sync::db::collectionById(context_.db, id);
      auto parentRow = sync::db::collectionById(context_.db, *parent);
      // No move is written if either album is missing, the parent is deleted, or the album already
      // sits there. The last test keeps repeated scans from writing the same move again.
      if (!row || !parentRow || parentRow->deletedHlc() || row->parentId() == parent) return;
      auto moved = std::make_shared<sync::CollectionMoved>();
      moved->collectionId = id;
      moved->parentId = *parent;
      context_.writer.write(std::move(moved));
    } catch (const std::exception& error) {
      logMessage(LogLevel::warning, kScanLogScope, "placing an album under its parent failed", error.what());
    }
  }

  // For a one-time photo folder, a file already in the library still joins the album of its folder.
  void addToDropAlbum(const std::string& path, const std::string& relativeDir) {
    const auto* state = decider_->stateOf(path);
    if (!state || !state->fileId) return;
    // A trashed file counts only if the folder was added to an album; a live one counts either
    // way.
    bool usable = state->presence == SourcePresence::live ||
                  (state->presence == SourcePresence::trashed && folder_.parentCollectionId);
    if (!usable) return;
    try {
      // A queue row that is neither done nor a duplicate means the upload is still under way, so
      // the album is left alone here.
      auto row = sync::db::queueRowForSource(context_.db, "macos_file", path);
      if (row && row->status() != sync::db::queue_status::done &&
          row->status() != sync::db::queue_status::duplicate)
        return;
      addFileToCollection(collectionFor(relativeDir), context_.db, *state->fileId, context_.keys,
                          context_.writer);
    } catch (const std::exception& error) {
      logMessage(LogLevel::warning, kScanLogScope, "adding a dropped file to its album failed", error.what());
    }
  }

  // Never fails the scan: the files are queued and the index written whatever becomes of the dates.
  int64_t repairVideoDates() {
    // Here and in estimateDates a count of 0 can mean no metadata writer, a failure, or nothing to
    // do; only a failure leaves a line in the log.
    if (!context_.metadata) return 0;
    try {
      return AviDateRepair(context_.db, *context_.metadata, context_.clock)
          .run(folder_.id, folder_.path, root_);
    } catch (const std::exception& error) {
      logMessage(LogLevel::warning, kScanLogScope, "video date repair stopped", error.what());
      return 0;
    }
  }

  int64_t estimateDates() {
    if (!context_.metadata) return 0;
    try {
      return DateEstimator(context_.db, *context_.metadata).run({root_});
    } catch (const std::exception& error) {
      logMessage(LogLevel::warning, kScanLogScope, "estimating dates stopped", error.what());
      return 0;
    }
  }

  // Found once and then kept, so the batches of one scan share an operation. The order of the
  // tests matters: a one-time folder wins over the rest, and a reimport wins over a scope, so a
  // scoped reimport of folder "7" is grouped under "reimport:7", not "missing:7".
  int64_t scanOperation() {
    if (operation_) return *operation_;
    if (folder_.oneTime) {
      operation_ = oneTimeImportOperation(context_.db, folder_, context_.clock.nowMs());
      return *operation_;
    }
    std::string kind;
    std::string group;
    if (options_.reimport) {
      kind = "reimport";
      group = "reimport:" + folder_.id;
    } else if (options_.scope) {
      kind = "not_imported";
      group = "missing:" + folder_.id;
    } else {
      kind = "watched";
      group = "watched:" + folder_.id;
    }
    operation_ =
        sync::db::operationFor(context_.db, kind, folder_.displayName, context_.clock.nowMs(), group);
    return *operation_;
  }

  // `root` is the path actually read and may differ from folder_.path, which still goes into the
  // album keys. Meant for one call per ScanRun: the queued count, the operation and the album
  // cache are not reset.
  ScanResult run(const ScanIndexStore& store, const std::string& root) {
    root_ = root;
    if (!isFolder(root)) throw ScanFailure(kNotReachable);
    // A scoped scan reads only the subfolders its scope touches; the rest of the index is left as stored.
    std::function<bool(std::string_view)> touched;
    if (options_.scope) touched = [&](std::string_view dir) { return touches(*options_.scope, root, dir); };
    // The decider loads on the database's thread while the index is read here.
    auto opening = std::async(std::launch::async, [this, within = withinScope(root, options_.scope)] {
      return SourceDecider::open(context_.db, context_.writer, sourceKind_, within);
    });
    ScanIndex old = store.read(folder_.id, touched);
    decider_.emplace(opening.get());
    // A full walk meets each path once, so it brings the index up to date in place and notes the entries
    // it met: the others are gone. A scoped walk builds its part anew.
    ScanIndex scoped;
    // For a full scan `fresh` is `old` itself, so the update at the end sees the entries as
    // changed in place.
    ScanIndex& fresh = options_.scope ? scoped : old;
    // Addresses of the entries met. They have to survive later insertions into `old`, so ScanIndex
    // must be a map that keeps its elements in place as it grows.
    std::vector<const ScanIndex::value_type*> met;
    // With only "/p/a/x.jpg" in scope, `old` holds the entries of "a": the one for "y.jpg" is
    // copied over, the one for "x.jpg" is not and returns only if the walk meets that file.
    if (options_.scope) {
      // Entries of those subfolders outside the scope stay as they were; those inside are rebuilt from what
      // the walk finds.
      for (const auto& [relative, signature] : old)
        if (!inScope(*options_.scope, absolute(root, relative))) scoped.emplace(relative, signature);
      scoped.reserve(old.size());
    } else {
      met.reserve(old.size());
    }
    // Subfolders whose entries changed: only their parts of the index are written again.
    std::set<std::string> dirty;
    // True on the first scan of a standing photo folder on a device that has joined a library,
    // unless it is a reimport. The decider is told so with each file.
    bool review = !folder_.oneTime && folder_.content == FolderContent::photos && !folder_.lastScanMs &&
                  !options_.reimport && context_.db.hasJoinedLibrary(context_.deviceId);

    int64_t unreadable = 0;
    bool rootUnreadable = false;
    auto onUnreadable = [&](const std::filesystem::path& dir) {
      ++unreadable;
      // An unreadable subfolder only adds to the count. The root is noted apart because the scan
      // must then fail: a walk that met nothing would otherwise look like an emptied folder.
      if (dir == root) rootUnreadable = true;
    };
    std::unique_ptr<FolderWalk> fullWalk;
    std::unique_ptr<ScopedWalk> scopedWalk;
    if (options_.scope)
      scopedWalk = std::make_unique<ScopedWalk>(root, *options_.scope, folder_.content, onUnreadable);
    else
      fullWalk = std::make_unique<FolderWalk>(
          root, folder_.content, true, folder_.content == FolderContent::files && folder_.skipGenerated,
          onUnreadable);
    auto nextFile = [&] { return scopedWalk ? scopedWalk->nextFile() : fullWalk->nextFile(); };
    std::vector<std::string> dirsMet;
    std::set<std::string> dirsSeen;
    int64_t yielded = 0;
    int64_t found = 0;
    int64_t held = 0;
    std::set<std::string> heldDirs;
    // Length to cut from a full path: root "/p" gives 3, turning "/p/a/x.jpg" into "a/x.jpg"; root
    // "/" gives 1, as its slash is already counted.
    const size_t skip = root.size() + (root.ends_with('/') ? 0 : 1);
    // Reused from file to file: an unchanged file costs no allocation beyond the walk's.
    std::string relative;
    std::string relativeDir;
    std::string lastDir;
    std::string name;
    // `next` points at text the walk may reuse, so `path` holds good only until the following
    // nextFile() call.
    while (const std::string* next = nextFile()) {
      stopIfAsked();
      if (++yielded % 64 == 0 && options_.breathe) options_.breathe();
      const std::string& path = *next;
      struct stat info {};
      // From the listed folder: resolving the whole path for each file would cost more than the listing.
      const int dirFd = scopedWalk ? scopedWalk->dirFd() : fullWalk->dirFd();
      const char* fileName = scopedWalk ? scopedWalk->fileName() : fullWalk->fileName();
      // A file gone since the listing, or no longer a regular one, is passed over. Not being met,
      // it loses its index entry as well.
      if (::fstatat(dirFd, fileName, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;

      relative.assign(path, skip);
      auto slash = relative.rfind('/');
      if (slash == std::string::npos)
        relativeDir.assign(".");
      else
        relativeDir.assign(relative, 0, slash);

      char text[48];
      std::string_view signature = signatureText(text, info.st_size, modifiedMs(info));
      auto before = old.find(relative);
      const bool known = before != old.end();
      bool same = known && before->second == signature;
      // A file without an entry is new rather than changed, unless the scope names it as changed.
      // The scope's word also counts where size and time are the same as before.
      bool changed = (known && !same) || (options_.scope && options_.scope->changed.count(path));
      bool reimport = options_.reimport && options_.reimport->covers(path);

      auto cut = path.rfind('/');
      name.assign(path, cut == std::string::npos ? 0 : cut + 1);
      auto candidate = decider_->decide(changed, name, reimport, info.st_size, path, review);
      if (candidate) {
        // A file to queue is looked at by its whole path too: one whose folder moved away since it was
        // listed is not queued under a path that no longer leads to it.
        struct stat atPath {};
        if (::stat(path.c_str(), &atPath) != 0 || !S_ISREG(atPath.st_mode)) continue;
        // The file was written between the two looks, so the index entry and the candidate both
        // take the later size. The text is rebuilt in the same buffer, and `signature` must be set
        // again because its length may differ.
        if (atPath.st_size != info.st_size || modifiedMs(atPath) != modifiedMs(info)) {
          info = atPath;
          signature = signatureText(text, info.st_size, modifiedMs(info));
          same = known && before->second == signature;
          candidate->sizeBytes = info.st_size;
        }
      }
      if (++found % 64 == 0 && options_.onProgress) options_.onProgress(found);
      // A folder's files come one after another: the set is asked only when the folder changes.
      if (relativeDir != lastDir || dirsMet.empty()) {
        lastDir = relativeDir;
        if (dirsSeen.insert(relativeDir).second) dirsMet.push_back(relativeDir);
      }
      // A new file has no entry to equal, so it marks its subfolder too.
      if (!same) dirty.insert(relativeDir);
      // A held file keeps its old entry, or none.
      const bool hold = candidate && options_.settled && !options_.settled(info);
      if (!options_.scope) {
        // A held file with an entry still counts as met, or the sweep below would drop that entry.
        // Its old text stays: "1200:5123" in the index against "1500:6000" on disk shows up as a
        // change again at the next scan.
        if (known) {
          if (!hold && !same) before->second.assign(signature);
          met.push_back(&*before);
        } else if (!hold) {
          met.push_back(&*old.emplace(relative, signature).first);
        }
      } else if (!hold) {
        fresh.insert_or_assign(relative, std::string(signature));
      } else if (known) {
        fresh.insert_or_assign(relative, before->second);
      } else {
        // A single file of the scope can turn up again in one of the scope's folders and be
        // unsettled only the second time; the entry set the first time is then taken back.
        fresh.erase(relative);
      }
      if (!candidate) {
        if (folder_.oneTime && folder_.content == FolderContent::photos) addToDropAlbum(path, relativeDir);
        continue;
      }
      if (hold) {
        // A file right under "/" has its last slash at 0, where substr would give an empty folder
        // name.
        heldDirs.insert(cut == 0 ? std::string("/") : path.substr(0, cut));
        ++held;
        continue;
      }
      add(relativeDir, std::move(*candidate));
    }
    flush();
    // The last point at which the caller can stop the scan.
    stopIfAsked();

    // Albums are placed on first use, so folders with nothing queued get their turn here. Only an
    // album already recorded and not deleted is asked for; a folder without one is not given one
    // at this point.
    for (const auto& dir : dirsMet) {
      auto key =
          "sourceCollection:" + sourceKeyFor(folder_.content, folder_.oneTime, folder_.id, folder_.path, dir);
      if (auto recorded = sync::db::getKv(context_.db, key)) {
        auto collection = sync::db::collectionById(context_.db, *recorded);
        if (collection && !collection->deletedHlc()) collectionFor(dir);
      }
    }

    // Thrown before the index is stored: a root that went away during the walk shows few files or
    // none, and storing that would drop the entries of the rest. isFolder is asked again because a
    // scoped walk may not open the root at all.
    if (rootUnreadable || !isFolder(root)) {
      // Earlier batches may have queued files already: say so rather than claim nothing changed.
      if (queued_ > 0 || decider_->restored > 0)
        throw ScanFailure("The folder stopped being readable during the scan. " + std::to_string(queued_) +
                          " files were queued and " + std::to_string(decider_->restored) +
                          " restored before it did.");
      throw ScanFailure(kNotReachable);
    }
    // Files gone since: their subfolders change too.
    if (options_.scope) {
      for (const auto& [relative, signature] : old)
        if (!scoped.count(relative)) dirty.emplace(relativeDirOf(relative));
    } else {
      // Sorted for the binary search, and freed of duplicates for the size test: with 3 stored
      // entries and 2 met, one of them twice, the raw count of 3 would hide the missing one.
      std::sort(met.begin(), met.end());
      met.erase(std::unique(met.begin(), met.end()), met.end());
      if (met.size() < old.size()) {
        for (auto it = old.begin(); it != old.end();) {
          if (std::binary_search(met.begin(), met.end(), &*it)) {
            ++it;
            continue;
          }
          // Read before the erase, which destroys the key.
          dirty.emplace(relativeDirOf(it->first));
          it = old.erase(it);
        }
      }
    }
    // Must follow the last flush: if the index were stored first, a failed enqueue would leave
    // files recorded as seen that had not been queued.
    store.update(folder_.id, fresh, dirty);
    const bool datePasses = folder_.content == FolderContent::photos && !options_.scope;
    const int64_t repaired = datePasses ? repairVideoDates() : 0;
    const int64_t estimated = datePasses ? estimateDates() : 0;

    ScanResult result;
    result.found = found;
    result.queued = queued_;
    result.stayedOut = decider_->stayedOut;
    result.restored = decider_->restored;
    result.alreadyInLibrary = decider_->alreadyInLibrary;
    result.repaired = repaired;
    result.estimated = estimated;
    result.path = root;
    result.unreadable = unreadable;
    result.heldDirs = std::move(heldDirs);
    logMessage(LogLevel::info, kScanLogScope,
               "scan done: found=" + std::to_string(found) + " queued=" + std::to_string(queued_) +
                   " skipped=" + std::to_string(decider_->skipped) + " repaired=" + std::to_string(repaired) +
                   " estimated=" + std::to_string(estimated) + " unreadable=" + std::to_string(unreadable) +
                   " held=" + std::to_string(held));
    return result;
  }

 private:
  // The references are borrowed and must outlive the run; FolderScanner::scan keeps them alive for
  // the length of its call.
  const WatchedFolder& folder_;
  ScanContext& context_;
  const std::function<bool()>& shouldStop_;
  const ScanOptions& options_;
  size_t batchSize_;
  std::string sourceKind_;
  // Empty until run() has opened it. flush with files pending and addToDropAlbum dereference it
  // unchecked, so they may be called only after that.
  std::optional<SourceDecider> decider_;
  std::map<std::string, std::vector<SourceCandidate>> pending_;
  size_t pendingCount_ = 0;
  int64_t queued_ = 0;
  std::optional<int64_t> operation_;
  std::string root_;
  // Album ids by relative folder. An id is entered just before its album is placed, so placing is
  // tried once per folder and run.
  std::map<std::string, std::string> collections_;
};

}  // namespace

bool WatchedFolder::covers(const std::string& other) const {
  return isAtOrInside(other, path);
}

// A listed folder also covers what lies beneath it. A missing set covers everything, an empty one
// nothing, since any_of over no elements is false.
bool ReimportScope::covers(const std::string& path) const {
  if (!paths) return true;
  return std::any_of(paths->begin(), paths->end(),
                     [&](const std::string& p) { return isAtOrInside(path, p); });
}

int64_t oneTimeImportOperation(sync::db::LibraryDb& db, const WatchedFolder& folder, int64_t nowMs) {
  return sync::db::operationFor(db, folder.content == FolderContent::files ? "files" : "drop",
                                folder.displayName, nowMs, "bookmark:" + folder.id, folder.id);
}

// Without an access object or a bookmark the recorded path is read directly. With both, the
// resolved path takes its place, and a bookmark refreshed on the way is handed back in the result
// as base64 text.
ScanResult FolderScanner::scan(const WatchedFolder& folder, ScanContext& context,
                               const std::function<bool()>& shouldStop, const ScanOptions& options) const {
  std::string root = folder.path;
  std::optional<std::string> refreshed;
  std::string scopeId = "scan:" + folder.id;
  bool holding = false;
  if (access_ && folder.bookmark) {
    auto bytes = base64Decode(*folder.bookmark);
    try {
      // Text that does not decode takes the same way out as a bookmark that cannot be resolved:
      // logged, then reported as not reachable.
      if (!bytes) throw UnresolvableBookmark("posix", EINVAL);
      auto resolution = access_->resolve(*bytes, scopeId);
      // Set only once resolve() has returned, so a failed one is not released. A scope that was
      // not entered is released all the same.
      holding = true;
      if (!resolution.startedAccess)
        logMessage(LogLevel::warning, kScanLogScope,
                   "security scope not entered; attempting the read anyway");
      root = resolution.path;
      if (resolution.refreshedBookmark) refreshed = base64Encode(*resolution.refreshedBookmark);
    } catch (const UnresolvableBookmark& error) {
      logMessage(LogLevel::warning, kScanLogScope, error.what());
      throw ScanFailure(kNotReachable);
    }
  }
  // Gives the access back however the scan ends, also when run() throws. `holding` is true only
  // after access_ was used, so a null `access` is not called; it is copied here, which is why this
  // must come after the resolving.
  struct Release {
    FolderAccess* access;
    const std::string& id;
    bool holding;
    ~Release() {
      if (holding) access->release(id);
    }
  } release{access_, scopeId, holding};
  ScanRun run(folder, context, shouldStop, options, batchSize_);
  auto result = run.run(index_, root);
  result.refreshedBookmark = refreshed;
  return result;
}

}  // namespace ombrel::folder_import

/*
 * Compares a watched folder on disk with what the library has recorded about it, and returns a
 * tree of folders with files sorted into classes and counted. The records are loaded first:
 * backed-up items, unfinished queue rows, freed files and scan stamps. The walk then classifies
 * each file it meets, and only after it ends can records without a file be reported as freed or
 * gone. The database is only read here. Paths in the records are absolute, while paths in the tree
 * are relative to the root, which is written as ".".
 */
#include "features/folder_import/compare/folder_comparison.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "core_base/src/base64.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/folder_import/control/watched_folders.h"
#include "features/folder_import/scan/scan_rules.h"

namespace ombrel::folder_import {
namespace fs = std::filesystem;
using sync::db::DbContext;
using sync::db::DbValue;

namespace {

// Largest number of rows fetched per query; a shorter page tells the loops below that they have
// reached the end.
constexpr int64_t kPage = 2000;

// "a/b.jpg" gives "a" and "b.jpg" gives ".". The parent of "." is "." again, so loops that climb
// with this must stop there themselves.
std::string parentOf(const std::string& relative) {
  auto slash = relative.rfind('/');
  return slash == std::string::npos ? "." : relative.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names a photo folder's comparison never enters and a files folder's treats as clutter.
bool isPackageDir(const std::string& name) {
  static const std::vector<std::string> kinds{".photoslibrary", ".lrcat",     ".lrdata",
                                              ".lrlibrary",     ".app",       ".bundle",
                                              ".framework",     ".fcpbundle", ".aplibrary"};
  const std::string lower = lowerAscii(name);
  // Only the last extension counts, in any letter case: "Trip.PhotosLibrary" matches through
  // ".photoslibrary", while "my.app.old" does not match.
  auto dot = lower.rfind('.');
  if (dot == std::string::npos) return false;
  return std::find(kinds.begin(), kinds.end(), lower.substr(dot)) != kinds.end();
}

bool isClutter(const std::string& name) {
  static const std::set<std::string> names{".ds_store",
                                           ".appledouble",
                                           ".lsoverride",
                                           ".apdisk",
                                           ".volumeicon.icns",
                                           ".trashes",
                                           ".spotlight-v100",
                                           ".fseventsd",
                                           ".temporaryitems",
                                           ".documentrevisions-v100",
                                           ".pkinstallsandboxmanager",
                                           ".pkinstallsandboxmanager-systemsoftware",
                                           "thumbs.db",
                                           "ehthumbs.db",
                                           "desktop.ini",
                                           "icon\r",
                                           "$recycle.bin",
                                           "system volume information",
                                           "__macosx"};
  // The listed names are lower case, so "Thumbs.db" is found only after lowering. The names must
  // match in full, unlike the two prefixes.
  const std::string lower = lowerAscii(name);
  return name.starts_with("._") || lower.starts_with(".com.apple.timemachine.") || names.count(lower) > 0;
}

// Collects classified files into the folder tree. It keeps pointers into the input's vectors, so
// the input must outlive it and stay unchanged. Calls go in a fixed order: classify during the
// walk, then `fileMissing`, then `finish`.
class TreeBuilder {
 public:
  explicit TreeBuilder(const CompareInput& input) : input_(input) {
    for (const auto& item : input.items)
      items_[item.sourceId] = &item;
    // If several rows share a source id the last one wins, which is the newest id when the rows
    // come from `unfinishedQueueRows`.
    for (const auto& row : input.rows)
      rows_[row.sourceId] = &row;
    root_ = std::make_unique<CompareNode>();
    root_->dir = ".";
    nodes_["."] = root_.get();
  }

  // Creates absent ancestors first: "a/b" on an empty tree makes "a", then "a/b". The recursion
  // ends at ".", which the constructor puts in the map. The raw pointers stay good as child lists
  // grow, because each node is its own heap object.
  CompareNode* nodeFor(const std::string& dir) {
    if (auto it = nodes_.find(dir); it != nodes_.end()) return it->second;
    CompareNode* parent = nodeFor(parentOf(dir));
    auto node = std::make_unique<CompareNode>();
    node->dir = dir;
    CompareNode* raw = node.get();
    parent->children.push_back(std::move(node));
    nodes_[dir] = raw;
    return raw;
  }

  void put(CompareClass value, const std::string& relative, std::optional<std::string> note = std::nullopt) {
    CompareNode* node = nodeFor(parentOf(relative));
    // Has to be worked out before the next line moves `note` away.
    const bool counted = value == CompareClass::inLibrary && note.has_value();
    node->filesByClass[value].push_back(CompareFile{relative, std::move(note)});
    // The file is listed only in its own folder but counted in each folder above it. "a/b/x.jpg"
    // adds one to "a/b", "a" and ".".
    for (std::string dir = node->dir;; dir = parentOf(dir)) {
      CompareNode* each = nodes_.at(dir);
      each->counts[size_t(value)] += 1;
      if (counted) each->sameContent += 1;
      if (dir == ".") break;
    }
  }

  void markUnreadable(const std::string& relativeDir) {
    for (std::string dir = relativeDir;; dir = parentOf(dir)) {
      // An unreadable folder may have no node yet, so this creates one where `put` can simply look
      // it up.
      nodeFor(dir)->unreadable += 1;
      if (dir == ".") break;
    }
  }

  // The order of the checks decides the class: an unfinished queue row wins over a library record,
  // then gone and trashed records are settled before size or stamp is looked at.
  void classify(const std::string& path, const std::string& relative, const struct stat& status) {
    // Marked before any return, so `fileMissing` won't report a file that was found on disk,
    // whatever its class.
    seen_.insert(path);
    if (auto row = rows_.find(path); row != rows_.end()) {
      if (row->second->status == sync::db::queue_status::failed)
        put(CompareClass::failed, relative, row->second->lastError);
      else
        put(CompareClass::waiting, relative);
      return;
    }
    auto found = items_.find(path);
    if (found == items_.end()) return put(CompareClass::notImported, relative);
    const CompareItem& item = *found->second;
    if (item.presence == ItemPresence::gone) return put(CompareClass::removed, relative);
    if (item.presence == ItemPresence::trashed) return put(CompareClass::trashed, relative);
    // Nanoseconds are cut to whole milliseconds: 5 s and 250,900,000 ns give 5250.
    const int64_t modifiedMs = int64_t(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
    const std::string stamp = fileSignature(status.st_size, modifiedMs);
    auto recorded = input_.stamps.find(relative);
    // A missing stamp is no evidence of change, and a recorded size that is absent or zero is not
    // compared. With no stamp, a recorded size of 100 against 120 on disk still means changed.
    const bool changed = (recorded != input_.stamps.end() && recorded->second != stamp) ||
                         (item.sizeBytes && *item.sizeBytes > 0 && *item.sizeBytes != status.st_size);
    if (changed) return put(CompareClass::changed, relative);
    std::optional<std::string> note;
    const std::string base = baseOf(path);
    // A note marks a file whose content is held under another name, or whose library file was
    // already met in this walk. If "a/x.jpg" and "b/x.jpg" share one file id and name, the second
    // one reached gets the note "x.jpg" and adds to `sameContent`. The id is registered only when
    // the names do not differ.
    if (item.fileName && *item.fileName != base) {
      note = *item.fileName;
    } else if (item.fileId && !fileIdsSeen_.insert(*item.fileId).second) {
      note = base;
    }
    put(CompareClass::inLibrary, relative, note);
  }

  // Must run after the walk, since it treats live items not seen as absent from disk. Items inside
  // an unreadable folder are left out, because nothing can be said about them.
  void fileMissing(const std::vector<std::string>& unreadable) {
    for (const auto& item : input_.items) {
      if (seen_.count(item.sourceId) || item.presence != ItemPresence::live) continue;
      const bool hidden = std::any_of(unreadable.begin(), unreadable.end(), [&](const std::string& dir) {
        return isAtOrInside(item.sourceId, dir);
      });
      if (hidden || !isAtOrInside(item.sourceId, input_.root) || item.sourceId == input_.root) continue;
      // Drops the root and its slash: "/p/a/x.jpg" under "/p" becomes "a/x.jpg". A root that
      // already ends in a slash needs no extra character.
      const std::string relative =
          item.sourceId.substr(input_.root.size() + (input_.root.ends_with('/') ? 0 : 1));
      put(input_.freed.count(item.sourceId) ? CompareClass::freed : CompareClass::gone, relative);
    }
  }

  // Gives the tree away, so it can be called once and nothing may be added afterwards.
  std::shared_ptr<const CompareNode> finish() {
    sortNode(*root_);
    return std::shared_ptr<const CompareNode>(std::move(root_));
  }

 private:
  static void sortNode(CompareNode& node) {
    for (auto& [value, files] : node.filesByClass)
      std::sort(files.begin(), files.end(),
                [](const CompareFile& a, const CompareFile& b) { return naturalLess(a.path, b.path); });
    for (auto& child : node.children)
      sortNode(*child);
    // Incomplete folders come first, then natural name order. Completeness depends on counts that
    // include subfolders, so sorting has to wait until all files are in.
    std::stable_sort(node.children.begin(), node.children.end(), [](const auto& a, const auto& b) {
      if (a->isComplete() != b->isComplete()) return !a->isComplete();
      return naturalLess(baseOf(a->dir), baseOf(b->dir));
    });
  }

  const CompareInput& input_;
  std::map<std::string, const CompareItem*> items_;
  std::map<std::string, const CompareRow*> rows_;
  std::unique_ptr<CompareNode> root_;
  std::map<std::string, CompareNode*> nodes_;
  std::set<std::string> seen_;
  std::set<std::string> fileIdsSeen_;
};

}  // namespace

std::string compareClassName(CompareClass value) {
  // Looked up by the enumerator's number, so the names must stay in the enum's order.
  static const char* names[] = {"inLibrary", "notImported", "waiting", "failed", "changed",
                                "trashed",   "removed",     "freed",   "gone",   "ignored"};
  return std::string("CompareClass.") + names[size_t(value)];
}

int64_t CompareNode::presentTotal() const {
  int64_t total = 0;
  // Relies on the enum's order: the classes up to `removed` are those given to files found on
  // disk. Freed, gone and ignored files stay out of the total.
  for (size_t i = 0; i <= size_t(CompareClass::removed); ++i)
    total += counts[i];
  return total;
}

// Ignored files do not matter here, and a folder with no counted files is complete, as 0 equals 0.
bool CompareNode::isComplete() const {
  return count(CompareClass::inLibrary) == presentTotal() && count(CompareClass::freed) == 0 &&
         count(CompareClass::gone) == 0;
}

// Orders names with digit runs taken as numbers, so "img9" comes before "img10". Runs are compared
// as text without conversion, so a long one cannot overflow. "img02" and "img2" tie, with neither
// less than the other.
bool naturalLess(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei]))
        ++ei;
      while (ej < b.size() && digit(b[ej]))
        ++ej;
      // Compare by value: strip leading zeros, then the longer run is larger.
      size_t si = i, sj = j;
      // Stops at the last digit, so "000" is compared as "0" and not as an empty run.
      while (si + 1 < ei && a[si] == '0')
        ++si;
      while (sj + 1 < ej && b[sj] == '0')
        ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      int order = a.compare(si, ei - si, b, sj, ej - sj);
      if (order != 0) return order < 0;
      // Equal values can have runs of different length, such as "02" and "2", so each side jumps
      // to its own end.
      i = ei;
      j = ej;
      continue;
    }
    // Compared as unsigned bytes, so non-ASCII characters sort after ASCII even where `char` is
    // signed.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

std::vector<CompareItem> backedUpSourceItems(sync::db::LibraryDb& db, const std::string& kind,
                                             const std::string& prefix) {
  std::vector<CompareItem> out;
  // Paging continues from the last source id instead of an offset, which needs the ascending order
  // in the query. The comparison is strict, so a row is not fetched twice and one equal to the
  // prefix itself is left out.
  std::string after = prefix;
  const std::string end = rangeEnd(prefix);
  while (true) {
    auto rows = db.call([&](DbContext& context) {
      return context.select(
          "SELECT s.source_id, s.file_id, f.id AS row, f.deleted_hlc, f.trashed_ms, f.size_bytes, "
          "f.file_name "
          "FROM source_items s LEFT JOIN files f ON f.id = s.file_id WHERE s.source_kind = ? AND s.source_id "
          "> ? "
          "AND s.source_id < ? AND s.backed_up_ms IS NOT NULL ORDER BY s.source_id LIMIT ?",
          {DbValue(kind), DbValue(after), DbValue(end), DbValue(kPage)});
    });
    for (const auto& row : rows) {
      CompareItem item;
      item.sourceId = sync::db::convertText(row.at(0));
      item.fileId = sync::db::optionalText(row.at(1));
      // The left join keeps items whose file row no longer exists, and their joined id is NULL.
      // Such an item counts as gone, as does one with a deletion mark, even if it is also trashed.
      const bool missing = sync::db::isNull(row.at(2)) || !sync::db::isNull(row.at(3));
      item.presence = missing                        ? ItemPresence::gone
                      : !sync::db::isNull(row.at(4)) ? ItemPresence::trashed
                                                     : ItemPresence::live;
      item.sizeBytes = sync::db::optionalInteger(row.at(5), "size_bytes");
      item.fileName = sync::db::optionalText(row.at(6));
      out.push_back(std::move(item));
    }
    // A full last page costs one more query: 4000 rows take three, the third one empty. Going on
    // only after a full page also means `out.back()` has an element.
    if (int64_t(rows.size()) < kPage) break;
    after = out.back().sourceId;
  }
  return out;
}

std::vector<CompareRow> unfinishedQueueRows(sync::db::LibraryDb& db, const std::string& kind,
                                            const std::string& prefix) {
  std::vector<CompareRow> out;
  // Pages by row id, not by source id, so several rows for one path cannot be lost at a page
  // boundary.
  int64_t after = -1;
  const std::string end = rangeEnd(prefix);
  while (true) {
    // Rows of cancelled imports are not waiting for anything: their files count as not imported.
    auto rows = db.call([&](DbContext& context) {
      return context.select(
          std::string("SELECT id, source_id, status, last_error FROM upload_queue WHERE "
                      "source_kind = ? AND source_id >= ? AND source_id < ? AND status NOT IN "
                      "(?, ?) AND ") +
              sync::db::kNotCancelledFilter + " AND id > ? ORDER BY id LIMIT ?",
          {DbValue(kind), DbValue(prefix), DbValue(end), DbValue(std::string("done")),
           DbValue(std::string("duplicate")), DbValue(after), DbValue(kPage)});
    });
    for (const auto& row : rows) {
      after = sync::db::convertInteger(row.at(0), "id");
      out.push_back(CompareRow{sync::db::convertText(row.at(1)), sync::db::convertText(row.at(2)),
                               sync::db::optionalText(row.at(3))});
    }
    if (int64_t(rows.size()) < kPage) break;
  }
  return out;
}

std::set<std::string> freedSourceIds(sync::db::LibraryDb& db, const std::string& prefix) {
  const std::string from = "freedFile:" + prefix;
  auto rows = db.call([&](DbContext& context) {
    return context.select("SELECT key FROM kv WHERE key >= ? AND key < ?",
                          {DbValue(from), DbValue(rangeEnd(from))});
  });
  std::set<std::string> out;
  for (const auto& row : rows)
    out.insert(sync::db::convertText(row.at(0)).substr(10));
  return out;
}

FolderComparison walkComparison(const CompareInput& input) {
  TreeBuilder tree(input);
  std::vector<std::string> unreadable;
  std::vector<std::string> stack{input.root};
  const std::string rootPrefix = input.root.ends_with('/') ? input.root : input.root + "/";
  auto relativeOf = [&](const std::string& path) {
    return path == input.root ? std::string(".") : path.substr(rootPrefix.size());
  };
  while (!stack.empty()) {
    // The folder path is copied before the pop, which would destroy the element. An explicit stack
    // keeps deep trees from using up the call stack.
    const std::string dir = stack.back();
    stack.pop_back();
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error) {
      // The full path goes to `fileMissing` and the relative one to the tree. The walk then
      // carries on with the other folders.
      unreadable.push_back(dir);
      tree.markUnreadable(relativeOf(dir));
      continue;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      const std::string name = it->path().filename().string();
      const std::string path = it->path().string();
      const bool hiddenName = input.isFiles ? isClutter(name) : name.starts_with(".");
      std::error_code typeError;
      // Does not follow symbolic links, so a link is neither a directory nor a regular file here
      // and is skipped. This also keeps a link to a parent folder from making the walk endless.
      auto type = it->symlink_status(typeError).type();
      if (type == fs::file_type::directory) {
        // Package folders are not entered in either mode, and nothing is counted for them.
        if (!hiddenName && !isPackageDir(name)) stack.push_back(path);
        continue;
      }
      if (type != fs::file_type::regular) continue;
      const std::string relative = relativeOf(path);
      if (hiddenName || (!input.isFiles && !isMediaName(name))) {
        tree.put(CompareClass::ignored, relative);
        continue;
      }
      struct stat status {};
      // The file may have vanished or been replaced since it was listed. It then stays unseen, and
      // a live record for it is handled by `fileMissing`.
      if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      tree.classify(path, relative, status);
    }
    // A failed increment turns the iterator into the end iterator, so the loop usually ends
    // without reaching its own check. Files already classified stay, and the folder is marked
    // unreadable so that its unseen records are not reported as gone.
    if (error) {
      unreadable.push_back(dir);
      tree.markUnreadable(relativeOf(dir));
    }
  }
  tree.fileMissing(unreadable);
  return FolderComparison{input.root, tree.finish()};
}

// Turns a stored folder into a comparison, or throws `CompareFailure` with a message for the user.
// Reachability and location are checked before any records are loaded.
FolderComparison compareWatchedFolder(sync::db::LibraryDb& db, const WatchedFolder& folder,
                                      const ScanIndexStore& index, FolderAccess& access) {
  static const char* kNotReachableNow =
      "The folder is not reachable right now, so there is nothing to compare. Nothing in the library "
      "changed.";
  const std::string scope = "compare:" + folder.id;
  std::string resolved = folder.path;
  bool holding = false;
  if (folder.bookmark) {
    auto bytes = base64Decode(*folder.bookmark);
    try {
      // A bookmark that is not valid base64 takes the same path as one that cannot be resolved: a
      // log line and one message.
      if (!bytes) throw UnresolvableBookmark("bookmark", EINVAL);
      resolved = access.resolve(*bytes, scope).path;
      holding = true;
    } catch (const UnresolvableBookmark& error) {
      logMessage(LogLevel::warning, kCompareLogScope, error.what());
      throw CompareFailure(kNotReachableNow);
    }
  }
  // Gives the folder access back on every way out after this point, including the throws below.
  // Without a bookmark nothing was acquired, so nothing is released.
  struct Release {
    FolderAccess& access;
    std::string scope;
    bool holding;
    ~Release() {
      if (holding) access.release(scope);
    }
  } release{access, scope, holding};
  std::error_code error;
  if (!fs::is_directory(resolved, error)) throw CompareFailure(kNotReachableNow);
  // Records are looked up by absolute path. If "/old/Trip" became "/new/Trip", none would match
  // and every imported file would look new.
  if (resolved != folder.path)
    throw CompareFailure(
        "This folder moved since its last scan, and the records still name the old place. Rescan it first.");
  CompareInput input;
  input.root = resolved;
  input.isFiles = folder.content == FolderContent::files;
  // The trailing slash keeps "/p/Trip" from also taking in the records of "/p/Trip2".
  const std::string prefix = resolved.ends_with('/') ? resolved : resolved + "/";
  const std::string kind = sourceKindFor(folder.content);
  input.items = backedUpSourceItems(db, kind, prefix);
  input.rows = unfinishedQueueRows(db, kind, prefix);
  input.freed = freedSourceIds(db, prefix);
  input.stamps = index.read(folder.id);
  return walkComparison(input);
}

}  // namespace ombrel::folder_import

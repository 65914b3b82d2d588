#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/folder_import/scan/folder_access.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "features/folder_import/scan/scan_index_store.h"

namespace ombrel::folder_import {

inline constexpr const char* kCompareLogScope = "folder_import.compare";

// What became of one file of a watched folder, in display order.
enum class CompareClass {
  inLibrary,
  notImported,
  waiting,
  failed,
  changed,
  trashed,
  removed,
  freed,
  gone,
  ignored
};
inline constexpr size_t kCompareClasses = 10;
std::string compareClassName(CompareClass value);

enum class ItemPresence { live, trashed, gone };

// A file of the folder that the library backed up.
struct CompareItem {
  std::string sourceId;
  std::optional<std::string> fileId;
  ItemPresence presence = ItemPresence::live;
  std::optional<int64_t> sizeBytes;
  std::optional<std::string> fileName;
};

// An upload of the folder that has not finished.
struct CompareRow {
  std::string sourceId;
  std::string status;
  std::optional<std::string> lastError;
};

struct CompareFile {
  std::string path;  // relative to the folder
  std::optional<std::string> note;
  bool operator==(const CompareFile&) const = default;
};

// One directory: its files by class and the counts of everything at or below it.
struct CompareNode {
  std::string dir;  // "." for the folder itself
  std::vector<std::unique_ptr<CompareNode>> children;
  std::map<CompareClass, std::vector<CompareFile>> filesByClass;
  std::array<int64_t, kCompareClasses> counts{};
  int64_t sameContent = 0;
  int64_t unreadable = 0;

  int64_t count(CompareClass value) const { return counts[size_t(value)]; }
  // Files on disk that the folder imports.
  int64_t presentTotal() const;
  // Everything on disk is in the library and nothing of the library went missing.
  bool isComplete() const;
};

struct FolderComparison {
  std::string root;
  std::shared_ptr<const CompareNode> tree;
};

struct CompareInput {
  std::string root;
  bool isFiles = false;
  std::vector<CompareItem> items;
  std::vector<CompareRow> rows;
  std::set<std::string> freed;
  ScanIndex stamps;
};

// The comparison could not run; the message is for the person.
class CompareFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The folder's backed-up items, its unfinished uploads (those of cancelled imports count as not imported)
// and the files that freeing space moved to the trash; `prefix` is the folder's path with a trailing "/".
std::vector<CompareItem> backedUpSourceItems(sync::db::LibraryDb& db, const std::string& kind,
                                             const std::string& prefix);
std::vector<CompareRow> unfinishedQueueRows(sync::db::LibraryDb& db, const std::string& kind,
                                            const std::string& prefix);
std::set<std::string> freedSourceIds(sync::db::LibraryDb& db, const std::string& prefix);

// Walks the folder and files every file on disk, and every library file of it no longer there.
FolderComparison walkComparison(const CompareInput& input);

// The whole comparison of one watched folder: resolves it under "compare:<id>", refuses a folder that is
// gone or moved since its last scan, reads the index and walks. Throws CompareFailure. Blocking.
FolderComparison compareWatchedFolder(sync::db::LibraryDb& db, const WatchedFolder& folder,
                                      const ScanIndexStore& index, FolderAccess& access);

// Text order in which runs of digits compare by their value ("IMG_2" before "IMG_10").
bool naturalLess(const std::string& a, const std::string& b);

}  // namespace ombrel::folder_import

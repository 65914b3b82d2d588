#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "features/folder_import/scan/scan_rules.h"
#include "features/upload/pipeline/drop_inbox.h"

namespace ombrel::folder_import {

inline constexpr const char* kDropLogScope = "folder_import.drop";

// One file of a dropped folder: its path, its folder relative to the dropped one ("." for that folder
// itself, "/" between parts) and its size.
struct DroppedFile {
  std::string path;
  std::string relativeDir;
  int64_t size = 0;
  bool operator==(const DroppedFile&) const = default;
};

// What reading a dropped folder found. In photo mode media are only counted and `files` holds the other
// files (sidecars left out); in everything mode `files` holds every file.
struct DroppedFolder {
  std::string path;
  int64_t mediaCount = 0;
  std::vector<DroppedFile> files;
  int64_t mediaBytes = 0;
  int64_t sidecarsSkipped = 0;
  int64_t generatedFiles = 0;
  int64_t generatedBytes = 0;
  std::vector<std::string> unreadable;

  int64_t totalBytes() const;
  // What a folder being watched feeds, when its files leave no doubt: files when it has no media but other
  // files, photos when it has media and nothing else; none for both kinds or an empty folder.
  std::optional<FolderContent> obviousContent() const;
};

// Reads a dropped folder one level at a time with an explicit stack; links are never followed, packages
// never entered. `onCount` hears the running count of files found at every 256th. Blocks on the disk.
DroppedFolder walkDroppedFolder(const std::string& root, bool everything,
                                const std::function<void(int64_t)>& onCount = {},
                                const std::atomic<bool>* stop = nullptr);

// Names a photo drop passes over: every hidden name and the systems' own clutter.
bool isSystemFileName(std::string_view name);
// Names every drop passes over: the systems' clutter and resource forks.
bool isOsJunkFileName(std::string_view name);
// True when a lower-cased file name is a sidecar of one of the lower-cased media base names.
bool isSidecarOf(std::string_view lowerName, const std::set<std::string>& mediaBaseNames);

// The base name of the first path, and " and <n> more" for the rest.
std::string firstAndMore(const std::vector<std::string>& paths);

inline constexpr const char* kNotFoundText =
    "The app could not find this item. The system may have refused access, or it is not a regular file.";
inline constexpr const char* kOwnDataText = "This folder holds the app's own data, so it was not imported.";

// Sorts dropped paths: folders (links followed), regular files (with and without following links) and
// problems for the rest. A folder that is, holds or lies inside `ownData` (the app's own data) is refused.
void classifyDroppedPaths(const std::vector<std::string>& paths, std::vector<std::string>& folders,
                          std::vector<std::string>& files, std::vector<ImportProblem>& problems,
                          const std::string& ownData = {});

struct SplitPaths {
  std::vector<std::string> media;
  std::vector<std::string> junk;
  std::vector<std::string> others;
};
SplitPaths splitDroppedPaths(const std::vector<std::string>& files,
                             const std::function<bool(std::string_view)>& junk = isSystemFileName);

// Text that can be shown: bytes that are not UTF-8 become U+FFFD.
std::string shownName(std::string_view name);

}  // namespace ombrel::folder_import

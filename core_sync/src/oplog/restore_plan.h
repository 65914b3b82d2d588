#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ombrel::sync {

struct RestoreFileFacts {
  std::string id;
  std::string createdHlc;
  std::optional<std::string> fileName;  // absent when the metadata is not readable
  int64_t sizeBytes = 0;
  std::optional<std::string> kind;  // "file" marks a plain file
  std::optional<std::string> pairId;
  std::optional<std::string> pairRole;
  bool hidden = false;
  bool trashed = false;
};

struct RestoreCollectionFacts {
  std::string id;
  std::string kind;  // "file_root" and "file_folder" belong to the plain-file area
  std::optional<std::string> name;
  std::string createdHlc;
  std::optional<std::string> parentId;  // the live parent from the collection tree
};

enum class RestoreScope { library, album, files };

struct RestoreOptions {
  RestoreScope scope = RestoreScope::library;
  std::optional<std::string> albumId;
  bool includeTrash = false;
  bool includeHidden = false;
};

struct PlannedRestoreItem {
  std::string fileId;
  std::string relativePath;
  int64_t bytes = 0;
  bool operator==(const PlannedRestoreItem&) const = default;
};

// Names taken in one folder, in lower case, and for each name asked for again the number its next copy
// tries first: a folder of thousands of "image.jpg" numbers each in one step, not by walking the ones before.
struct TakenNames {
  std::unordered_set<std::string> keys;
  std::unordered_map<std::string, int> nextNumber;
};

// Which collections each file is in, by position, for a library too large for a map of id lists: the file
// at position i is in collections[members[k]] for every k from starts[i] to starts[i + 1] - 1.
struct RestoreMemberships {
  std::vector<std::string> collections;
  std::vector<uint32_t> starts;  // one more than there are files
  std::vector<uint32_t> members;
  // For each file the position of the first file with its id; empty when no id is there twice.
  std::vector<uint32_t> firstOf;
};

// Where every file of a restore goes, under names that are safe on common file systems.
struct RestorePlan {
  std::vector<PlannedRestoreItem> items;
  int64_t fileCount = 0;
  int64_t totalBytes = 0;
  int64_t copies = 0;
  int64_t copyBytes = 0;
  int64_t unsortedCount = 0;
  int64_t unnamedCount = 0;

  // Collection id → folder path ("" for the top level); "Files", "Unsorted", "Trash" and "Hidden" stay free
  // at the top.
  static std::map<std::string, std::string> folderPaths(
      const std::vector<RestoreCollectionFacts>& collections, const RestoreOptions& options);
  static RestorePlan build(const std::vector<RestoreFileFacts>& files,
                           const std::map<std::string, std::string>& folderPaths,
                           const std::map<std::string, std::vector<std::string>>& memberships,
                           const RestoreOptions& options);
  // The same with the memberships by position: what the index's reader gives.
  static RestorePlan buildByPosition(const std::vector<RestoreFileFacts>& files,
                                     const std::map<std::string, std::string>& folderPaths,
                                     const RestoreMemberships& memberships, const RestoreOptions& options);
  // One item per file: the first of each.
  static std::vector<PlannedRestoreItem> uniqueItems(const RestorePlan& plan);
};

// Name helpers, also used by the restore engine when a name is taken on disk.
std::string tidyName(std::string_view text);
std::string capNameBytes(const std::string& text);
std::string fallbackName(const std::string& text);
// (stem, extension with its dot); a leading dot alone is no extension.
std::pair<std::string, std::string> splitExtension(const std::string& text);
std::string uniqueName(TakenNames& taken, const std::string& name);
std::string restoreFileName(const std::optional<std::string>& fileName, const std::string& id);
std::string folderName(const std::optional<std::string>& name, const std::string& fallback);
std::string shortId(const std::string& id);

}  // namespace ombrel::sync

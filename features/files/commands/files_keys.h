#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "features/files/commands/files_rows.h"
#include "features/files/index/files_index.h"
#include "features/files/mover/files_move_request.h"

namespace ombrel::files {

// Row keys (`keyOf`): "dir:" + folder id, "queue:" + queue row id, a plain file's id, "queue" for the
// summary row.
inline constexpr const char* kFolderKeyPrefix = "dir:";
inline constexpr const char* kQueueKeyPrefix = "queue:";
inline constexpr const char* kWaitingSummaryKey = "queue";

bool isFolderKey(std::string_view key);
std::string folderIdOf(std::string_view key);
bool isQueueKey(std::string_view key);
// None when what follows the prefix is not a whole integer.
std::optional<int64_t> queueIdOf(std::string_view key);
std::string folderKey(const std::string& folderId);
std::string queueKey(int64_t id);
// The keys, in order, that name plain files.
std::vector<std::string> fileIdsOf(const std::vector<std::string>& keys);

// The plan of deleting folders.
struct FilesDeletion {
  std::vector<std::string> trashIds;
  std::map<std::string, std::vector<std::string>> removals;
  int64_t folderCount = 0;
  int64_t trashBytes = 0;
  std::set<std::string> folderSet;
  int64_t queuedCount = 0;
  int64_t queuedBytes = 0;
  // Files that only leave the doomed folders, each once.
  int64_t staying() const;
  bool operator==(const FilesDeletion&) const = default;
};

FilesDeletion deletionPlanFor(const FilesIndex& index, const std::vector<std::string>& folderIds);

// What a move, a cut, a drag or the picker carries for these keys; `shown` is the folder on screen.
FilesMoveRequest moveRequestFor(const std::vector<std::string>& keys, const FilesListing& listing,
                                const FilesIndex& index, const FolderKey& shown);

// The metadata patch that renames a file.
Json fileNamePatch(const std::string& name);

}  // namespace ombrel::files

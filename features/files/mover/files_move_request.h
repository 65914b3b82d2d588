#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/files/index/files_index.h"

namespace ombrel::files {

// One file being moved with the folder it was listed under (none: the top level).
struct MovedFile {
  FolderKey from;
  std::string id;
  bool operator==(const MovedFile&) const = default;
};

// What one move carries, filled from the rows chosen on the Files screen.
struct FilesMoveRequest {
  std::vector<std::string> folderIds;
  std::vector<MovedFile> files;
  std::vector<int64_t> queueIds;
  // The moved folders and everything below them: never a target.
  std::set<std::string> blocked;
  // Where the moved items are now.
  std::set<FolderKey> sources;
  // The single moved item's name; none for several.
  std::optional<std::string> label;

  int64_t count() const { return static_cast<int64_t>(folderIds.size() + files.size() + queueIds.size()); }
  bool hasSingleSource() const { return sources.size() == 1; }
  FolderKey singleSource() const { return hasSingleSource() ? *sources.begin() : std::nullopt; }
  // The quick test every drop target, the picker and paste run before a move.
  bool canMoveInto(const FolderKey& folderId) const;
  // The single item's name, else how many items.
  std::string labelText() const;
  bool operator==(const FilesMoveRequest&) const = default;
};

// "1 item", "1,200 items".
std::string movedItemsText(int64_t count);

}  // namespace ombrel::files

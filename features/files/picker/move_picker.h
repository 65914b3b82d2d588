#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/files/index/files_index.h"
#include "features/files/mover/files_move_request.h"

namespace ombrel::files {

// Where the picker was told to move to; none for the top level ("Files").
struct FilesMoveChoice {
  FolderKey folderId;
  bool operator==(const FilesMoveChoice&) const = default;
};

// One line of the picker's tree: the top line (no id) or a folder.
struct MovePickerLine {
  FolderKey id;
  std::string name;
  int depth = 0;
  bool expanded = false;
  bool hasChildren = false;
  bool operator==(const MovePickerLine&) const = default;
};

enum class MovePickerKey { down, up, left, right, other };

inline constexpr int64_t kDoubleTapMs = 400;

// The move picker's state and rules, without a window: the tree as lines over the current index, the
// choice, taps, keys and where "New folder" makes its folder. Expansion and the choice survive rebuilds.
class MovePicker {
 public:
  explicit MovePicker(FilesMoveRequest request) : request_(std::move(request)) {}

  // Takes the current index (FilesIndex::empty() until one arrives) and rebuilds the lines.
  void rebuild(const FilesIndexPtr& index);
  const std::vector<MovePickerLine>& lines() const { return lines_; }
  const FilesMoveRequest& request() const { return request_; }

  std::string title() const;
  bool enabled(const MovePickerLine& line) const { return request_.canMoveInto(line.id); }
  // All moved items are in this line's folder now.
  bool here(const MovePickerLine& line) const;
  bool selected(const MovePickerLine& line) const { return hasChoice_ && choice_ == line.id; }
  bool hasChoice() const { return hasChoice_; }
  const FolderKey& choice() const { return choice_; }

  // A tap on a line's row: chooses an enabled line (a double tap closes with it), opens or closes a
  // disabled one that has children. The choice to close with, or none.
  std::optional<FilesMoveChoice> tapRow(const FolderKey& id, int64_t nowMs);
  // The chevron: opens or closes a folder line that has children.
  void toggle(const FolderKey& id);
  // A key press or repeat; true when handled.
  bool key(MovePickerKey key);
  // "Move": the choice to close with, or none without one.
  std::optional<FilesMoveChoice> confirm() const;

  // "New folder": the folder it goes into, and the title of the name prompt.
  FolderKey newFolderParent() const;
  std::string newFolderTitle() const;
  // The new folder was made: its parent opens and it becomes the choice before its line shows up.
  void folderCreated(const FolderKey& parent, const std::string& id);

 private:
  const MovePickerLine* lineOf(const FolderKey& id) const;
  void walk(const FolderKey& parent, int depth);
  bool canTake(size_t at) const { return request_.canMoveInto(lines_[at].id); }

  FilesMoveRequest request_;
  FilesIndexPtr index_ = FilesIndex::empty();
  std::set<std::string> expanded_;
  bool expandedToSource_ = false;
  bool hasChoice_ = false;
  FolderKey choice_;
  // The last tap's line (none: no tap to pair with) and time.
  std::optional<FolderKey> lastTapKey_;
  int64_t lastTapAt_ = 0;
  std::vector<MovePickerLine> lines_;
};

// The indent of a folder line: 20 per level below the top-level folders, no deeper than depth 7.
inline int movePickerIndent(int depth) {
  return (depth <= 1 ? 0 : (depth - 1 > 6 ? 6 : depth - 1)) * 20;
}

}  // namespace ombrel::files

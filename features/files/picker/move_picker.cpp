/*
 * Keeps the folder tree as a flat list of lines, built from the current index and the set of
 * expanded folder ids. Opening a folder changes that set and then rebuilds the list. The choice is
 * kept as a folder id, not a position, so it outlives a rebuild; hasChoice_ is separate because an
 * empty choice_ means the top level.
 */
#include "features/files/picker/move_picker.h"

namespace ombrel::files {

void MovePicker::rebuild(const FilesIndexPtr& index) {
  index_ = index ? index : FilesIndex::empty();
  // Compares the pointer, not the content: the shared empty index means that none has arrived yet.
  const bool loaded = index_ != FilesIndex::empty();
  // Opens the way to the source once, so later rebuilds leave folders the user closed alone. While
  // a single source folder is missing from the index, the flag stays false and the next rebuild
  // tries again.
  if (!expandedToSource_) {
    FolderKey source = request_.singleSource();
    if (request_.hasSingleSource() && source) {
      if (index_->folders().count(*source)) {
        for (const auto& folder : index_->pathOf(*source))
          expanded_.insert(folder.id);
        expandedToSource_ = true;
      }
    } else if (loaded || request_.hasSingleSource()) {
      expandedToSource_ = true;
    }
  }
  lines_.clear();
  lines_.push_back({std::nullopt, "Files", 0, true, true});
  walk(std::nullopt, 1);
}

void MovePicker::walk(const FolderKey& parent, int depth) {
  for (const auto& folder : index_->subfolders(parent)) {
    // A blocked folder is shown as a leaf, so nothing below it gets a line.
    const bool hasChildren = !request_.blocked.count(folder.id) && !index_->subfolders(folder.id).empty();
    const bool expanded = hasChildren && expanded_.count(folder.id) > 0;
    lines_.push_back({folder.id, folder.name, depth, expanded, hasChildren});
    if (expanded) walk(folder.id, depth + 1);
  }
}

std::string MovePicker::title() const {
  if (request_.label) return "Move \"" + *request_.label + "\" to";
  return "Move " + request_.labelText() + " to";
}

bool MovePicker::here(const MovePickerLine& line) const {
  return request_.hasSingleSource() && request_.singleSource() == line.id;
}

const MovePickerLine* MovePicker::lineOf(const FolderKey& id) const {
  for (const auto& line : lines_)
    if (line.id == id) return &line;
  return nullptr;
}

std::optional<FilesMoveChoice> MovePicker::tapRow(const FolderKey& id, int64_t nowMs) {
  const MovePickerLine* line = lineOf(id);
  if (!line) return std::nullopt;
  if (!enabled(*line)) {
    if (line->hasChildren) toggle(id);
    return std::nullopt;
  }
  // With a first tap at 1000, a second on the same line at 1399 closes the picker, while one at
  // 1400 just starts a new pair.
  const bool doubleTap = lastTapKey_ && *lastTapKey_ == id && nowMs - lastTapAt_ < kDoubleTapMs;
  if (doubleTap) {
    lastTapKey_.reset();
  } else {
    lastTapKey_ = id;
    lastTapAt_ = nowMs;
  }
  hasChoice_ = true;
  choice_ = id;
  if (doubleTap) return confirm();
  return std::nullopt;
}

void MovePicker::toggle(const FolderKey& id) {
  if (!id) return;
  const MovePickerLine* line = lineOf(id);
  if (!line || !line->hasChildren) return;
  if (line->expanded)
    expanded_.erase(*id);
  else
    expanded_.insert(*id);
  // rebuild clears lines_, so `line` must not be used after this.
  rebuild(index_);
}

bool MovePicker::key(MovePickerKey key) {
  int at = -1;
  if (hasChoice_)
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].id == choice_) at = static_cast<int>(i);
  if (key == MovePickerKey::down || key == MovePickerKey::up) {
    const int delta = key == MovePickerKey::down ? 1 : -1;
    for (int next = at + delta; next >= 0 && next < static_cast<int>(lines_.size()); next += delta) {
      if (!canTake(static_cast<size_t>(next))) continue;
      hasChoice_ = true;
      choice_ = lines_[static_cast<size_t>(next)].id;
      break;
    }
    return true;
  }
  if (!hasChoice_ || at < 0) return false;
  const auto& line = lines_[static_cast<size_t>(at)];
  // Right on a leaf counts as handled too, though toggle ignores it.
  if ((key == MovePickerKey::right && !line.expanded) || (key == MovePickerKey::left && line.expanded)) {
    toggle(line.id);
    return true;
  }
  return false;
}

std::optional<FilesMoveChoice> MovePicker::confirm() const {
  if (!hasChoice_) return std::nullopt;
  return FilesMoveChoice{choice_};
}

FolderKey MovePicker::newFolderParent() const {
  if (hasChoice_) return choice_;
  FolderKey source = request_.singleSource();
  if (source && !request_.blocked.count(*source)) return source;
  return std::nullopt;
}

std::string MovePicker::newFolderTitle() const {
  FolderKey parent = newFolderParent();
  std::string name = "Files";
  if (parent)
    if (auto it = index_->folders().find(*parent); it != index_->folders().end()) name = it->second.name;
  return "New folder in " + name;
}

void MovePicker::folderCreated(const FolderKey& parent, const std::string& id) {
  if (parent) expanded_.insert(*parent);
  hasChoice_ = true;
  choice_ = id;
  rebuild(index_);
}

}  // namespace ombrel::files

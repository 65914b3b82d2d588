/*
 * Keeps an ordered set of ids in a linked list, with a map from id to list position for quick
 * lookup and removal. Calls that change the set end in notifyChanged, which drops the cached id
 * list and drag data before the listeners run. A sweep works on top of this, noting each id's
 * earlier state so that cells it leaves can be put back. Cursor moves go straight to
 * notifyListeners and leave the caches alone.
 */
#include "features/timeline/grid/timeline_selection.h"

#include <algorithm>

namespace ombrel {

std::shared_ptr<void> TimelineSelection::listen(Listener listener) {
  const int id = (*nextListener_)++;
  listeners_.emplace(id, std::move(listener));
  std::weak_ptr<bool> alive = alive_;
  // The pointer is null, but its deleter still runs when the last copy goes, and that
  // unsubscribes. alive_ expires with the selection, so a token that outlives it does nothing.
  return std::shared_ptr<void>(nullptr, [this, id, alive](void*) {
    if (alive.lock()) listeners_.erase(id);
  });
}

void TimelineSelection::notifyListeners() {
  // A listener may drop its own or another token while we walk.
  std::vector<int> keys;
  keys.reserve(listeners_.size());
  for (const auto& [key, unused] : listeners_)
    keys.push_back(key);
  for (int key : keys) {
    auto found = listeners_.find(key);
    if (found == listeners_.end()) continue;
    // The copy keeps the callable alive if it drops its own token while running. Listeners added
    // during the walk aren't in keys and wait for the next notification.
    auto call = found->second;
    call();
  }
}

const std::vector<std::string>& TimelineSelection::ids() const {
  if (!idsCache_) idsCache_ = std::make_shared<const std::vector<std::string>>(order_.begin(), order_.end());
  return *idsCache_;
}

bool TimelineSelection::containsAll(const std::vector<std::string>& ids) const {
  return std::all_of(ids.begin(), ids.end(), [this](const std::string& id) { return contains(id); });
}

std::vector<std::string> TimelineSelection::expand(const std::string& id) const {
  if (expansion_) {
    auto ids = expansion_(id);
    if (!ids.empty()) return ids;
  }
  return {id};
}

void TimelineSelection::add(const std::string& id) {
  if (where_.count(id)) return;
  order_.push_back(id);
  where_.emplace(id, std::prev(order_.end()));
}

void TimelineSelection::remove(const std::string& id) {
  auto found = where_.find(id);
  if (found == where_.end()) return;
  // List iterators survive changes to other entries, which lets where_ keep them. The list entry
  // goes first because its iterator is read from the map entry.
  order_.erase(found->second);
  where_.erase(found);
}

void TimelineSelection::setSelected(const std::vector<std::string>& ids, bool selected, bool keepMode) {
  for (const auto& id : ids)
    selected ? add(id) : remove(id);
  if (!selected && order_.empty() && !keepMode) {
    selecting_ = false;
    anchor_ = -1;
  }
  notifyChanged();
}

void TimelineSelection::toggle(const std::string& id) {
  // Read once up front: the loop changes id itself, and testing inside it would flip direction
  // partway through a stack.
  const bool selected = contains(id);
  for (const auto& each : expand(id))
    selected ? remove(each) : add(each);
  notifyChanged();
}

void TimelineSelection::selectRange(const std::vector<std::string>& cellIds, int from, int to) {
  if (cellIds.empty()) return;
  const int last = static_cast<int>(cellIds.size()) - 1;
  // A range wholly past the end still picks the last cell: 8 to 9 among 3 cells becomes 2 to 2.
  const int low = std::clamp(std::min(from, to), 0, last);
  const int high = std::clamp(std::max(from, to), 0, last);
  for (int i = low; i <= high; ++i) {
    for (const auto& id : expand(cellIds[static_cast<size_t>(i)]))
      add(id);
  }
  notifyChanged();
}

void TimelineSelection::setCursor(int index, bool visible) {
  if (cursor_ == index && cursorVisible_ == visible) return;
  cursor_ = index;
  cursorVisible_ = visible;
  notifyListeners();
}

void TimelineSelection::hideCursor() {
  if (!cursorVisible_) return;
  cursorVisible_ = false;
  notifyListeners();
}

void TimelineSelection::clear() {
  // Must be read before the resets below, which make both conditions false.
  const bool wasShowing = isActive() || cursorVisible_;
  order_.clear();
  where_.clear();
  selecting_ = false;
  anchor_ = -1;
  endSweep();
  cursorVisible_ = false;
  if (wasShowing) notifyChanged();
}

void TimelineSelection::beginSelecting() {
  if (selecting_) return;
  selecting_ = true;
  notifyChanged();
}

std::shared_ptr<const PhotoDragData> TimelineSelection::dragData(const TimelineScope& scope) const {
  if (!dragCache_ || !(dragCache_->scope == scope))
    dragCache_ = std::make_shared<const PhotoDragData>(PhotoDragData{ids(), scope});
  return dragCache_;
}

void TimelineSelection::notifyChanged() {
  idsCache_.reset();
  dragCache_.reset();
  notifyListeners();
}

// Selects nothing yet: a low of -1 tells sweepTo that no cell is covered.
void TimelineSelection::beginSweep(int start, bool adds) {
  sweepStart_ = start;
  sweepLow_ = -1;
  sweepHigh_ = -1;
  sweepAdds_ = adds;
  sweepMemory_.clear();
  anchor_ = start;
}

void TimelineSelection::applyCell(const std::string& cellId) {
  for (const auto& id : expand(cellId)) {
    // The state has to be noted before the next line changes it.
    sweepMemory_[id] = contains(id);
    sweepAdds_ ? add(id) : remove(id);
  }
}

void TimelineSelection::restoreCell(const std::string& cellId) {
  for (const auto& id : expand(cellId)) {
    auto found = sweepMemory_.find(id);
    if (found == sweepMemory_.end()) continue;
    const bool was = found->second;
    // Forgetting the entry lets a later pass over the cell record its state afresh.
    sweepMemory_.erase(found);
    was ? add(id) : remove(id);
  }
}

void TimelineSelection::sweepTo(int index, const std::vector<std::string>& cellIds) {
  if (sweepStart_ < 0 || cellIds.empty()) return;
  const int last = static_cast<int>(cellIds.size()) - 1;
  index = std::clamp(index, 0, last);
  const int start = std::min(sweepStart_, last);
  const int low = std::min(start, index);
  const int high = std::max(start, index);
  if (low == sweepLow_ && high == sweepHigh_) return;
  auto cell = [&](int i) -> const std::string& { return cellIds[static_cast<size_t>(i)]; };
  if (sweepLow_ < 0) {
    for (int i = low; i <= high; ++i)
      applyCell(cell(i));
  } else {
    // While the cell list is unchanged both ranges contain the start, so they differ just at their
    // ends. Going from 3..5 to 1..3 restores 4 and 5, applies 1 and 2 and leaves 3 as it is. The
    // old limits are capped in case cellIds got shorter since the last call.
    const int oldLow = std::min(sweepLow_, last);
    const int oldHigh = std::min(sweepHigh_, last);
    for (int i = oldLow; i < low && i <= oldHigh; ++i)
      restoreCell(cell(i));
    for (int i = std::max(high + 1, oldLow); i <= oldHigh; ++i)
      restoreCell(cell(i));
    for (int i = low; i < oldLow && i <= high; ++i)
      applyCell(cell(i));
    for (int i = std::max(oldHigh + 1, low); i <= high; ++i)
      applyCell(cell(i));
  }
  sweepLow_ = low;
  sweepHigh_ = high;
  notifyChanged();
}

void TimelineSelection::endSweep() {
  sweepStart_ = -1;
  sweepLow_ = -1;
  sweepHigh_ = -1;
  sweepMemory_.clear();
}

// Sends no notification. sweepMemory_ is keyed by id, so it stays valid when indexes move.
void TimelineSelection::remap(const std::function<int(int oldIndex)>& newIndexOf) {
  if (cursor_ >= 0) {
    const int moved = newIndexOf(cursor_);
    if (moved >= 0) {
      cursor_ = moved;
    } else {
      cursorVisible_ = false;
    }
  }
  if (anchor_ >= 0) anchor_ = std::max(newIndexOf(anchor_), -1);
  if (sweepStart_ >= 0) {
    const int start = newIndexOf(sweepStart_);
    const int low = sweepLow_ >= 0 ? newIndexOf(sweepLow_) : -1;
    const int high = sweepHigh_ >= 0 ? newIndexOf(sweepHigh_) : -1;
    // An unset limit of -1 isn't a lost cell, so a sweep that has begun but covers nothing yet
    // goes on from its new start. Files already swept stay as they are when the sweep ends here.
    if (start < 0 || (sweepLow_ >= 0 && low < 0) || (sweepHigh_ >= 0 && high < 0)) {
      endSweep();
    } else {
      sweepStart_ = start;
      sweepLow_ = low;
      sweepHigh_ = high;
    }
  }
}

}  // namespace ombrel

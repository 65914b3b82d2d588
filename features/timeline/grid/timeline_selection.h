#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "features/timeline/model/photo_drag_data.h"

namespace ombrel {

// What a photo grid has selected, its keyboard cursor and a running marquee sweep. Cells are indexes in the
// grid's current cell order, files are ids; a folded burst stack is one cell that stands for several ids.
// A change notifier on the UI thread: listeners run inside the call that changed something.
class TimelineSelection {
 public:
  using Listener = std::function<void()>;
  // The ids a cell's id stands for (every frame of a folded stack), or nothing for the id alone.
  using Expansion = std::function<std::vector<std::string>(const std::string& id)>;

  TimelineSelection() = default;
  TimelineSelection(const TimelineSelection&) = delete;
  TimelineSelection& operator=(const TimelineSelection&) = delete;

  // Listeners stay until the returned token is dropped.
  std::shared_ptr<void> listen(Listener listener);

  bool isActive() const { return !order_.empty() || selecting_; }
  bool selecting() const { return selecting_; }
  int count() const { return static_cast<int>(order_.size()); }
  // In the order they were selected.
  const std::vector<std::string>& ids() const;
  bool contains(const std::string& id) const { return where_.count(id) > 0; }
  bool containsAll(const std::vector<std::string>& ids) const;

  void setExpansion(Expansion expansion) { expansion_ = std::move(expansion); }
  std::vector<std::string> expand(const std::string& id) const;

  // Adds or removes every id. Removing the last one ends select mode and drops the anchor, unless keepMode.
  void setSelected(const std::vector<std::string>& ids, bool selected, bool keepMode = false);
  // Removes the cell's ids when the id itself is selected, else adds them; mode and anchor stay.
  void toggle(const std::string& id);
  // Adds every cell between from and to (clamped to the cells) with its expansion; removes nothing.
  void selectRange(const std::vector<std::string>& cellIds, int from, int to);

  int anchor() const { return anchor_; }
  void setAnchor(int index) { anchor_ = index; }
  int cursor() const { return cursor_; }
  bool cursorVisible() const { return cursorVisible_; }
  void setCursor(int index, bool visible = true);
  void hideCursor();

  // Empties the set, ends select mode, drops the anchor and any sweep and hides the cursor (its index stays).
  void clear();
  void beginSelecting();
  // Drops the cached id list and tells the listeners.
  void notifyChanged();
  // The drag data of the selection for a grid's scope: kept until the selection changes, so every drag
  // of the same selection from the same scope shares one copy of the ids.
  std::shared_ptr<const PhotoDragData> dragData(const TimelineScope& scope) const;

  bool sweeping() const { return sweepStart_ >= 0; }
  int sweepLow() const { return sweepLow_; }
  int sweepHigh() const { return sweepHigh_; }
  void beginSweep(int start, bool adds);
  // Covers the cells from the sweep's start to index; cells the sweep leaves get back their state from
  // before the sweep.
  void sweepTo(int index, const std::vector<std::string>& cellIds);
  void endSweep();

  // Follows a new cell order: cursor, anchor and sweep move to their cells' new indexes; newIndexOf gives
  // -1 (or any negative) for a cell that is gone.
  void remap(const std::function<int(int oldIndex)>& newIndexOf);

 private:
  void add(const std::string& id);
  void remove(const std::string& id);
  void applyCell(const std::string& cellId);
  void restoreCell(const std::string& cellId);
  void notifyListeners();

  std::list<std::string> order_;
  std::unordered_map<std::string, std::list<std::string>::iterator> where_;
  bool selecting_ = false;
  mutable std::shared_ptr<const std::vector<std::string>> idsCache_;
  mutable std::shared_ptr<const PhotoDragData> dragCache_;
  int anchor_ = -1;
  int cursor_ = -1;
  bool cursorVisible_ = false;
  int sweepStart_ = -1;
  int sweepLow_ = -1;
  int sweepHigh_ = -1;
  bool sweepAdds_ = true;
  std::unordered_map<std::string, bool> sweepMemory_;
  Expansion expansion_;
  std::map<int, Listener> listeners_;
  std::shared_ptr<int> nextListener_ = std::make_shared<int>(0);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel

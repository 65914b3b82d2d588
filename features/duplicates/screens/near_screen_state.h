#pragma once

// The near-duplicates screen without the toolkit: the groups it lists, the marks and ticks the user set,
// the texts it shows and what its keys do. Lives as long as the screen; nothing of it is stored.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ui/key_chords.h"
#include "features/bursts/rules/burst_rule.h"
#include "features/duplicates/match/near_groups.h"
#include "features/duplicates/scan/near_scan_store.h"

namespace ombrel::duplicates {

// A near group or a burst as the screen lists it.
struct ListedGroup {
  // Points into the provider's list, which it keeps alive: the screen copies no files.
  std::shared_ptr<const NearGroup> group;
  bool burst = false;
  // Bursts only.
  std::string suggested;
  std::vector<std::string> keep;
  std::vector<std::string> favorites;
  std::map<std::string, int> ratings;

  static ListedGroup ofNear(const NearGroupList& list, size_t index);
  static ListedGroup ofBurst(const bursts::BurstGroupList& list, size_t index);
  std::string key() const { return group->key(); }
  const std::vector<NearInput>& files() const { return group->files; }
  std::vector<std::string> ids() const;
  NearSet set() const { return burst ? NearSet::burst : group->set; }
  const NearInput* file(const std::string& id) const;
  bool isFavorite(const std::string& id) const;
  int ratingOf(const std::string& id) const;
};

struct NearChip {
  std::string label;
  std::optional<NearSet> set;  // none: All
  bool selected = false;
};

// What a key asks the screen to do beyond changing its state.
enum class NearKeyAction { ignored, consumed, open, trashGroup, keepApart, trashChecked, toggleFrame };

struct NearKeyResult {
  NearKeyAction action = NearKeyAction::ignored;
  // The focused group's key and, for open and toggleFrame, the file.
  std::string groupKey;
  std::string fileId;
  // ↑ or ↓: the focused row is to be scrolled into view.
  bool scroll = false;
};

// The scan progress line, or none when the scan has checked every photo.
std::optional<std::string> nearScanProgressText(const std::optional<NearScanCounts>& counts,
                                                const std::optional<std::string>& waiting);
// "Thumbnail copies", "Renamed copies", …
std::string nearSetLabel(NearSet set);
// The width of a group view's tile: shares of the inner width, clamped to 150 … 360.
double nearTileWidth(double innerWidth, int files);
// The fixed row height of a set list.
double nearRowExtent(NearSet set, bool narrow, double textScale);
// The frame tiles of a burst row.
inline double nearFrameTile(bool narrow) {
  return narrow ? 92 : 104;
}
// "4,000 × 3,000, 2.1 MB", or the size alone when a dimension is 0.
std::string nearSizeLine(const NearInput& file);
// "3 Mar 2024, 14:05" at the wall clock where it was taken, or "No date"; ", guessed" for a guessed date.
std::string nearWhen(const NearInput& file, bool withGuess);

// The keys of the groups set aside. Every change takes a stamp no other change of any instance took, and a
// copy keeps it: equal stamps mean equal keys, so the group list notices a change without holding a copy.
class SetAsideKeys {
 public:
  using const_iterator = std::set<std::string>::const_iterator;
  using iterator = const_iterator;
  using value_type = std::string;

  void insert(const std::string& key) {
    if (keys_.insert(key).second) restamp();
  }
  template <class It>
  void insert(It first, It last) {
    const size_t before = keys_.size();
    keys_.insert(first, last);
    if (keys_.size() != before) restamp();
  }
  void erase(const std::string& key) {
    if (keys_.erase(key)) restamp();
  }
  void clear() {
    if (keys_.empty()) return;
    keys_.clear();
    restamp();
  }
  bool contains(const std::string& key) const { return keys_.count(key) != 0; }
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }
  const_iterator begin() const { return keys_.begin(); }
  const_iterator end() const { return keys_.end(); }
  const std::set<std::string>& keys() const { return keys_; }
  // 0 for none ever set aside.
  uint64_t stamp() const { return stamp_; }

 private:
  void restamp();
  std::set<std::string> keys_;
  uint64_t stamp_ = 0;
};

class NearScreenState {
 public:
  // Inputs, kept as the providers hand them over; a list without a value counts as empty.
  NearGroupList nearGroups;
  bursts::BurstGroupList bursts;
  std::optional<NearScanCounts> counts;
  std::optional<std::string> waiting;
  bool nearFailed = false, burstsFailed = false, countsFailed = false;

  std::optional<NearSet> chosenSet;
  int rowIndex = 0;
  int frameIndex = 0;
  bool showFocus = false;
  bool merging = false;
  std::map<std::string, std::string> keptPicks;
  std::map<std::string, std::set<std::string>> frameKeeps;
  SetAsideKeys setAside;
  std::set<std::string> tickFlips;

  // Worked out once: the group list while the lists and `setAside` stay the same, the shown list also
  // until invalidate(), due after a change of the chosen set made other than through the methods here.
  const std::vector<ListedGroup>& groupList() const;
  std::optional<NearSet> setShown() const;
  const std::vector<ListedGroup>& shownList() const;
  void invalidate() const { shown_.reset(); }
  std::optional<ListedGroup> focusedGroup() const;
  std::optional<ListedGroup> groupByKey(const std::string& key) const;

  std::string keptOf(const ListedGroup& group) const;
  std::set<std::string> keepSetOf(const ListedGroup& group) const;
  std::vector<std::string> goingOf(const ListedGroup& group) const;
  int64_t goingBytes(const ListedGroup& group) const;
  // What goes of a group in one walk over its files, with no list made: the files, their bytes and, of a
  // burst, the favourite or rated ones.
  struct Going {
    int64_t files = 0, bytes = 0, marked = 0;
  };
  Going goingSumsOf(const ListedGroup& group) const;
  // Going frames of a burst that are favourites or rated.
  int64_t markedGoing(const ListedGroup& group) const;
  bool isChecked(const ListedGroup& group) const;
  void setChecked(const ListedGroup& group, bool value);
  void setAllChecked(bool value);

  void pick(std::optional<NearSet> set);
  void setPick(const ListedGroup& group, const std::string& id);
  void stepPick(const ListedGroup& group, int delta);
  void cyclePick(const ListedGroup& group);
  // The refusal's text when the frame is the last one on Keep; none when the keep set changed.
  std::optional<std::string> toggleFrame(const ListedGroup& group, const std::string& id);

  std::vector<NearChip> chips() const;
  // The All view's intro: "3 groups, 4 to trash".
  std::string introText() const;
  std::string headerText() const;
  // "Untick all" when every shown group is ticked, else "Tick all".
  std::string tickAllLabel() const;
  bool allTicked() const;

  // Over the ticked groups of the shown list.
  struct BatchSums {
    int64_t total = 0, ticked = 0, going = 0, bytes = 0, marked = 0;
  };
  BatchSums batchSums() const;
  bool batchOfBursts() const;
  std::string batchBarText() const;
  std::string batchBarText(const BatchSums& sums) const;

  // The empty state's kind when the group list is empty: "error", "none" (nothing yet), "scanning", "done".
  std::string emptyKind() const;
  std::string emptyTitle() const;

  NearKeyResult onKey(const KeyPress& press, bool screenFocused);

 private:
  // The group list is kept while the lists it came from and `setAside` stay the same.
  // Held, not only pointed at: a list freed and another made at its address would pass for it.
  struct GroupsFrom {
    NearGroupList near;
    bursts::BurstGroupList bursts;
    uint64_t setAside = 0;
  };
  mutable GroupsFrom groupsFrom_;
  mutable std::optional<std::vector<ListedGroup>> groups_;
  mutable std::optional<std::vector<ListedGroup>> shown_;
};

}  // namespace ombrel::duplicates

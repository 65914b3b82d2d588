#pragma once

// The People screen's rules without a window: its lists, the fold of the unnamed people, the selection,
// the merge target, the dialog texts and which keys it takes.

#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/face_queries.h"
#include "features/people/index/people_index.h"

namespace ombrel::people {

struct PeopleLists {
  std::vector<const PersonEntry*> shown, named, unnamed;
  bool unnamedOpen = false;
  bool unnamedGridShown = false;
};
PeopleLists peopleLists(const PeopleIndex& index, bool hiddenView, std::optional<bool> unnamedPeopleOpen);

// Person keys in the order they were chosen.
class PeopleSelection {
 public:
  void toggle(const std::string& key);
  void clear() { keys_.clear(); }
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }
  bool contains(const std::string& key) const;
  // The keys the index still knows, in selection order.
  std::vector<const PersonEntry*> entries(const PeopleIndex& index) const;

 private:
  std::vector<std::string> keys_;
};

std::string selectionTitle(size_t count);  // "3 selected"
// "Nobody found" once a scan went through every file; "Nobody here yet" before.
std::string emptyPeopleTitle(const std::optional<sync::db::FaceScanCounts>& counts);

// The first of the index's people (hidden ones too) among the selected; none with fewer than 2 selected.
const PersonEntry* mergeTarget(const PeopleIndex& index, const std::vector<const PersonEntry*>& selected);
struct MergeTexts {
  std::string title;
  std::string text;
};
MergeTexts mergeTexts(const std::vector<const PersonEntry*>& entries, const PersonEntry& target);
std::string hidePeopleTitle(size_t count);  // "Hide 3 people?"

enum class PeopleKey { none, deselect, merge, hideOrShow };
struct KeyPress {
  int key = 0;  // Qt::Key
  bool control = false;
  bool alt = false;
  bool meta = false;
  bool inTextField = false;
};
PeopleKey peopleScreenKey(const KeyPress& press, bool selectionEmpty, bool hasIndex);

}  // namespace ombrel::people

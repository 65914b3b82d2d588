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

// The person screen's keys: F2 renames, M merges with someone, H hides or shows again, G manages faces.
enum class PersonKey { none, rename, merge, hideOrShow, faces };
PersonKey personScreenKey(const KeyPress& press);

// Whom a person can be merged into: the shown people of the index, in its order, without that person.
std::vector<const PersonEntry*> mergeIntoCandidates(const PeopleIndex& index, const std::string& key);
// Who goes into whom once a candidate was chosen: the chosen one is the target, unless only the shown
// person has a name.
struct PersonMerge {
  const PersonEntry* merged = nullptr;
  const PersonEntry* target = nullptr;
};
PersonMerge personMerge(const PersonEntry& shown, const PersonEntry& chosen);
// "Rename (F2)" for a named person, "Add a name (F2)" otherwise.
std::string personEditTooltip(const PersonEntry& entry);
// The faces screen above the person screen shown at `location`: under "/person" when the person was
// opened from outside the People branch.
std::string facesLocation(const std::string& location, const std::string& key);

}  // namespace ombrel::people

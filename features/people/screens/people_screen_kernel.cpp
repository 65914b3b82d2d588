/*
 * Decides what the People and person screens list, say and accept as keys, with plain functions
 * over a PeopleIndex and a list of chosen keys. The model calls peopleLists on a rebuild, resolves
 * its PeopleSelection through entries(), and passes the result to mergeTarget and then mergeTexts.
 * The PersonEntry pointers in the lists, the selection entries and the merge candidates point into
 * the index passed in, so they are good only while that index lives.
 */
#include "features/people/screens/people_screen_kernel.h"

#include <QUrl>
#include <Qt>
#include <algorithm>

#include "core/ui/count_format.h"

namespace ombrel::people {
namespace {

// An empty string counts as no name, so it is listed, titled and merged just like a missing one.
bool hasName(const PersonEntry& entry) {
  return entry.name && !entry.name->empty();
}

std::string shownName(const PersonEntry& entry) {
  return hasName(entry) ? *entry.name : "Unnamed person";
}

}  // namespace

PeopleLists peopleLists(const PeopleIndex& index, bool hiddenView, std::optional<bool> unnamedPeopleOpen) {
  PeopleLists lists;
  for (const auto& entry : index.people())
    if (entry.hidden == hiddenView) lists.shown.push_back(&entry);
  for (const auto* entry : lists.shown) {
    // The hidden view is not split: everyone in it goes to named, so the fold never appears there.
    if (hiddenView || hasName(*entry)) {
      lists.named.push_back(entry);
    } else {
      lists.unnamed.push_back(entry);
    }
  }
  // Without a stored choice the fold opens only when nobody is named: 0 named and 12 unnamed gives
  // open, 1 named and 12 unnamed gives closed.
  lists.unnamedOpen = unnamedPeopleOpen.value_or(lists.named.empty());
  lists.unnamedGridShown = !lists.shown.empty() && !lists.unnamed.empty() && lists.unnamedOpen;
  return lists;
}

void PeopleSelection::toggle(const std::string& key) {
  auto found = std::find(keys_.begin(), keys_.end(), key);
  if (found != keys_.end()) {
    keys_.erase(found);
  } else {
    // A key taken out and chosen again moves to the end of the order.
    keys_.push_back(key);
  }
}

bool PeopleSelection::contains(const std::string& key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

std::vector<const PersonEntry*> PeopleSelection::entries(const PeopleIndex& index) const {
  std::vector<const PersonEntry*> found;
  // Keys the index no longer knows are skipped, so the result can be shorter than size().
  for (const auto& key : keys_)
    if (const auto* entry = index.byKey(key)) found.push_back(entry);
  return found;
}

std::string selectionTitle(size_t count) {
  return std::to_string(count) + " selected";
}

std::string emptyPeopleTitle(const std::optional<sync::db::FaceScanCounts>& counts) {
  // A library with 0 files meets scanned >= total as well, hence the check for at least one.
  if (counts && counts->total >= 1 && counts->scanned >= counts->total) return "Nobody found";
  return "Nobody here yet";
}

const PersonEntry* mergeTarget(const PeopleIndex& index, const std::vector<const PersonEntry*>& selected) {
  if (selected.size() < 2) return nullptr;
  // The index is the outer loop so that its order picks the target, whichever person was chosen
  // first.
  for (const auto& entry : index.people())
    for (const auto* chosen : selected)
      if (chosen->key == entry.key) return &entry;
  return nullptr;
}

MergeTexts mergeTexts(const std::vector<const PersonEntry*>& entries, const PersonEntry& target) {
  std::vector<const PersonEntry*> others;
  size_t total = 0;
  for (const auto* entry : entries) {
    if (entry->key == target.key) continue;
    others.push_back(entry);
    // Only the people who move are counted: a target with 100 photos and others with 40 and 5
    // gives 45.
    total += entry->fileIds.size();
  }
  MergeTexts texts;
  if (!hasName(target)) {
    // The 1 is the target itself, which the loop above left out: 3 chosen groups leave 2 others
    // and the title says 3.
    texts.title = "Merge " + std::to_string(others.size() + 1) + " groups of faces?";
    texts.text =
        "They become one person on all your devices. Photos are not changed. A merge cannot be undone.";
    return texts;
  }
  std::string names;
  for (const auto* other : others)
    names += (names.empty() ? "" : ", ") + shownName(*other);
  texts.title = "Merge into " + *target.name + "?";
  texts.text = "The photos of " + names + " (" + formatCount(static_cast<int64_t>(total)) +
               " in all) then show under " + *target.name +
               " on all your devices. Photos are not changed. A merge cannot be undone.";
  return texts;
}

std::string hidePeopleTitle(size_t count) {
  return "Hide " + std::to_string(count) + " people?";
}

// With nothing selected no key is taken, Escape included, so the caller can leave the press to
// others. Shift is not part of KeyPress and does not block a key.
PeopleKey peopleScreenKey(const KeyPress& press, bool selectionEmpty, bool hasIndex) {
  if (press.inTextField || press.control || press.alt || press.meta || selectionEmpty || !hasIndex)
    return PeopleKey::none;
  switch (press.key) {
    case Qt::Key_Escape:
      return PeopleKey::deselect;
    case Qt::Key_M:
      return PeopleKey::merge;
    case Qt::Key_H:
      return PeopleKey::hideOrShow;
    default:
      return PeopleKey::none;
  }
}

PersonKey personScreenKey(const KeyPress& press) {
  if (press.inTextField || press.control || press.alt || press.meta) return PersonKey::none;
  switch (press.key) {
    case Qt::Key_F2:
      return PersonKey::rename;
    case Qt::Key_M:
      return PersonKey::merge;
    case Qt::Key_H:
      return PersonKey::hideOrShow;
    case Qt::Key_G:
      return PersonKey::faces;
    default:
      return PersonKey::none;
  }
}

std::vector<const PersonEntry*> mergeIntoCandidates(const PeopleIndex& index, const std::string& key) {
  std::vector<const PersonEntry*> candidates;
  for (const auto& entry : index.people())
    if (!entry.hidden && entry.key != key) candidates.push_back(&entry);
  return candidates;
}

PersonMerge personMerge(const PersonEntry& shown, const PersonEntry& chosen) {
  // The order is merged, then target. A named person shown with an unnamed one chosen is swapped,
  // so the name survives.
  if (hasName(shown) && !hasName(chosen)) return {&chosen, &shown};
  return {&shown, &chosen};
}

std::string personEditTooltip(const PersonEntry& entry) {
  return std::string(hasName(entry) ? "Rename" : "Add a name") + " (F2)";
}

std::string facesLocation(const std::string& location, const std::string& key) {
  const std::string base = location.starts_with("/person/") ? "/person" : "/people";
  // The key is percent-encoded to stay one path segment: "a/b" becomes "a%2Fb" and adds no extra
  // level.
  return base + "/" + QUrl::toPercentEncoding(QString::fromStdString(key)).toStdString() + "/faces";
}

}  // namespace ombrel::people

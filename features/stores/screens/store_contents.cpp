/*
 * Turns a store entry, the keeping rules and the move figures into the texts, rows and flags a
 * store's page shows. storeContentsView splits the ruled collections into those kept in this store
 * and, for a store of the library role, those kept only elsewhere, then gives both lists titles,
 * icons and size lines. storeMovingView does the like for files waiting to come, to leave or to be
 * cleared away. The functions keep no state and take the time as an argument, so the page model
 * can run them again after any change.
 */
#include "features/stores/screens/store_contents.h"

#include <QString>
#include <algorithm>
#include <map>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "features/stores/texts/store_texts.h"

namespace ombrel::stores {

namespace {

std::string iconOfPlaceable(const std::string& kind) {
  if (kind == "album") return "photo_album";
  if (kind == "source") return "folder";
  return "folder_copy";
}

std::string titleOfPlaceable(const Placeable& placeable) {
  if (placeable.path && !placeable.path->empty()) return *placeable.path + " / " + placeable.name;
  return placeable.name;
}

// Path comes before name, so collections of one folder stand together. One without a path gets a
// key such as " / trips", whose leading space sorts it ahead of "2023 / trips". Lower-casing goes
// through QString so that letters beyond ASCII are folded too.
std::string sortKeyOf(const Placeable& placeable) {
  return QString::fromStdString(placeable.path.value_or("") + " / " + placeable.name).toLower().toStdString();
}

void sortByPath(std::vector<const Placeable*>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Placeable* a, const Placeable* b) { return sortKeyOf(*a) < sortKeyOf(*b); });
}

// Every store the rule names, in list order, then those no longer listed.
std::string keptInText(const LibraryStores& stores, const StoreIds& rule) {
  std::vector<std::string> names;
  for (const auto& entry : stores.entries)
    if (rule.count(entry.id)) names.push_back(entry.name);
  // Each unlisted id adds the same placeholder, so a rule with two removed stores names it twice.
  for (const auto& id : rule)
    if (!stores.entryById(id)) names.push_back(kRemovedStoreName);
  return "Kept in " + joinNames(names);
}

std::string originalsCount(int64_t n) {
  return n == 1 ? "1 original" : formatCount(n) + " originals";
}

}  // namespace

std::string joinedMoveLines(const std::vector<std::string>& lines) {
  std::string out;
  // The separator depends on what is already in out, not on the position: {"a", "b"} gives "a", a
  // line break, "b", and no lines give an empty text.
  for (const auto& line : lines)
    out += (out.empty() ? "" : "\n") + line;
  return out;
}

std::string checkSectionText(const std::vector<std::string>& lines) {
  if (lines.empty()) return kNotCheckedYet;
  std::string out;
  for (const auto& line : lines)
    out += (out.empty() ? "" : " ") + line;
  return out;
}

std::string checkProgressLine(int64_t done, int64_t total) {
  // Without a total there is nothing to count against, so this avoids a line such as "0 of 0".
  if (total <= 0) return "Choosing what to read back";
  return "Reading back " + formatCount(done) + " of " + originalsCount(total);
}

std::string checkFooter() {
  return "Reads up to " + originalsCount(StoreCheckBudget::kFiles) + ", " +
         formatBytes(StoreCheckBudget::kTotalBytes) + " at most, and never deletes anything.";
}

std::string contentsSizeLine(const CollectionInStore* counts) {
  if (!counts) return "Empty";
  std::string line = counts->total.describe() + ", " + formatBytes(counts->total.bytes);
  // Bytes decide here, not file counts: a total of 500 with 500 here leaves 0 missing and reads as
  // all here. From 1 missing byte on, the lines below apply.
  if (counts->total.bytes - counts->here.bytes < 1) return line + ", all here";
  // Now the counts decide, so a single file that has arrived is enough for "here so far", whatever
  // its size.
  if (counts->here.photos + counts->here.videos + counts->here.files > 0)
    return line + ", " + formatBytes(counts->here.bytes) + " here so far";
  return line + ", on the way";
}

StoreContentsView storeContentsView(const StoreEntry& entry, const LibraryStores& stores,
                                    const StoreContentsInput& input) {
  // The map holds pointers into input.placeables, which stays alive and unchanged for the whole
  // call. With a duplicate id, emplace keeps the first.
  std::map<std::string, const Placeable*> placeables;
  for (const auto& placeable : input.placeables)
    placeables.emplace(placeable.id, &placeable);
  const auto usable = storePlanOf(stores).usable();
  const bool everything = entry.role == storage::StoreRole::library;
  std::vector<const Placeable*> here, elsewhere;
  for (const auto& [id, rule] : input.rules.collections) {
    auto found = placeables.find(id);
    // A rule whose collection is not among the placeables has no title to show and is passed over.
    if (found == placeables.end()) continue;
    const bool anyUsable = std::any_of(rule.begin(), rule.end(),
                                       [&](const std::string& store) { return usable.count(store) > 0; });
    // A rule that names no usable store puts its collection in neither list, so it does not count
    // as an exception to "Everything in the library" either.
    if (!anyUsable) continue;
    // Being named is not enough, this store must be usable too. With a rule for A and B where only
    // A is usable, the page of B lists the collection under elsewhere if B has the library role,
    // and not at all otherwise.
    if (rule.count(entry.id) && usable.count(entry.id))
      here.push_back(found->second);
    else if (everything)
      elsewhere.push_back(found->second);
  }
  sortByPath(here);
  sortByPath(elsewhere);

  StoreContentsView view;
  const int64_t handTotal = input.hand.photos + input.hand.videos + input.hand.files;
  view.nothingHere = !everything && here.empty() && handTotal == 0;
  if (everything) {
    view.everything = ContentsRow{"", "Everything in the library", "all_inclusive",
                                  elsewhere.empty() ? "Thumbnails, the history and every photo and file"
                                                    : "Except what is kept only in other stores:"};
    // The lookup with at() below cannot miss, since these ids were found by walking the same
    // rules.
    for (const auto* placeable : elsewhere)
      view.elsewhere.push_back({placeable->id, titleOfPlaceable(*placeable), iconOfPlaceable(placeable->kind),
                                keptInText(stores, input.rules.collections.at(placeable->id))});
  }
  for (const auto* placeable : here) {
    // No counts for a collection reach contentsSizeLine as null and read as "Empty"; the row
    // itself still shows, because the rule names this store.
    auto counts = input.collections.find(placeable->id);
    view.keptHere.push_back(
        {placeable->id, titleOfPlaceable(*placeable), iconOfPlaceable(placeable->kind),
         contentsSizeLine(counts == input.collections.end() ? nullptr : &counts->second)});
  }
  if (handTotal > 0)
    view.byHand = ContentsRow{"", "Kept here with Keep in", "touch_app",
                              input.hand.describe() + ", " + formatBytes(input.hand.bytes)};
  view.chooseButton = !everything && entry.open() && !entry.leaving;
  view.singlesHint = !everything && (!here.empty() || handTotal > 0);
  return view;
}

StoreMovingView storeMovingView(const StoreEntry& entry, const MoveOverview& overview, int64_t nowMs) {
  StoreMovingView view;
  auto incoming = overview.incoming.find(entry.id);
  auto outgoing = overview.outgoing.find(entry.id);
  auto leaving = overview.leaving.find(entry.id);
  // A store in none of the three maps returns the untouched view, with shown false, even while a
  // move between other stores is running.
  if (incoming == overview.incoming.end() && outgoing == overview.outgoing.end() &&
      leaving == overview.leaving.end())
    return view;
  view.shown = true;
  if (incoming != overview.incoming.end())
    view.lines.push_back({"To copy here: " + formatCount(incoming->second.files) + ", " +
                          formatBytes(incoming->second.bytes)});
  if (outgoing != overview.outgoing.end())
    view.lines.push_back(
        {"To leave: " + formatCount(outgoing->second.files) + ", once their copies elsewhere are checked"});
  if (leaving != overview.leaving.end()) {
    view.lines.push_back({restingLine(entry.name, leaving->second, nowMs)});
    view.lines.push_back({kRestingNote, true});
  }
  if (overview.running) {
    view.barShown = true;
    // Without a positive total the share stays unset, which also avoids dividing by zero. 30 of
    // 120 bytes gives 0.25, and the clamp holds the bar at full if more was done than planned.
    if (overview.progress && overview.progress->bytes > 0)
      view.share = std::clamp(
          static_cast<double>(overview.progress->doneBytes) / static_cast<double>(overview.progress->bytes),
          0.0, 1.0);
  }
  return view;
}

}  // namespace ombrel::stores

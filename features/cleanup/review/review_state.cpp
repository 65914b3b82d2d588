/*
 * Decides which originals the review offers, which of them are ticked and what the run and undo
 * texts say. ReviewState is plain data: shown narrows and sorts items, and selected keeps the
 * ticked part of that. The tick functions return a new manual map instead of changing the state,
 * so the caller has to store the result for it to take effect. The pair functions work on lists
 * passed in and need the full list to see both halves of a pair.
 */
#include "features/cleanup/review/review_state.h"

#include <algorithm>

#include "core/ui/size_format.h"

namespace ombrel::cleanup {

std::string_view reviewSortLabel(ReviewSort sort) {
  switch (sort) {
    case ReviewSort::folder:
      return "Folder";
    case ReviewSort::date:
      return "Newest first";
    case ReviewSort::size:
      return "Largest first";
    case ReviewSort::name:
      return "Name";
  }
  return "";
}

bool ReviewState::isTicked(const FreeItem& item) const {
  // An entry in manual wins both ways: a stored false unticks an item that the default would tick.
  // Removing the entry is what brings the default back.
  auto it = manual.find(item.path);
  if (it != manual.end()) return it->second;
  return !item.liveCopy && !item.deletedInLibrary;
}

// A path that starts with a slash is a real file path and shows its base name. Other items try the
// library name by file id, then the name by path, and end with the path itself, so a name is found
// even when both maps are empty.
std::string ReviewState::displayName(const FreeItem& item) const {
  if (!item.path.empty() && item.path.front() == '/') return baseNameOf(item.path);
  if (item.fileId)
    if (auto it = fileNames.find(*item.fileId); it != fileNames.end()) return it->second;
  if (auto it = names.find(item.path); it != names.end()) return it->second;
  return item.path;
}

bool ReviewState::hasFilter() const {
  return filter.find_first_not_of(" \t\r\n") != std::string::npos;
}

std::vector<FreeItem> ReviewState::shown(int64_t nowMs) const {
  std::optional<int64_t> cutOff;
  // The cast comes before the multiplication because 30 days are 2'592'000'000 ms, more than a
  // 32-bit int holds.
  if (olderThanDays) cutOff = nowMs - static_cast<int64_t>(*olderThanDays) * 86'400'000;
  std::string needle;
  if (hasFilter()) {
    auto begin = filter.find_first_not_of(" \t\r\n");
    auto end = filter.find_last_not_of(" \t\r\n");
    // hasFilter has made sure that both searches find a character. For a filter of two spaces,
    // heic and one space, begin is 2 and end is 5, which gives a length of 4.
    needle = lowerText(std::string_view(filter).substr(begin, end - begin + 1));
  }
  std::vector<FreeItem> out;
  std::vector<std::string> lowerNames;
  for (const auto& item : items) {
    // The limit is strict: an item taken exactly at the cut-off is left out, and so is one without
    // a capture time.
    if (cutOff && !(item.captureMs && *item.captureMs < *cutOff)) continue;
    std::string lower = lowerText(displayName(item));
    if (!needle.empty() && lower.find(needle) == std::string::npos) continue;
    out.push_back(item);
    lowerNames.push_back(std::move(lower));
  }
  // Positions are sorted instead of items, so that out and lowerNames keep matching indexes while
  // the comparators read them. The stable sort leaves equal items in their order from items.
  std::vector<size_t> order(out.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  switch (sort) {
    case ReviewSort::folder:
      // Folder order is the order items already has; nothing is sorted here.
      return out;
    case ReviewSort::date:
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // A missing capture time counts as 0 and so lands after every item with a positive one.
        return out[a].captureMs.value_or(0) > out[b].captureMs.value_or(0);
      });
      break;
    case ReviewSort::size:
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return out[a].size > out[b].size; });
      break;
    case ReviewSort::name:
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return lowerNames[a] < lowerNames[b]; });
      break;
  }
  std::vector<FreeItem> sorted;
  sorted.reserve(out.size());
  // Each position occurs once in order, so no item is read after it was moved out.
  for (size_t i : order)
    sorted.push_back(std::move(out[i]));
  return sorted;
}

std::vector<FreeItem> ReviewState::selected(int64_t nowMs) const {
  std::vector<FreeItem> out;
  for (auto& item : shown(nowMs))
    if (isTicked(item)) out.push_back(std::move(item));
  return out;
}

std::map<std::string, bool> toggled(const ReviewState& state, const FreeItem& item) {
  // The new value comes from the clicked item alone. Partners take that value even if their own
  // tick differed before, which brings a split pair back together.
  bool value = !state.isTicked(item);
  auto manual = state.manual;
  for (const auto& other : state.items)
    if (other.path == item.path || (item.pairId && other.pairId == item.pairId)) manual[other.path] = value;
  return manual;
}

// Writes the given paths and no others: unlike toggled, it does not follow pairId, so a partner
// missing from shown keeps its tick.
std::map<std::string, bool> tickedAll(const ReviewState& state, const std::vector<FreeItem>& shown,
                                      bool value) {
  auto manual = state.manual;
  for (const auto& item : shown)
    manual[item.path] = value;
  return manual;
}

std::vector<FreeItem> withPartnerStays(std::vector<FreeItem> items) {
  auto refused = partnerRefusals<FreeItem>(
      items, [](const FreeItem& i) { return i.path; }, [](const FreeItem& i) { return i.pairId; },
      [](const FreeItem& i) { return i.reason; });
  if (!refused.empty())
    for (auto& item : items)
      if (auto it = refused.find(item.path); it != refused.end()) item.reason = it->second;
  return items;
}

std::set<std::string> partialPairs(const std::vector<FreeItem>& chosen, const std::vector<FreeItem>& all) {
  std::map<std::string, int> inAll, inChosen;
  for (const auto& item : all)
    if (item.pairId) ++inAll[*item.pairId];
  for (const auto& item : chosen)
    if (item.pairId) ++inChosen[*item.pairId];
  std::set<std::string> partial;
  // With two items of pair p in all and one of them chosen, 1 < 2 marks the chosen path. Chosen
  // must be a part of all, otherwise the counts do not compare.
  for (const auto& item : chosen)
    if (item.pairId && inChosen[*item.pairId] < inAll[*item.pairId]) partial.insert(item.path);
  return partial;
}

int64_t lastCopiesCount(const std::vector<FreeItem>& items) {
  return std::count_if(items.begin(), items.end(), [](const FreeItem& i) { return i.deletedInLibrary; });
}

std::string lastCopiesSentence(int64_t n) {
  return countNoun(n, "photo") + " deleted from the library for good: " +
         (n == 1 ? "this is its last copy" : "these are the last copies") + ".";
}

std::string removalExplanation(ReviewKind kind, std::optional<RemovalMode> mode) {
  std::string first = kind == ReviewKind::removed ? "Each file is hashed now and held against its record. "
                                                  : "Each photo is read back from your bucket first. ";
  // Without a mode the text speaks of the Trash. With the mode unavailable just the first sentence
  // remains, since no way of removal can be promised.
  if (!mode) return first + "Then they go to the Trash, until you empty it.";
  switch (*mode) {
    case RemovalMode::systemTrash:
      return first + "Then Android asks you, and they go to its trash, where you can undo for about 30 days.";
    case RemovalMode::oneByOne:
      return first +
             "Android 10 has no trash: it asks about each file, and what you allow is gone from this phone "
             "for good.";
    case RemovalMode::unavailable:
      return first;
  }
  return first;
}

std::string sizeOfItems(const std::vector<FreeItem>& items) {
  int64_t sum = 0;
  for (const auto& item : items)
    sum += item.size;
  return formatBytes(sum);
}

namespace {
std::string reviewFileCount(int n) {
  return n == 1 ? "1 file" : std::to_string(n) + " files";
}
}  // namespace

std::string puttingBackNote(int n) {
  return "Putting " + reviewFileCount(n) + " back.";
}

std::string undoRefusalText(int back, int refused) {
  std::string text;
  // With nothing back the text starts at the refusal, so it never says that 0 came back.
  if (back >= 1) text = std::to_string(back) + " came back. ";
  return text + "The system did not let the app put back " + reviewFileCount(refused) +
         ". They are safe in the Trash: drag them out in the file manager.";
}

std::string putBackDoneNotice(int back) {
  return reviewFileCount(back) + " put back.";
}

}  // namespace ombrel::cleanup

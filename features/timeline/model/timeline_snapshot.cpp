/*
 * Turns a list of entries into an immutable snapshot of day sections and derives new snapshots
 * from old ones while sharing what hasn't changed. A refresh first tries to reuse the previous
 * days, and a null answer sends the caller to a full grouping. Stacked snapshots hold fewer cells
 * than files and reach the hidden files through their base and the cell starts. Id lookups are
 * filled on first use and may be shared between snapshots, so whoever shares one must keep the
 * same ids in the same order.
 */
#include "features/timeline/model/timeline_snapshot.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace ombrel {

namespace {

// Sorts positions instead of entries, so each record is copied once, into its final place. Times
// 2020, 2024, 2024, 2025 give the order 3, 1, 2, 0, with the two equal ones left as they came.
EntryList sortedNewestFirst(const std::vector<TimelineEntry>& entries) {
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return entries[a].captureMs > entries[b].captureMs; });
  auto sorted = std::make_shared<std::vector<TimelineEntry>>();
  sorted->reserve(entries.size());
  for (size_t i : order)
    sorted->push_back(entries[i]);
  return sorted;
}

}  // namespace

const TimelineSnapshot::Ptr& TimelineSnapshot::empty() {
  static const Ptr none = std::make_shared<const TimelineSnapshot>(
      std::make_shared<const std::vector<TimelineEntry>>(), std::make_shared<const std::vector<DaySection>>(),
      std::make_shared<Lookup>());
  return none;
}

TimelineSnapshot::Ptr TimelineSnapshot::fromEntries(EntryList entries, const DayTexts& texts) {
  if (!entries || entries->empty()) return empty();
  // Read before any sorting, because sorting replaces the list with a new one.
  const bool partial = isFirstPage(entries);

  auto sections = std::make_shared<std::vector<DaySection>>();
  int lastYear = 0;
  int lastMonth = 0;
  // Photos with their own zones can alternate between two days around midnight: their labels are made
  // once.
  std::array<std::pair<int64_t, std::string>, 4> recent{};
  size_t nextRecent = 0;
  // The four slots are reused in turn, so a fifth new day overwrites the first. The returned
  // reference holds until its slot is reused; the caller copies the text at once.
  auto labelOf = [&](int64_t key, const CivilDate& date) -> const std::string& {
    for (const auto& [known, label] : recent) {
      if (known == key) return label;
    }
    auto& slot = recent[nextRecent++ % recent.size()];
    slot = {key, texts.dayLabel(date)};
    return slot.second;
  };
  // Turns the cells from start up to, but not including, end into a section. Runs must be closed
  // in list order, since the month title depends on the section before.
  auto close = [&](int64_t key, int start, int end) {
    const CivilDate date = dateOfDayKey(key);
    DaySection section;
    section.dayKey = key;
    section.year = date.year;
    section.month = date.month;
    section.day = date.day;
    section.label = labelOf(key, date);
    // The year counts too: March 2024 followed by March 2023 needs a new title.
    if (sections->empty() || date.year != lastYear || date.month != lastMonth) {
      section.monthTitle = texts.monthTitle(date.year, date.month);
    }
    lastYear = date.year;
    lastMonth = date.month;
    section.start = start;
    section.count = end - start;
    sections->push_back(std::move(section));
  };

  // One pass that groups and checks the order together; a list out of order is sorted and walked again.
  auto group = [&](const std::vector<TimelineEntry>& list) {
    const int n = static_cast<int>(list.size());
    int runStart = 0;
    // Reading the first entry relies on the early return for empty lists above.
    int64_t runKey = captureDayKey(list[0].captureMs, list[0].tzOffsetMin);
    for (int i = 1; i < n; ++i) {
      // Equal times pass. Sections closed before this point stay behind, and the caller has to
      // clear them.
      if (list[static_cast<size_t>(i)].captureMs > list[static_cast<size_t>(i) - 1].captureMs) return false;
      const int64_t key =
          captureDayKey(list[static_cast<size_t>(i)].captureMs, list[static_cast<size_t>(i)].tzOffsetMin);
      if (key == runKey) continue;
      // With day keys 6, 6, 5 the change at index 2 closes cells 0 to 1; the last run has no
      // change after it and is closed after the loop.
      close(runKey, runStart, i);
      runStart = i;
      runKey = key;
    }
    close(runKey, runStart, n);
    return true;
  };
  if (!group(*entries)) {
    // Without this the days found before the break in order would appear twice. The label cache
    // may stay, as a day's text doesn't depend on the order.
    sections->clear();
    lastYear = 0;
    lastMonth = 0;
    entries = sortedNewestFirst(*entries);
    group(*entries);
  }
  auto snapshot =
      std::make_shared<TimelineSnapshot>(std::move(entries), std::move(sections), std::make_shared<Lookup>());
  // The constructor asks the list it receives, which may be the sorted copy, so the answer taken
  // from the original list is put back.
  snapshot->partial_ = partial;
  return snapshot;
}

TimelineSnapshot::Ptr TimelineSnapshot::updatedWith(const Ptr& previous, const EntryList& entries) {
  if (!previous || !entries || entries->size() != previous->entries_.size()) return nullptr;
  const auto& before = previous->entries_;
  const auto& after = *entries;
  // The whole list after a first page as long as it is still tells the grid that it holds every row.
  bool changed = previous->partial_ != isFirstPage(entries);
  for (size_t i = 0; i < after.size(); ++i) {
    const TimelineEntry& old = before[i];
    const TimelineEntry& now = after[i];
    // The same object on both sides can't have changed, which skips the field comparisons.
    if (&old == &now) continue;
    if (old.id != now.id) return nullptr;
    if (old.captureMs == now.captureMs && old.tzOffsetMin == now.tzOffsetMin) {
      // Once a change is known the full comparison is skipped, but the loop goes on: a later entry
      // may still call for a regrouping.
      if (!changed && !(old == now)) changed = true;
      continue;
    }
    if (captureDayKey(old.captureMs, old.tzOffsetMin) != captureDayKey(now.captureMs, now.tzOffsetMin)) {
      return nullptr;
    }
    // A new time must keep the list newest first on both sides, or the cells would be out of order.
    if (i > 0 && after[i - 1].captureMs < now.captureMs) return nullptr;
    // Neighbours are read from the new list, since they may have moved as well. Equal times are
    // allowed.
    if (i + 1 < after.size() && after[i + 1].captureMs > now.captureMs) return nullptr;
    changed = true;
  }
  if (!changed) return previous;
  // Ids and order were found equal, so the lookup can be shared, filled or not.
  auto next = std::make_shared<TimelineSnapshot>(entries, previous->sections_, previous->lookup_);
  next->base_ = previous->base_;
  next->cellStarts_ = previous->cellStarts_;
  next->openRanges_ = previous->openRanges_;
  return next;
}

TimelineSnapshot::Ptr TimelineSnapshot::stacked(EntryRows cells, Sections sections, Ptr base,
                                                std::vector<int> cellStarts,
                                                std::vector<OpenRange> openRanges) {
  auto snapshot =
      std::make_shared<TimelineSnapshot>(std::move(cells), std::move(sections), std::make_shared<Lookup>());
  snapshot->base_ = std::move(base);
  snapshot->cellStarts_ = std::make_shared<const std::vector<int>>(std::move(cellStarts));
  snapshot->openRanges_ = std::move(openRanges);
  // The cells are a list of their own, so whether more rows will follow is known from the base.
  snapshot->partial_ = snapshot->base_ && snapshot->base_->partial_;
  return snapshot;
}

// Cell starts are positions in the base, so the new base must keep the files of each cell at the
// same positions. Without a base the old partial mark stays.
TimelineSnapshot::Ptr TimelineSnapshot::withBase(const Ptr& stacked, Ptr base) {
  auto snapshot = std::make_shared<TimelineSnapshot>(stacked->entries_, stacked->sections_, stacked->lookup_);
  snapshot->base_ = std::move(base);
  snapshot->cellStarts_ = stacked->cellStarts_;
  snapshot->openRanges_ = stacked->openRanges_;
  snapshot->partial_ = snapshot->base_ ? snapshot->base_->partial_ : stacked->partial_;
  return snapshot;
}

TimelineSnapshot::Ptr TimelineSnapshot::withCells(const Ptr& stacked, Ptr base,
                                                  const std::map<size_t, TimelineEntry>& cells) {
  if (cells.empty()) return withBase(stacked, std::move(base));
  const Lookup& before = *stacked->lookup_;
  auto lookup = std::make_shared<Lookup>();
  // Changes pile up swap after swap; past a sixteenth of the cells a new index is cheaper to ask.
  if (before.added.size() + before.removed.size() < stacked->entries_.size() / 16 + 16) {
    // A lookup that already leans on another passes on that origin and a copy of its changes, so
    // the chain stays one step deep, which is as far as the search by id follows it. With 1600
    // cells this goes on below 116 recorded changes; from there the new lookup starts blank and
    // indexes its own rows when asked.
    if (before.from) {
      lookup->from = before.from;
      lookup->fromRows = before.fromRows;
      lookup->added = before.added;
      lookup->removed = before.removed;
    } else {
      lookup->from = stacked->lookup_;
      lookup->fromRows = stacked->entries_;
    }
    for (const auto& [cell, entry] : cells) {
      if (cell >= stacked->entries_.size()) continue;
      const std::string old = stacked->entries_[cell].id;
      // If cell 1 goes from c to d and back to c, c ends up among both the removed and the added
      // ids. That works because the search asks the added ones first.
      lookup->added.erase(old);
      lookup->removed.insert(old);
      lookup->added[std::string(entry.id)] = static_cast<int>(cell);
    }
  }
  auto snapshot = std::make_shared<TimelineSnapshot>(stacked->entries_.replaced(cells), stacked->sections_,
                                                     std::move(lookup));
  snapshot->base_ = std::move(base);
  snapshot->cellStarts_ = stacked->cellStarts_;
  snapshot->openRanges_ = stacked->openRanges_;
  snapshot->partial_ = snapshot->base_ ? snapshot->base_->partial_ : stacked->partial_;
  return snapshot;
}

// Gives plain snapshots an empty list instead of a null pointer, so the size checks on cell starts
// need no null test.
const std::shared_ptr<const std::vector<int>>& TimelineSnapshot::noCellStarts() {
  static const auto none = std::make_shared<const std::vector<int>>();
  return none;
}

std::optional<TimelineSnapshot::OpenPlace> TimelineSnapshot::openRunAt(int cell) const {
  if (openRanges_.empty() || cellStarts_->size() < 2 || cell < 0 || cell >= size()) return std::nullopt;
  const int a = (*cellStarts_)[static_cast<size_t>(cell)];
  // Finds the last run that starts at or before the cell's base position, which needs the runs
  // sorted by start. For a run from 4 to 7, a cell starting at 5 gets 3 frames and is not the
  // first; one starting at 7 lies outside.
  auto it = std::upper_bound(openRanges_.begin(), openRanges_.end(), a,
                             [](int value, const OpenRange& range) { return value < range.start; });
  if (it == openRanges_.begin()) return std::nullopt;
  --it;
  if (a >= it->end) return std::nullopt;
  return OpenPlace{it->end - it->start, a == it->start};
}

const TimelineSnapshot::Lookup& TimelineSnapshot::filled(Lookup& lookup, const EntryRows& rows) {
  // Snapshots that share a lookup have the same ids in the same order: any of them may fill it.
  std::call_once(lookup.once, [&] {
    lookup.ids.reserve(rows.size());
    for (const auto& entry : rows)
      lookup.ids.push_back(entry.id);
    // A lookup that leans on another needs its own ids, but its positions come from the origin and
    // the recorded changes.
    if (lookup.from) return;
    lookup.index.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
      lookup.index[lookup.ids[i]] = static_cast<int>(i);
  });
  return lookup;
}

const std::vector<std::string>& TimelineSnapshot::ids() const {
  return filled(*lookup_, entries_).ids;
}

// Added ids win over removed ones, and what neither knows has kept its position in the origin. The
// origin may not be filled yet, so it is filled from the rows it was made for, not from this
// snapshot's.
int TimelineSnapshot::indexOf(const std::string& id) const {
  Lookup* lookup = lookup_.get();
  const EntryRows* rows = &entries_;
  if (lookup->from) {
    if (auto found = lookup->added.find(id); found != lookup->added.end()) return found->second;
    if (lookup->removed.count(id)) return -1;
    rows = &lookup->fromRows;
    lookup = lookup->from.get();
  }
  const auto& index = filled(*lookup, *rows).index;
  auto found = index.find(id);
  return found == index.end() ? -1 : found->second;
}

// The pointer leads into this snapshot's rows, so the caller must keep the snapshot alive while
// using it.
const TimelineEntry* TimelineSnapshot::entryOf(const std::string& id) const {
  int at = indexOf(id);
  return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)];
}

int TimelineSnapshot::cellIndexOf(const std::string& id) const {
  int own = indexOf(id);
  if (own >= 0 || !base_ || cellStarts_->size() < 2) return own;
  int at = base_->indexOf(id);
  if (at < 0) return -1;
  // The last cell whose start is at or before the file's base position.
  auto cellsEnd = cellStarts_->end() - 1;
  // The closing entry is left out of the search. With starts 0, 1, 4, 5 and base position 3, the
  // first larger start is 4 at index 2, so the file belongs to cell 1.
  auto after = std::upper_bound(cellStarts_->begin(), cellsEnd, at);
  if (after == cellStarts_->begin()) return -1;
  int cell = static_cast<int>(after - cellStarts_->begin()) - 1;
  return cell < size() ? cell : -1;
}

std::optional<std::string> TimelineSnapshot::cellIdOf(const std::string& id) const {
  int cell = cellIndexOf(id);
  if (cell < 0) return std::nullopt;
  return entries_[static_cast<size_t>(cell)].id;
}

std::vector<std::string> TimelineSnapshot::cellFrames(int index) const {
  if (index < 0 || index >= size()) return {};
  if (base_ && static_cast<size_t>(index) + 1 < cellStarts_->size()) {
    const auto& baseEntries = base_->entries();
    // Both ends are clamped to the base, and the end also to the start, so cell starts that don't
    // fit the base give fewer frames instead of a negative count or a read out of range.
    const int from = std::clamp((*cellStarts_)[static_cast<size_t>(index)], 0, base_->size());
    const int to = std::clamp((*cellStarts_)[static_cast<size_t>(index) + 1], from, base_->size());
    std::vector<std::string> frames;
    frames.reserve(static_cast<size_t>(to - from));
    for (int i = from; i < to; ++i)
      frames.push_back(baseEntries[static_cast<size_t>(i)].id);
    return frames;
  }
  return {entries_[static_cast<size_t>(index)].id};
}

}  // namespace ombrel

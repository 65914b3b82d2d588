/*
 * Turns burst runs into the cells of the stacked timeline and answers what a toggle or merge on
 * them means. Runs travel as a flat array of triples: start, exclusive end and cover, all of them
 * rows of the snapshot. StackedTimeline::compute first lets foldOpenRuns take the unfolded runs
 * out, then either builds new cells through stackRows or reuses the last ones through coverChanges
 * and swapCovers. Cells and rows are two separate numberings, joined by the cell starts.
 */
#include "features/timeline/bursts/burst_stacks.h"

#include <algorithm>
#include <unordered_set>

namespace ombrel::bursts {

OpenBursts OpenBursts::unfolded(const std::vector<std::string>& ids, const std::string& key) const {
  if (ids.size() < 2) return *this;
  OpenBursts next = *this;
  for (const auto& id : ids)
    next.keys_[id] = key;
  return next;
}

OpenBursts OpenBursts::folded(const std::vector<std::string>& ids) const {
  // Two passes: first the keys of the runs the ids belong to, then everything without such a key
  // is kept. With a and b under key k and c under m, folding a leaves only c.
  std::unordered_set<std::string> runKeys;
  for (const auto& id : ids)
    if (auto found = keys_.find(id); found != keys_.end()) runKeys.insert(found->second);
  if (runKeys.empty()) return *this;
  OpenBursts next;
  for (const auto& [id, key] : keys_)
    if (!runKeys.count(key)) next.keys_.emplace(id, key);
  return next;
}

TimelineSnapshot::Ptr keyFramesFirst(const TimelineSnapshot& snapshot,
                                     const std::vector<UnfoldedRun>& unfolded) {
  const auto& rows = snapshot.entries();
  auto entries = std::make_shared<std::vector<TimelineEntry>>(rows.begin(), rows.end());
  // The rotation puts the key frame at the run's start and moves the frames before it down by one:
  // start 10 and key 12 turn rows 10, 11, 12 into 12, 10, 11. Nothing leaves its run, so sections
  // and the other runs' rows still hold. The lookup must be new because positions changed.
  for (const UnfoldedRun& run : unfolded)
    if (run.start < run.key && run.key < run.end)
      std::rotate(entries->begin() + run.start, entries->begin() + run.key, entries->begin() + run.key + 1);
  return std::make_shared<TimelineSnapshot>(std::move(entries), snapshot.sharedSections(),
                                            std::make_shared<TimelineSnapshot::Lookup>());
}

std::pair<BurstRuns, std::optional<std::vector<OpenRange>>> foldOpenRuns(const BurstRuns& runs,
                                                                         const OpenBursts& state) {
  if (state.empty() || !runs.runs) return {runs, std::nullopt};
  const auto& triples = *runs.runs;
  const auto& ids = runs.snapshot->ids();
  std::vector<int32_t> folded;
  std::vector<UnfoldedRun> unfolded;
  for (size_t t = 0; t + 2 < triples.size(); t += 3) {
    const int start = triples[t], end = triples[t + 1], cover = triples[t + 2];
    const std::string* key = nullptr;
    // One frame with a key opens the whole run, so a frame that joined the run after it was
    // unfolded shows as well.
    for (int i = start; i < end && !key; ++i)
      if (auto found = state.keys().find(ids[size_t(i)]); found != state.keys().end()) key = &found->second;
    if (!key) {
      folded.insert(folded.end(), {start, end, cover});
      continue;
    }
    int k = runs.snapshot->indexOf(*key);
    // The key frame may have left the run since; the cover then leads.
    if (k < start || k >= end) k = cover;
    unfolded.push_back({start, end, k});
  }
  if (unfolded.empty()) return {runs, std::nullopt};
  std::vector<OpenRange> ranges;
  for (const auto& run : unfolded)
    ranges.push_back({run.start, run.end});
  // The folded triples need no adjustment for the reordered snapshot, as only rows inside unfolded
  // runs moved.
  BurstRuns out = BurstRuns::none(keyFramesFirst(*runs.snapshot, unfolded));
  out.runs = std::make_shared<const std::vector<int32_t>>(std::move(folded));
  return {out, std::move(ranges)};
}

namespace {

template <class Rows>
TimelineSnapshot::Ptr stackRows(const Rows& entries, const std::vector<OpenRange>& ranges,
                                const std::vector<int32_t>& triples, const std::vector<DaySection>& sections,
                                TimelineSnapshot::Ptr base) {
  EntryRows::Builder cells(entries.size());
  auto stackedSections = std::make_shared<std::vector<DaySection>>();
  std::vector<int> cellStarts;
  cellStarts.reserve(entries.size() + 1);
  // Shared by all sections: both the triples and the sections are walked forward once, so they
  // must be in ascending order.
  size_t t = 0;
  const int n = int(entries.size());
  for (const DaySection& section : sections) {
    const int firstCell = int(cells.size());
    const int end = std::min(section.start + section.count, n);
    int k = section.start;
    // Runs of earlier sections that were never reached (none in sound input) are passed.
    while (t + 2 < triples.size() && triples[t] < k)
      t += 3;
    while (k < end) {
      cellStarts.push_back(k);
      if (t + 2 < triples.size() && k == triples[t]) {
        cells.push_back(entries[size_t(triples[t + 2])]);
        // Goes past the run's end, but by at least one row, so that a triple whose end is not
        // after its start cannot stall the loop.
        k = std::max(triples[t + 1], k + 1);
        t += 3;
      } else {
        cells.push_back(entries[size_t(k)]);
        ++k;
      }
    }
    DaySection out = section;
    // Start and count now number cells, while photoCount keeps the number of photos behind them.
    out.start = firstCell;
    out.count = int(cells.size()) - firstCell;
    out.photoCount = section.count;
    stackedSections->push_back(std::move(out));
  }
  // Closes the last cell, so cell i spans from its start to the next one. Twenty rows with one run
  // from 10 to 15 give 16 cells and 17 starts; cell 10 starts at 10 and cell 11 at 15.
  cellStarts.push_back(n);
  return TimelineSnapshot::stacked(std::move(cells).finish(), std::move(stackedSections), std::move(base),
                                   std::move(cellStarts), ranges);
}

}  // namespace

TimelineSnapshot::Ptr stackSnapshot(const std::vector<TimelineEntry>& entries,
                                    const std::vector<OpenRange>& ranges, const std::vector<int32_t>& triples,
                                    const std::vector<DaySection>& sections, TimelineSnapshot::Ptr base) {
  return stackRows(entries, ranges, triples, sections, std::move(base));
}

TimelineSnapshot::Ptr stackSnapshot(const EntryRows& entries, const std::vector<OpenRange>& ranges,
                                    const std::vector<int32_t>& triples,
                                    const std::vector<DaySection>& sections, TimelineSnapshot::Ptr base) {
  return stackRows(entries, ranges, triples, sections, std::move(base));
}

// Needs runs to be set, possibly to an empty array. Entries, ranges and triples are copied into
// the job; the sections are shared.
StackJob packStackJob(const BurstRuns& folded, const std::vector<OpenRange>& ranges) {
  const auto& entries = folded.snapshot->entries();
  EntryPacker packer(entries.size());
  for (const auto& entry : entries)
    packer.add(entry);
  return StackJob{packer.finish(), ranges, *folded.runs, folded.snapshot->sharedSections()};
}

TimelineSnapshot::Ptr runStackJob(const StackJob& job, TimelineSnapshot::Ptr base) {
  return stackSnapshot(unpackEntries(job.entries), job.ranges, job.triples, *job.sections, std::move(base));
}

std::optional<std::map<int, int>> coverChanges(const RunTriples& previous, const RunTriples& current) {
  // Compares the pointers, so the same array is settled without reading it. Another array with
  // equal numbers passes through the loop and gives an empty map as well.
  if (previous == current) return std::map<int, int>{};
  if (!previous || !current || previous->size() != current->size()) return std::nullopt;
  std::map<int, int> changes;
  for (size_t t = 0; t + 2 < current->size(); t += 3) {
    if ((*previous)[t] != (*current)[t] || (*previous)[t + 1] != (*current)[t + 1]) return std::nullopt;
    // Keyed by the run's start: 10, 15, 12 turning into 10, 15, 14 records 10 -> 14.
    if ((*previous)[t + 2] != (*current)[t + 2]) changes[(*current)[t]] = (*current)[t + 2];
  }
  return changes;
}

TimelineSnapshot::Ptr swapCovers(const TimelineSnapshot::Ptr& previous, TimelineSnapshot::Ptr base,
                                 const std::map<int, int>& changes) {
  const auto& starts = previous->cellStarts();
  // The last start is the end marker and not a cell, so the search stops before it.
  const auto startsEnd = starts.empty() ? starts.end() : starts.end() - 1;
  std::map<size_t, TimelineEntry> cells;
  for (const auto& [start, cover] : changes) {
    // Finds the cell that begins at the run's first row. If a run from 0 to 5 lies folded above,
    // row 10 is cell 6. The cover, in contrast, is a row of the base.
    auto at = std::lower_bound(starts.begin(), startsEnd, start);
    if (at == startsEnd || *at != start || cover < 0 || cover >= base->size()) continue;
    cells.emplace(size_t(at - starts.begin()), base->entries()[size_t(cover)]);
  }
  return TimelineSnapshot::withCells(previous, std::move(base), cells);
}

TimelineSnapshot::Ptr StackedTimeline::compute(const BurstRuns& runs, const OpenBursts& state) {
  auto [folded, ranges] = foldOpenRuns(runs, state);
  std::optional<std::map<int, int>> changes;
  // The last cells can be reused only over the same ids; otherwise the row numbers in the two
  // arrays would mean different photos.
  if (result_ && result_->isStacked() && folded_ && folded_->snapshot->sharesIdsWith(*folded.snapshot))
    changes = coverChanges(folded_->runs, folded.runs);
  TimelineSnapshot::Ptr result;
  // Nothing is folded or open, so the plain snapshot itself is the result.
  if (folded.runs->empty() && !ranges) {
    result = folded.snapshot;
  } else if (!changes) {
    const auto& openRanges = ranges ? *ranges : std::vector<OpenRange>{};
    TimelineSnapshot::Ptr built;
    if (folded.snapshot->size() >= kStackInWorkerFrom && build_)
      built = build_(folded, openRanges);
    else
      built = stackSnapshot(folded.snapshot->entries(), openRanges, *folded.runs, folded.snapshot->sections(),
                            folded.snapshot);
    result = TimelineSnapshot::withBase(built, folded.snapshot);
  } else if (changes->empty()) {
    result = TimelineSnapshot::withBase(result_, folded.snapshot);
  } else {
    result = swapCovers(result_, folded.snapshot, *changes);
  }
  // Both are stored together, as the next call compares its runs with folded_ and patches the
  // cells of result_.
  folded_ = std::move(folded);
  result_ = result;
  return result;
}

std::optional<BurstToggle> toggleBurstAt(const TimelineSnapshot& stacked, int cell, const std::string& key) {
  if (cell < 0 || cell >= stacked.size()) return std::nullopt;
  auto place = stacked.openRunAt(cell);
  if (!place) {
    if (stacked.cellStarts().empty()) return std::nullopt;
    // In a stacked snapshot outside open runs, a cell with one frame has nothing to unfold.
    auto frames = stacked.cellFrames(cell);
    if (frames.size() < 2) return std::nullopt;
    return BurstToggle{std::move(frames), key, {}};
  }
  int first = cell;
  // Walks back to the run's first cell, so a toggle on any frame folds the whole run. With four
  // open frames at cells 2 to 5, cell 4 leads back to 2 and the ids of 2 to 5 are collected.
  while (first > 0) {
    auto here = stacked.openRunAt(first);
    if (!here || here->first) break;
    --first;
  }
  BurstToggle toggle;
  for (int c = first; c < std::min(first + place->frames, stacked.size()); ++c)
    toggle.fold.push_back(stacked.entries()[size_t(c)].id);
  return toggle;
}

bool canMergeRun(const std::optional<BurstRuns>& runs, const std::string& id) {
  if (!runs) return false;
  auto frames = runs->framesOf(id);
  if (!frames || frames->size() < 2) return false;
  return std::none_of(frames->begin(), frames->end(),
                      [&](const std::string& f) { return runs->isMerged(f); });
}

std::optional<MergeRequest> mergeRequestOf(const std::optional<BurstRuns>& runs, const std::string& id) {
  if (!runs) return std::nullopt;
  auto frames = runs->framesOf(id);
  auto pick = runs->pickOf(id);
  if (!frames || !pick) return std::nullopt;
  // The timeline runs newest first, the merge wants the opposite order.
  std::reverse(frames->begin(), frames->end());
  return MergeRequest{std::move(*frames), std::move(*pick)};
}

}  // namespace ombrel::bursts

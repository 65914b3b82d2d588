#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "features/calendar/days/capture_day.h"
#include "features/timeline/model/entry_rows.h"
#include "features/timeline/model/first_page.h"
#include "features/timeline/model/timeline_entry.h"

namespace ombrel {

// The date texts of day sections, in the locale the grid shows.
class DayTexts {
 public:
  virtual ~DayTexts() = default;
  // "EEE, d MMM yyyy".
  virtual std::string dayLabel(const CivilDate& date) const = 0;
  // "MMMM yyyy".
  virtual std::string monthTitle(int year, int month) const = 0;
};

// One day of a grid: the cells start .. start + count - 1.
struct DaySection {
  int64_t dayKey = 0;
  int year = 0;
  int month = 0;
  int day = 0;
  std::string label;
  std::optional<std::string> monthTitle;
  int start = 0;
  int count = 0;
  std::optional<int> photoCount;  // files before burst stacking
  bool operator==(const DaySection&) const = default;
};

// An unfolded burst run of a stacked snapshot: base indexes start .. end - 1.
struct OpenRange {
  int start = 0;
  int end = 0;
  bool operator==(const OpenRange&) const = default;
};

// One load of a scope: the entries newest first, grouped into day sections, with a lookup by id. Stacked
// snapshots (burst stacks) also carry the plain snapshot their cells stand for.
class TimelineSnapshot {
 public:
  using Ptr = std::shared_ptr<const TimelineSnapshot>;
  using Sections = std::shared_ptr<const std::vector<DaySection>>;

  static const Ptr& empty();
  // Sorts only when the list is not newest first already (ties keep their order).
  static Ptr fromEntries(EntryList entries, const DayTexts& texts);
  // The previous snapshot itself when nothing changed; a snapshot with the new entries and the previous
  // sections when only fields that leave the days alone changed; none when the list must be grouped anew.
  static Ptr updatedWith(const Ptr& previous, const EntryList& entries);
  // The cells of a burst-stacked grid: cellStarts holds the first base index of every cell and, last, the
  // base's entry count.
  static Ptr stacked(EntryRows cells, Sections sections, Ptr base, std::vector<int> cellStarts,
                     std::vector<OpenRange> openRanges);
  // The same cells (and ids) over another base.
  static Ptr withBase(const Ptr& stacked, Ptr base);
  // A stacked snapshot's cells with some replaced (cell -> entry), over another base; sections, cell starts
  // and open runs shared. Only the pieces of the rows that hold a replaced cell are copied.
  static Ptr withCells(const Ptr& stacked, Ptr base, const std::map<size_t, TimelineEntry>& cells);

  const EntryRows& entries() const { return entries_; }
  int size() const { return static_cast<int>(entries_.size()); }
  bool isEmpty() const { return entries_.empty(); }
  // Only the newest rows of the scope (a stream's first page): the whole list follows.
  bool partial() const { return partial_; }
  const std::vector<DaySection>& sections() const { return *sections_; }
  const Sections& sharedSections() const { return sections_; }
  const std::vector<std::string>& ids() const;

  // Position of the id, -1 when absent (the last of repeated ids).
  int indexOf(const std::string& id) const;
  const TimelineEntry* entryOf(const std::string& id) const;
  // The cell that shows the file: its own, else on a stacked snapshot the stack that holds it; -1 for none.
  int cellIndexOf(const std::string& id) const;
  std::optional<std::string> cellIdOf(const std::string& id) const;
  // The file ids a cell stands for: the frames of a stack, else the cell's own id.
  std::vector<std::string> cellFrames(int index) const;

  bool isStacked() const { return base_ != nullptr; }
  const Ptr& base() const { return base_; }
  const std::vector<int>& cellStarts() const { return *cellStarts_; }
  const std::vector<OpenRange>& openRanges() const { return openRanges_; }
  // Where a cell lies in an unfolded run: the run's frame count and whether the cell is its first; none
  // outside unfolded runs.
  struct OpenPlace {
    int frames = 0;
    bool first = false;
    bool operator==(const OpenPlace&) const = default;
  };
  std::optional<OpenPlace> openRunAt(int cell) const;
  // Both hold the same ids in the same order, known without comparing them.
  bool sharesIdsWith(const TimelineSnapshot& other) const { return lookup_ == other.lookup_; }

  // Built once, on first use, and shared by the snapshots that keep the same ids.
  struct Lookup {
    std::once_flag once;
    std::vector<std::string> ids;
    std::unordered_map<std::string, int> index;
    // Cells with a few replaced answer from the lookup of the cells they came from (filled from those
    // rows when first asked) and the ids that came and went, instead of indexing every cell anew.
    std::shared_ptr<Lookup> from;
    EntryRows fromRows;
    std::unordered_map<std::string, int> added;
    std::unordered_set<std::string> removed;
  };

  TimelineSnapshot(EntryList entries, Sections sections, std::shared_ptr<Lookup> lookup)
      : TimelineSnapshot(EntryRows(std::move(entries)), std::move(sections), std::move(lookup)) {}
  TimelineSnapshot(EntryRows entries, Sections sections, std::shared_ptr<Lookup> lookup)
      : entries_(std::move(entries)), sections_(std::move(sections)), lookup_(std::move(lookup)) {
    partial_ = isFirstPage(entries_.whole());
  }

 private:
  // Fills the lookup from the rows once: the ids, and the index unless it answers from another lookup.
  static const Lookup& filled(Lookup& lookup, const EntryRows& rows);
  static const std::shared_ptr<const std::vector<int>>& noCellStarts();

  EntryRows entries_;
  Sections sections_;
  std::shared_ptr<Lookup> lookup_;
  Ptr base_;
  // Shared by the snapshots that keep the layout (another base, swapped covers).
  std::shared_ptr<const std::vector<int>> cellStarts_ = noCellStarts();
  std::vector<OpenRange> openRanges_;
  bool partial_ = false;
};

}  // namespace ombrel

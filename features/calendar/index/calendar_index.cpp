/*
 * Builds the calendar from a list of capture stamps and answers lookups on it. Building first
 * gives each stamp a day, then sorts the days, groups the stamp positions by day, and finally
 * nests the days in months and years with their sums. A day holds only a range in the shared
 * position list, so its ids are found through the index that made it, which keeps the stamp list
 * alive for that.
 */
#include "features/calendar/index/calendar_index.h"

#include <algorithm>
#include <unordered_map>

#include "features/calendar/days/capture_day.h"

namespace ombrel {

namespace {

// Running totals of one day: cover is the position of its first stamp in the list, slot where its
// range begins in the position list.
struct DayAcc {
  int32_t cover = 0;
  int count = 0;
  int32_t slot = 0;
};

}  // namespace

const CalendarDay* CalendarMonth::day(int dayOfMonth) const {
  for (const auto& [d, info] : days) {
    if (d == dayOfMonth) return &info;
  }
  return nullptr;
}

const CalendarIndex& CalendarIndex::empty() {
  static const CalendarIndex index;
  return index;
}

CalendarIndex CalendarIndex::fromStamps(const CaptureStamps& stamps) {
  CalendarIndex index;
  // A null list and an empty one both give an index equal to empty().
  if (!stamps || stamps->empty()) return index;
  const auto& list = *stamps;
  index.stamps_ = stamps;
  index.total_ = static_cast<int>(list.size());

  // One key per stamp, kept for the second pass that groups positions by day.
  std::vector<int32_t> dayOf(list.size());
  std::unordered_map<int64_t, int32_t> slots;
  std::vector<std::pair<int64_t, DayAcc>> accs;
  for (size_t i = 0; i < list.size(); ++i) {
    const int64_t key = captureDayKey(list[i].captureMs, list[i].tzOffsetMin);
    auto [it, created] = slots.try_emplace(key, static_cast<int32_t>(accs.size()));
    // Only the first stamp of a day gets here, so list order decides the cover. Stamps of one day
    // need not be adjacent.
    if (created) accs.push_back({key, DayAcc{static_cast<int32_t>(i), 0, 0}});
    accs[size_t(it->second)].second.count += 1;
    dayOf[i] = it->second;
  }
  std::vector<int32_t> order(accs.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int32_t>(i);
  // Sorts numbers rather than the totals themselves, since dayOf refers to days by their place in
  // accs. Keys order like dates, so descending keys are newest first.
  std::sort(order.begin(), order.end(),
            [&](int32_t a, int32_t b) { return accs[size_t(a)].first > accs[size_t(b)].first; });

  // Each day's first slot in the position list, in the newest-first order.
  int32_t next = 0;
  // Running sum of the counts: days with 2 and 3 stamps get slots 0 and 2.
  for (int32_t o : order) {
    accs[size_t(o)].second.slot = next;
    next += accs[size_t(o)].second.count;
  }
  index.positions_.resize(list.size());
  {
    // A copy of the slots serves as write cursors, because the slots themselves are still needed
    // for the days below. Going through the list in order keeps each day's positions in stamp
    // order.
    std::vector<int32_t> fill(accs.size());
    for (size_t i = 0; i < accs.size(); ++i)
      fill[i] = accs[i].second.slot;
    for (size_t i = 0; i < list.size(); ++i)
      index.positions_[size_t(fill[size_t(dayOf[i])]++)] = int32_t(i);
  }

  // These point into growing vectors, so each is set again right after an insertion, and a new
  // year clears the month. Without that, January 2023 after January 2024 would be added to the
  // wrong year.
  CalendarYear* year = nullptr;
  CalendarMonth* month = nullptr;
  for (int32_t o : order) {
    const auto& [key, acc] = accs[size_t(o)];
    const CivilDate date = dateOfDayKey(key);
    if (year == nullptr || year->year != date.year) {
      index.years_.push_back(CalendarYear{date.year, 0, {}});
      year = &index.years_.back();
      month = nullptr;
    }
    if (month == nullptr || month->month != date.month) {
      // Days arrive newest first, so the month's cover is that of its newest day.
      year->months.emplace_back(date.month,
                                CalendarMonth{date.year, date.month, 0, list[size_t(acc.cover)].id, {}});
      month = &year->months.back().second;
    }
    month->count += acc.count;
    year->count += acc.count;
    month->days.emplace_back(date.day, CalendarDay{acc.count, list[size_t(acc.cover)].id, acc.slot});
  }
  // Holds positions instead of pointers, so the map stays right when the index is copied or moved.
  for (size_t i = 0; i < index.years_.size(); ++i)
    index.byYear_[index.years_[i].year] = i;
  return index;
}

const CalendarYear* CalendarIndex::year(int year) const {
  const auto it = byYear_.find(year);
  return it == byYear_.end() ? nullptr : &years_[it->second];
}

const CalendarMonth* CalendarIndex::month(int year, int month) const {
  const CalendarYear* y = this->year(year);
  if (y == nullptr) return nullptr;
  for (const auto& [m, info] : y->months) {
    if (m == month) return &info;
  }
  return nullptr;
}

std::optional<std::pair<int, int>> CalendarIndex::newestMonth() const {
  if (years_.empty()) return std::nullopt;
  int best = 0;
  for (const auto& [m, info] : years_.front().months)
    best = std::max(best, m);
  return std::pair{years_.front().year, best};
}

std::optional<std::pair<int, int>> CalendarIndex::oldestMonth() const {
  if (years_.empty()) return std::nullopt;
  int best = 13;
  for (const auto& [m, info] : years_.back().months)
    best = std::min(best, m);
  return std::pair{years_.back().year, best};
}

// The range is checked against this index's positions, and a day that doesn't fit gives no ids. A
// day from another index may fit by chance and would then name other photos.
std::vector<std::string> CalendarIndex::idsOf(const CalendarDay& day) const {
  std::vector<std::string> ids;
  if (!stamps_ || day.first < 0 || size_t(day.first) + size_t(day.count) > positions_.size()) return ids;
  ids.reserve(size_t(day.count));
  for (int32_t i = 0; i < day.count; ++i)
    ids.push_back((*stamps_)[size_t(positions_[size_t(day.first + i)])].id);
  return ids;
}

}  // namespace ombrel

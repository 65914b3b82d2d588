/*
 * Indexes photos by month for a picker and maps a picked month to a section, relying on sections
 * running newest first.
 */
#include "features/timeline/grid/month_jump.h"

namespace ombrel {

namespace {

int64_t monthKey(int year, int month) {
  return int64_t{year} * 12 + month;
}

}  // namespace

std::map<int, std::map<int, std::string>> monthsWithPhotos(const TimelineSnapshot& snapshot) {
  std::map<int, std::map<int, std::string>> months;
  for (const auto& section : snapshot.sections()) {
    if (section.count <= 0 || section.start < 0 || section.start >= snapshot.size()) continue;
    // A month's first section is its newest, so its id must stay.
    months[section.year].try_emplace(section.month,
                                     snapshot.entries()[static_cast<size_t>(section.start)].id);
  }
  return months;
}

int sectionForMonth(const std::vector<DaySection>& sections, YearMonth picked) {
  if (sections.empty()) return -1;
  const int64_t target = monthKey(picked.year, picked.month);
  const int n = static_cast<int>(sections.size());
  auto keyAt = [&](int i) {
    return monthKey(sections[static_cast<size_t>(i)].year, sections[static_cast<size_t>(i)].month);
  };
  int at = n - 1;
  for (int i = 0; i < n; ++i) {
    if (keyAt(i) <= target) {
      at = i;
      break;
    }
  }
  // Keys count months, so distances work across years: picking 2024-05 first finds March, 2 away,
  // then moves to June, 1 away. The strict comparison leaves ties to the older month.
  if (at > 0 && keyAt(at) <= target && keyAt(at - 1) - target < target - keyAt(at)) at -= 1;
  while (at > 0 && keyAt(at - 1) == keyAt(at))
    --at;
  return at;
}

}  // namespace ombrel

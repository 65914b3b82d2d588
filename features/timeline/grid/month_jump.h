#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_snapshot.h"

namespace ombrel {

struct YearMonth {
  int year = 0;
  int month = 0;
  bool operator==(const YearMonth&) const = default;
};

// For the month picker: year -> month -> the id of that month's newest photo.
std::map<int, std::map<int, std::string>> monthsWithPhotos(const TimelineSnapshot& snapshot);

// The section to land on for a picked month: the month's first (newest) day, else the nearest month that
// has photos, the older one on a tie; -1 without sections.
int sectionForMonth(const std::vector<DaySection>& sections, YearMonth picked);

}  // namespace ombrel

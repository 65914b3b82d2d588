#pragma once

#include <cstdint>
#include <string>

#include "features/calendar/days/capture_day.h"
#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// The device's calendar date of an instant.
CivilDate localDateOf(int64_t ms);

// The scope of one calendar day in the device's zone: from its local midnight to the next one (23 or 25
// hours across a daylight-saving change).
TimelineScope calendarDayScope(const CivilDate& date);

// "2024-03-05", as the day route names a day.
std::string isoDate(const CivilDate& date);

}  // namespace ombrel

/*
 * Adds the stored offset to the instant, 60 minutes being 3,600,000 ms, and labels the sum UTC so
 * that Qt applies no further zone shift.
 */
#include "features/calendar/days/capture_date_time.h"

#include <QTimeZone>

namespace ombrel {

QDateTime captureDateTime(int64_t captureMs, std::optional<int64_t> tzOffsetMin) {
  if (!tzOffsetMin) return QDateTime::fromMSecsSinceEpoch(captureMs);
  int64_t shift = 0;
  int64_t wall = 0;
  if (__builtin_mul_overflow(*tzOffsetMin, int64_t{60'000}, &shift) ||
      __builtin_add_overflow(captureMs, shift, &wall))
    return {};
  return QDateTime::fromMSecsSinceEpoch(wall, QTimeZone::utc());
}

}  // namespace ombrel

#pragma once

// "Set date" asks for the new capture time here: a day first, then a 24-hour time.

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <optional>

#include "features/library/actions/action_notices.h"

namespace ombrel {

struct HourMinute {
  int hour = 0;
  int minute = 0;
  bool operator==(const HourMinute&) const = default;
};

// The days that can be picked: from 1 January 1900 to tomorrow of `now`.
struct CaptureDateBounds {
  QDate first;
  QDate last;
};
CaptureDateBounds captureDateBounds(const QDateTime& now);
// The day the calendar opens on: the initial value's, held between the bounds.
QDate captureInitialDay(const WallClock& initial, const CaptureDateBounds& bounds);
// The picked capture time: untouched keeps the initial seconds and milliseconds, any change zeroes them.
WallClock capturePickResult(const WallClock& initial, QDate day, HourMinute time);

// The hour and minute, or none when cancelled.
QCoro::Task<std::optional<HourMinute>> pickCaptureTime(QObject* context, HourMinute initial);
// The day and then the time; none when either dialog is cancelled.
QCoro::Task<std::optional<WallClock>> pickCaptureDate(QObject* context, WallClock initial);

}  // namespace ombrel

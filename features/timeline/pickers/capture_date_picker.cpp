/*
 * Asks for a day, then a time, and joins both into a new WallClock. pickCaptureDate drives the
 * dialogs in sequence and hands the answers to capturePickResult; the bounds and the opening day
 * are worked out first, without any dialog.
 */
#include "features/timeline/pickers/capture_date_picker.h"

#include <QTime>

#include "core/ui/date_pick.h"
#include "features/timeline/model/capture_stamp.h"

namespace ombrel {

CaptureDateBounds captureDateBounds(const QDateTime& now) {
  return {QDate(kFirstCaptureDate.year, kFirstCaptureDate.month, kFirstCaptureDate.day),
          now.date().addDays(1)};
}

// An impossible date such as 30 February 2024 falls back to the first bound, like a date before
// it.
QDate captureInitialDay(const WallClock& initial, const CaptureDateBounds& bounds) {
  const QDate day(initial.year, initial.month, initial.day);
  if (!day.isValid() || day < bounds.first) return bounds.first;
  if (day > bounds.last) return bounds.last;
  return day;
}

// The dialogs carry no seconds, so "untouched" compares down to the minute: confirming 10:30 over
// 10:30:45.678 returns 10:30:45.678, not 10:30:00.000.
WallClock capturePickResult(const WallClock& initial, QDate day, HourMinute time) {
  const bool untouched = day == QDate(initial.year, initial.month, initial.day) &&
                         time.hour == initial.hour && time.minute == initial.minute;
  WallClock result{day.year(), day.month(), day.day(), time.hour, time.minute, 0, 0};
  if (untouched) {
    result.second = initial.second;
    result.millisecond = initial.millisecond;
  }
  return result;
}

QCoro::Task<std::optional<HourMinute>> pickCaptureTime(QObject* context, HourMinute initial) {
  auto asking = pickTime(context, QTime(initial.hour, initial.minute), QStringLiteral("Time taken"));
  const auto time = co_await std::move(asking);
  if (!time) co_return std::nullopt;
  co_return HourMinute{time->hour(), time->minute()};
}

QCoro::Task<std::optional<WallClock>> pickCaptureDate(QObject* context, WallClock initial) {
  const auto bounds = captureDateBounds(QDateTime::currentDateTime());
  auto asking = pickDate(context, bounds.first, captureInitialDay(initial, bounds), bounds.last,
                         QStringLiteral("Date taken"));
  const auto day = co_await std::move(asking);
  if (!day) co_return std::nullopt;
  // An initial day outside the bounds was moved when the calendar opened, so confirming it
  // unchanged still counts as a change and zeroes the seconds.
  auto timing = pickCaptureTime(context, {initial.hour, initial.minute});
  const auto time = co_await std::move(timing);
  if (!time) co_return std::nullopt;
  co_return capturePickResult(initial, *day, *time);
}

}  // namespace ombrel

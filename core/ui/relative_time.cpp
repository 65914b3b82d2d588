/*
 * Turns elapsed milliseconds into a short English age, trying the smallest unit first and cutting
 * fractions off, and counts calendar days apart from that through local dates.
 */
#include "core/ui/relative_time.h"

#include <QDateTime>
#include <QLocale>

namespace ombrel {

std::string relativeTime(int64_t momentMs, int64_t nowMs) {
  const int64_t d = nowMs - momentMs;
  // A moment in the future gives a negative difference and ends here too.
  if (d < 45'000) return "just now";
  const int64_t minutes = d / 60'000;
  if (minutes < 60) return std::to_string(minutes) + " min ago";
  const int64_t hours = d / 3'600'000;
  if (hours < 24) return std::to_string(hours) + " h ago";
  const int64_t days = d / 86'400'000;
  // Elapsed 24-hour spans count here, not dates: 47 h gives 47 / 24 = 1.
  if (days == 1) return "yesterday";
  if (days > 6) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(momentMs).toLocalTime();
    return QLocale().toString(local, QStringLiteral("d MMM yyyy")).toStdString();
  }
  return std::to_string(days) + " days ago";
}

int64_t daysBetween(int64_t aMs, int64_t bMs) {
  const QDate a = QDateTime::fromMSecsSinceEpoch(aMs).toLocalTime().date();
  const QDate b = QDateTime::fromMSecsSinceEpoch(bMs).toLocalTime().date();
  return a.daysTo(b);
}

std::string relativeTime(int64_t momentMs, const Clock& clock) {
  return relativeTime(momentMs, clock.nowMs());
}

}  // namespace ombrel

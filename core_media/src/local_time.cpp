/*
 * Converts between calendar fields and epoch milliseconds, by integer arithmetic for UTC and
 * through an ICU calendar for the local zone. A new calendar is made on each conversion, so it
 * follows whatever default zone setLocalTimeZone last put in place. When ICU cannot do the work,
 * localToEpochMs falls back on the UTC arithmetic.
 */
#include "core_media/src/local_time.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>
#include <string>

namespace ombrel::media {

namespace {

// Rounds toward minus infinity where plain division cuts toward zero: -1 / 12 is 0, but
// floorDiv(-1, 12) is -1, so month 0 falls in the year before.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date; day is linear, so overflowing days roll over.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  int64_t yy = y + floorDiv(m - 1, 12);
  // Brings the month into 1-12 after its surplus went into the year: month 14 of 2023 becomes
  // month 2 of 2024.
  int64_t mm = m - 1 - floorDiv(m - 1, 12) * 12 + 1;
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  yy -= mm <= 2;
  int64_t era = floorDiv(yy, 400);
  int64_t yoe = yy - era * 400;
  int64_t doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::unique_ptr<icu::Calendar> localCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(status);
  if (U_FAILURE(status)) return nullptr;
  cal->setLenient(true);
  return cal;
}

}  // namespace

int64_t utcToEpochMs(const LocalDateTime& w) {
  int64_t days = daysFromCivil(w.year, w.month, w.day);
  return ((days * 24 + w.hour) * 60 + w.minute) * 60000LL + static_cast<int64_t>(w.second) * 1000 +
         w.millisecond;
}

int64_t localToEpochMs(const LocalDateTime& w) {
  auto cal = localCalendar();
  if (!cal) return utcToEpochMs(w);
  // A new calendar holds the current time, so it is emptied before the fields are set.
  cal->clear();
  cal->set(w.year, w.month - 1, w.day, w.hour, w.minute, w.second);
  cal->set(UCAL_MILLISECOND, w.millisecond);
  UErrorCode status = U_ZERO_ERROR;
  UDate t = cal->getTime(status);
  if (U_FAILURE(status) || !std::isfinite(t)) return utcToEpochMs(w);
  return static_cast<int64_t>(std::llround(t));
}

LocalDateTime localFieldsOf(int64_t epochMs) {
  LocalDateTime out;
  auto cal = localCalendar();
  UErrorCode status = U_ZERO_ERROR;
  if (!cal) return out;
  cal->setTime(static_cast<UDate>(epochMs), status);
  // The extended year runs on through zero and below, while the plain year field restarts with the
  // era.
  out.year = cal->get(UCAL_EXTENDED_YEAR, status);
  out.month = cal->get(UCAL_MONTH, status) + 1;
  out.day = cal->get(UCAL_DAY_OF_MONTH, status);
  out.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  out.minute = cal->get(UCAL_MINUTE, status);
  out.second = cal->get(UCAL_SECOND, status);
  out.millisecond = cal->get(UCAL_MILLISECOND, status);
  return out;
}

void setLocalTimeZone(std::string_view olsonId) {
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(olsonId.data(), olsonId.size())));
  // ICU takes ownership of the zone here, so it must not be deleted; the change holds for the
  // whole process.
  icu::TimeZone::adoptDefault(zone);
}

}  // namespace ombrel::media

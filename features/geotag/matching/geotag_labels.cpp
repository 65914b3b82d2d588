/*
 * Turns zones, minute counts, track spans and day keys into short English text. A track span goes
 * through the device's time zone by way of localFields, and the small formatters then work on the
 * calendar fields. The day title does plain calendar arithmetic on the digits of its key, so the
 * time zone has no influence on it.
 */
#include "features/geotag/matching/geotag_labels.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace ombrel::geotag {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::tm localFields(int64_t ms) {
  // Rounds towards minus infinity, so that times before 1970 stay in the right second: -1 ms gives
  // -1, where plain division would give 0.
  const time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
  std::tm fields{};
  localtime_r(&seconds, &fields);
  return fields;
}

std::string dayMonth(const std::tm& t) {
  return std::to_string(t.tm_mday) + " " + kMonths[t.tm_mon];
}

std::string fullDate(const std::tm& t) {
  return dayMonth(t) + " " + std::to_string(t.tm_year + 1900);
}

std::string clock(const std::tm& t) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", t.tm_hour, t.tm_min);
  return buffer;
}

}  // namespace

std::string zoneLabel(const CameraZone& zone) {
  if (zone.isDevice()) return "This device's zone";
  const int offset = zone.offsetMin();
  if (offset == 0) return "UTC";
  const int magnitude = std::abs(offset);
  // The sign comes from the offset and the digits from its magnitude: -570 gives 570, then 9 with
  // a remainder of 30, so "UTC-9:30".
  std::string text = std::string("UTC") + (offset < 0 ? "-" : "+") + std::to_string(magnitude / 60);
  if (magnitude % 60 != 0) {
    char minutes[4];
    std::snprintf(minutes, sizeof minutes, "%02d", magnitude % 60);
    text += std::string(":") + minutes;
  }
  return text;
}

std::string minutesLabel(int minutes) {
  // Zero is a multiple of 60 too and is kept out to read "0 min"; 90 stays "90 min".
  if (minutes != 0 && minutes % 60 == 0) return std::to_string(minutes / 60) + " h";
  return std::to_string(minutes) + " min";
}

std::string shiftLabel(int shiftMin) {
  if (shiftMin == 0) return "Right";
  return minutesLabel(std::abs(shiftMin)) + (shiftMin < 0 ? " ahead" : " behind");
}

std::string trackRangeLabel(const GpxTrack& track) {
  if (track.isEmpty()) return "";
  const std::tm start = localFields(track.startMs());
  const std::tm end = localFields(track.endMs());
  if (start.tm_year == end.tm_year && start.tm_yday == end.tm_yday)
    return fullDate(start) + ", " + clock(start) + " to " + clock(end);
  if (start.tm_year == end.tm_year)
    return dayMonth(start) + ", " + clock(start) + " to " + fullDate(end) + ", " + clock(end);
  return fullDate(start) + ", " + clock(start) + " to " + fullDate(end) + ", " + clock(end);
}

std::string geotagDayTitle(int64_t dayKey) {
  const int year = static_cast<int>(dayKey / 10000);
  const int month = static_cast<int>(dayKey / 100 % 100);
  const int day = static_cast<int>(dayKey % 100);
  // Zeller-free weekday: days from 1970-01-01 (a Thursday).
  int64_t y = year - (month <= 2);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The year is counted from March, which puts the leap day last. For 20240603 the month term is
  // 92 and doy 94, which makes days 19877.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  // The 7 keeps the sum from going negative before 1970, and 4 is Thursday's index in kWeekdays:
  // 19877 leaves 4, and 15 % 7 is 1, "Mon".
  const int64_t weekday = ((days % 7) + 7 + 4) % 7;
  return std::string(kWeekdays[weekday]) + ", " + std::to_string(day) + " " + kMonths[(month + 11) % 12] +
         " " + std::to_string(year);
}

}  // namespace ombrel::geotag

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::storage {

// The strict HTTP date form ("Tue, 5 Mar 2024 07:08:09 GMT"); other texts are read as ISO-8601.
// Epoch milliseconds, or nothing.
std::optional<int64_t> parseHttpDate(std::string_view text);
// Any of the three HTTP date forms (IMF-fixdate, RFC 850, asctime).
std::optional<int64_t> parseAnyHttpDate(std::string_view text);
// ISO-8601 date-time (with "T" or a blank, optional fraction, "Z" or an offset; a bare date is
// midnight UTC).
std::optional<int64_t> parseIso8601(std::string_view text);
// Seconds, or an HTTP date counted from `nowMs`; negative or past gives zero.
std::optional<std::chrono::milliseconds> parseRetryAfter(std::optional<std::string_view> text, int64_t nowMs);

// Days since 1970-01-01 of a civil date, and back.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);
struct CivilTime {
  int64_t year;
  unsigned month, day, hour, minute, second, millisecond;
};
CivilTime civilFromMs(int64_t epochMs);
// "20240305" and "20240305T070809Z".
std::string dateStamp(int64_t epochMs);
std::string amzDate(int64_t epochMs);
// "2024-03-05T07:08:09.000Z" (cut to whole seconds).
std::string isoSeconds(int64_t epochMs);
// "Tue, 05 Mar 2024 07:08:09 GMT"
std::string formatHttpDate(int64_t epochMs);

}  // namespace ombrel::storage

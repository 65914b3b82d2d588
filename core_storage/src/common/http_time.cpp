/*
 * Converts between epoch milliseconds and the date texts used in HTTP headers, request stamps and
 * ISO-8601, using integer arithmetic alone, with no C library time calls or time zone. The date
 * parsers walk the text with a Reader, which checks shape, then hand the numbers to make, which
 * checks ranges and counts the milliseconds through daysFromCivil. The formatters go the other
 * way, splitting the time with civilFromMs and printing the fields. Bad input gives an empty
 * optional, not an exception, and nothing here keeps state between calls.
 */
#include "core_storage/src/common/http_time.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "core_storage/src/common/answer_text.h"

namespace ombrel::storage {

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts at Thursday because day 0, 1970-01-01, was one, so the day count modulo 7 is the index.
constexpr std::array<const char*, 7> kDays = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};

// A small cursor over a text for the fixed date forms.
struct Reader {
  std::string_view text;
  // Never passes text.size(): each method checks the length before moving. literal relies on this,
  // since substr throws when pos is beyond the end.
  size_t pos = 0;

  bool done() const { return pos == text.size(); }
  // Moves only on a match, so callers can try alternatives in a row or ignore the result for an
  // optional character. Near the end substr returns a shorter piece, which simply fails to match.
  bool literal(std::string_view word) {
    if (text.substr(pos, word.size()) != word) return false;
    pos += word.size();
    return true;
  }
  // Exactly `min`..`max` digits.
  std::optional<int64_t> digits(size_t min, size_t max) {
    // Stops after max digits and leaves further ones for the next check to reject. When too few
    // are found, pos stays behind the digits read, so a failed Reader is abandoned, not rewound.
    size_t start = pos;
    int64_t value = 0;
    while (pos < text.size() && pos - start < max && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos - start < min) return std::nullopt;
    return value;
  }
  std::optional<std::string_view> letters(size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
      if (!std::isalpha(static_cast<unsigned char>(text[pos + i]))) return std::nullopt;
    }
    auto word = text.substr(pos, count);
    pos += count;
    return word;
  }
  bool wordChars(size_t count) {
    if (pos + count > text.size()) return false;
    for (size_t i = 0; i < count; ++i) {
      unsigned char c = text[pos + i];
      if (!std::isalnum(c) && c != '_') return false;
    }
    pos += count;
    return true;
  }
};

// Case-sensitive: "Nov" gives 11, "nov" gives nothing.
std::optional<unsigned> monthOf(std::string_view name) {
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (name == kMonths[i]) return i + 1;
  }
  return std::nullopt;
}

// The one range check for the parsed fields. It expects no negative hour, minute or second, which
// holds because digits reads no sign.
std::optional<int64_t> make(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                            int64_t second, int64_t ms = 0) {
  // February is listed with 29 days; the leap-year test below turns down the 29th in other years.
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Second 60 is let through for leap seconds and runs into the next minute: 23:59:60 equals
  // 00:00:00 of the following day.
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + ms;
}

// hh:mm:ss
bool readClock(Reader& r, int64_t& h, int64_t& m, int64_t& s) {
  auto hh = r.digits(2, 2);
  if (!hh || !r.literal(":")) return false;
  auto mm = r.digits(2, 2);
  if (!mm || !r.literal(":")) return false;
  auto ss = r.digits(2, 2);
  if (!ss) return false;
  h = *hh, m = *mm, s = *ss;
  return true;
}

}  // namespace

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February therefore
  // belong to the year before.
  y -= m <= 2;
  // Splits the years into 400-year cycles of 146097 days, rounding down for negative years too.
  // 2024-03-05 has era 5, yoe 24, doy 4 and doe 8770, so the result is 730485 + 8770 - 719468 =
  // 19787.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilTime civilFromMs(int64_t epochMs) {
  // Rounds down, where plain division would round toward zero. For -1 this gives day -1 and
  // 86399999 ms of the day, so 23:59:59.999 on 1969-12-31, and msOfDay is never negative.
  int64_t days = epochMs >= 0 ? epochMs / 86'400'000 : -((-epochMs + 86'399'999) / 86'400'000);
  int64_t msOfDay = epochMs - days * 86'400'000;
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so the last day of a leap year doesn't spill
  // into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 10 and 11 are January and February, and the year goes up
  // by one for them below.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  CivilTime t{};
  t.year = y + (m <= 2);
  t.month = m;
  t.day = d;
  t.hour = static_cast<unsigned>(msOfDay / 3'600'000);
  t.minute = static_cast<unsigned>(msOfDay / 60'000 % 60);
  t.second = static_cast<unsigned>(msOfDay / 1000 % 60);
  t.millisecond = static_cast<unsigned>(msOfDay % 1000);
  return t;
}

std::string dateStamp(int64_t epochMs) {
  auto t = civilFromMs(epochMs);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld%02u%02u", static_cast<long long>(t.year), t.month, t.day);
  return buf;
}

std::string amzDate(int64_t epochMs) {
  auto t = civilFromMs(epochMs);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld%02u%02uT%02u%02u%02uZ", static_cast<long long>(t.year), t.month,
                t.day, t.hour, t.minute, t.second);
  return buf;
}

std::string isoSeconds(int64_t epochMs) {
  auto t = civilFromMs(epochMs);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u.000Z", static_cast<long long>(t.year),
                t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::string formatHttpDate(int64_t epochMs) {
  auto t = civilFromMs(epochMs);
  int64_t days = daysFromCivil(t.year, t.month, t.day);
  // The second modulo keeps the index valid before 1970: day -1 gives 6, "Wed". Day 19787 gives 5,
  // "Tue".
  int64_t weekday = ((days % 7) + 7) % 7;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02u:%02u:%02u GMT", kDays[weekday], t.day,
                kMonths[t.month - 1], static_cast<long long>(t.year), t.hour, t.minute, t.second);
  return buf;
}

std::optional<int64_t> parseIso8601(std::string_view text) {
  Reader r{trimSpace(text)};
  auto year = r.digits(4, 4);
  if (!year || !r.literal("-")) return std::nullopt;
  auto month = r.digits(2, 2);
  if (!month || !r.literal("-")) return std::nullopt;
  auto day = r.digits(2, 2);
  if (!day) return std::nullopt;
  if (r.done()) return make(*year, *month, *day, 0, 0, 0);
  if (!r.literal("T") && !r.literal("t") && !r.literal(" ")) return std::nullopt;
  auto hour = r.digits(2, 2);
  if (!hour || !r.literal(":")) return std::nullopt;
  auto minute = r.digits(2, 2);
  if (!minute) return std::nullopt;
  int64_t second = 0, ms = 0;
  if (r.literal(":")) {
    auto s = r.digits(2, 2);
    if (!s) return std::nullopt;
    second = *s;
    if (r.literal(".") || r.literal(",")) {
      size_t start = r.pos;
      auto frac = r.digits(1, 9);
      if (!frac) return std::nullopt;
      size_t n = r.pos - start;
      int64_t value = *frac;
      // Brings the fraction to three digits, cutting rather than rounding: "5" becomes 500 and
      // "1239999" becomes 123.
      while (n > 3)
        value /= 10, --n;
      while (n < 3)
        value *= 10, ++n;
      ms = value;
    }
  }
  int64_t offsetMin = 0;
  // Nothing to do for "Z", as the offset is already zero. A text that ends without any zone is
  // also taken as UTC.
  if (r.literal("Z") || r.literal("z")) {
  } else if (!r.done()) {
    int sign = r.literal("+") ? 1 : (r.literal("-") ? -1 : 0);
    if (sign == 0) return std::nullopt;
    auto oh = r.digits(2, 2);
    if (!oh) return std::nullopt;
    // The colon is optional, so "+02:00" and "+0200" read the same.
    r.literal(":");
    auto om = r.digits(2, 2);
    if (!om) return std::nullopt;
    offsetMin = sign * (*oh * 60 + *om);
  }
  if (!r.done()) return std::nullopt;
  auto base = make(*year, *month, *day, *hour, *minute, second, ms);
  if (!base) return std::nullopt;
  // A positive offset means local time is ahead of UTC, so it is subtracted: 09:00+02:00 is 07:00
  // UTC.
  return *base - offsetMin * 60'000;
}

std::optional<int64_t> parseHttpDate(std::string_view text) {
  Reader r{trimSpace(text)};
  bool matched = [&] {
    if (!r.wordChars(3) || !r.literal(", ")) return false;
    auto day = r.digits(1, 2);
    if (!day || !r.literal(" ")) return false;
    auto month = r.letters(3);
    if (!month || !r.literal(" ")) return false;
    auto year = r.digits(4, 4);
    if (!year || !r.literal(" ")) return false;
    int64_t h, m, s;
    if (!readClock(r, h, m, s) || !r.literal(" GMT") || !r.done()) return false;
    return true;
  }();
  // Only a mismatch in shape leads to ISO-8601. A text of the right shape with an unknown month or
  // an impossible day gives nothing.
  if (!matched) return parseIso8601(text);
  // Read again now that the shape is known.
  Reader q{trimSpace(text)};
  // Skips the three weekday characters and ", ". The weekday is not compared with the date. The
  // optionals below can be dereferenced because the first pass has already matched the same text.
  q.pos = 5;
  auto day = q.digits(1, 2);
  q.literal(" ");
  auto month = monthOf(*q.letters(3));
  if (!month) return std::nullopt;
  q.literal(" ");
  auto year = q.digits(4, 4);
  q.literal(" ");
  int64_t h, m, s;
  readClock(q, h, m, s);
  return make(*year, *month, *day, h, m, s);
}

std::optional<int64_t> parseAnyHttpDate(std::string_view text) {
  std::string_view t = trimSpace(text);
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  {
    // Each form gets its own Reader, so a failed attempt leaves no position behind. Once a form
    // matches, the result of make is final, even when empty.
    Reader r{t};
    if (r.letters(3) && r.literal(", ")) {
      auto day = r.digits(1, 2);
      if (day && r.literal(" ")) {
        auto monthName = r.letters(3);
        auto month = monthName ? monthOf(*monthName) : std::nullopt;
        int64_t h, m, s;
        if (month && r.literal(" ")) {
          auto year = r.digits(4, 4);
          if (year && r.literal(" ") && readClock(r, h, m, s) && r.literal(" GMT") && r.done()) {
            return make(*year, *month, *day, h, m, s);
          }
        }
      }
    }
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
  {
    auto comma = t.find(", ");
    // The shortest full weekday names have six letters, so a three-letter one is not taken for
    // this form.
    if (comma != std::string_view::npos && comma >= 6) {
      Reader r{t, comma + 2};
      auto day = r.digits(2, 2);
      if (day && r.literal("-")) {
        auto monthName = r.letters(3);
        auto month = monthName ? monthOf(*monthName) : std::nullopt;
        if (month && r.literal("-")) {
          auto year = r.digits(2, 2);
          int64_t h, m, s;
          if (year && r.literal(" ") && readClock(r, h, m, s) && r.literal(" GMT") && r.done()) {
            // Two-digit years 00 to 69 become 2000 to 2069, and 70 to 99 become 1970 to 1999.
            int64_t fullYear = *year + (*year < 70 ? 2000 : 1900);
            return make(fullYear, *month, *day, h, m, s);
          }
        }
      }
    }
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  {
    Reader r{t};
    if (r.letters(3) && r.literal(" ")) {
      auto monthName = r.letters(3);
      auto month = monthName ? monthOf(*monthName) : std::nullopt;
      if (month && r.literal(" ")) {
        // Takes the extra blank that pads a one-digit day.
        r.literal(" ");
        auto day = r.digits(1, 2);
        int64_t h, m, s;
        if (day && r.literal(" ") && readClock(r, h, m, s) && r.literal(" ")) {
          auto year = r.digits(4, 4);
          if (year && r.done()) return make(*year, *month, *day, h, m, s);
        }
      }
    }
  }
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> parseRetryAfter(std::optional<std::string_view> text,
                                                         int64_t nowMs) {
  if (!text) return std::nullopt;
  std::string_view t = trimSpace(*text);
  if (t.empty()) return std::nullopt;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  // A lone sign has no digits and so is not a number; it goes on to the date forms, which turn it
  // down.
  bool integer = i < t.size();
  for (size_t j = i; j < t.size(); ++j)
    integer = integer && std::isdigit(static_cast<unsigned char>(t[j]));
  if (integer) {
    if (t[0] == '-') return std::chrono::milliseconds(0);
    // More than nine digits are capped at 999999999 seconds, so the loop below cannot overflow.
    // The minus sign is tested first, so a long negative number still gives zero.
    if (t.size() - i > 9) return std::chrono::milliseconds(int64_t{999'999'999} * 1000);
    int64_t seconds = 0;
    for (size_t j = i; j < t.size(); ++j)
      seconds = seconds * 10 + (t[j] - '0');
    return std::chrono::milliseconds(seconds * 1000);
  }
  if (auto when = parseAnyHttpDate(t)) {
    return std::chrono::milliseconds(*when > nowMs ? *when - nowMs : 0);
  }
  return std::nullopt;
}

}  // namespace ombrel::storage

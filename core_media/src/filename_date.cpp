/*
 * Finds a capture date in a file name by trying a fixed list of regular expressions against it.
 * parse walks the patterns in order and sends the digits of each match through groupInt and then
 * checked, which accepts them only as a real calendar day within the year limits. The first
 * accepted match is the answer, so a pattern's place in the list counts for more than a match's
 * place in the name. The compiled patterns are shared between calls and keep the indexes of
 * kPatterns.
 */
#include "core_media/src/filename_date.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>
#include <memory>

#include "core_media/src/text_util.h"

namespace ombrel::media {

namespace {

// Groups 1 to 3 are year, month and day; with hasTime, 4 to 6 are hour, minute and second, and an
// optional group 7 is milliseconds. parse reads them by number, so a new pattern must keep this
// order.
struct Pattern {
  const char* source;
  bool ignoreCase;
  bool hasTime;
};

// Time patterns first, in order of preference; then the date-only ones.
constexpr std::array<Pattern, 6> kPatterns{{
    {"(?<![0-9])([0-9]{4})([0-9]{2})([0-9]{2})[_-]([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{3})?(?![0-9])", false,
     true},
    {"(?<![0-9])([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[-_ T]|\\sat\\s)([0-9]{2})[-.:]([0-9]{2})[-.:]([0-9]{2})"
     "(?:[-.]([0-9]{3}))?(?![0-9])",
     false, true},
    {"(?<![0-9])([0-9]{4})-([0-9]{2})-([0-9]{2})[-_ ]([0-9]{2})([0-9]{2})([0-9]{2})(?![0-9])", false, true},
    {"(?<![0-9])([0-9]{4})([0-9]{2})([0-9]{2})-WA[0-9]+", false, false},
    {"(?:^|[_\\- ])([0-9]{4})-([0-9]{2})-([0-9]{2})(?![0-9-])", false, false},
    {"(?:^|[_\\- ])(?:IMG|VID|PXL|PANO|MVIMG|DSC|Screenshot)[_-]([0-9]{4})([0-9]{2})([0-9]{2})(?![0-9])",
     true, false},
}};

const std::array<std::unique_ptr<icu::RegexPattern>, 6>& compiled() {
  static const std::array<std::unique_ptr<icu::RegexPattern>, 6> patterns = [] {
    std::array<std::unique_ptr<icu::RegexPattern>, 6> out;
    for (size_t i = 0; i < kPatterns.size(); ++i) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parseError;
      out[i].reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kPatterns[i].source),
                                              kPatterns[i].ignoreCase ? UREGEX_CASE_INSENSITIVE : 0,
                                              parseError, status));
      // A pattern that fails to compile leaves a null slot, which parse skips, so the other
      // indexes stay aligned.
      if (U_FAILURE(status)) out[i].reset();
    }
    return out;
  }();
  return patterns;
}

// Returns -1 for a group that the pattern lacks or that took no part in the match.
// IMG_20230514_101112.jpg has no digits for group 7, so its milliseconds come back as -1 and parse
// turns them into 0.
int groupInt(icu::RegexMatcher& m, int group) {
  UErrorCode status = U_ZERO_ERROR;
  if (group > m.groupCount() || m.start(group, status) < 0) return -1;
  std::string text;
  m.group(group, status).toUTF8String(text);
  if (U_FAILURE(status) || text.empty()) return -1;
  return std::atoi(text.c_str());
}

std::optional<FilenameDateResult> checked(int year, int month, int day, int hour, int minute, int second,
                                          int ms, bool hasTime, int maxYear) {
  if (year < 1990 || year > maxYear || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  LocalDateTime wall{year, month, day, hour, minute, second, ms};
  int64_t epochMs = localToEpochMs(wall);
  LocalDateTime back = localFieldsOf(epochMs);
  // The range check lets 31 February through; comparing the date after the round trip rejects a
  // day the conversion moved. The time is not compared, and the result carries the converted
  // fields.
  if (back.year != year || back.month != month || back.day != day) return std::nullopt;
  return FilenameDateResult{epochMs, back, hasTime};
}

}  // namespace

std::string FilenameDateResult::toString() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", dateTime.year, dateTime.month,
                dateTime.day, dateTime.hour, dateTime.minute, dateTime.second, dateTime.millisecond);
  return std::string("FilenameDateResult(") + buf + ", hasTime: " + (hasTime ? "true" : "false") + ")";
}

std::optional<FilenameDateResult> FilenameDate::parse(std::string_view rawName, const Clock& clock) {
  std::string name = trimText(rawName);
  if (name.empty()) return std::nullopt;
  int maxYear = localFieldsOf(clock.nowMs()).year + 1;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(sanitizeUtf8(name));
  const auto& patterns = compiled();
  for (size_t p = 0; p < kPatterns.size(); ++p) {
    if (!patterns[p]) continue;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to text without copying it, so text must outlive it.
    std::unique_ptr<icu::RegexMatcher> m(patterns[p]->matcher(text, status));
    if (U_FAILURE(status)) continue;
    while (m->find(status) && U_SUCCESS(status)) {
      int y = groupInt(*m, 1), mo = groupInt(*m, 2), d = groupInt(*m, 3);
      std::optional<FilenameDateResult> result;
      if (kPatterns[p].hasTime) {
        int h = groupInt(*m, 4), mi = groupInt(*m, 5), s = groupInt(*m, 6);
        int ms = groupInt(*m, 7);
        // An impossible time only drops this match. IMG_20230514_256070 fails here with hour 25,
        // and the last pattern then yields the date alone.
        if (h > 23 || mi > 59 || s > 59) continue;
        result = checked(y, mo, d, h, mi, s, ms < 0 ? 0 : ms, true, maxYear);
      } else {
        result = checked(y, mo, d, 0, 0, 0, 0, false, maxYear);
      }
      if (result) return result;
    }
  }
  return std::nullopt;
}

}  // namespace ombrel::media

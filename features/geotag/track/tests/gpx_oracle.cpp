/*
 * Reads a GPX text into a GpxTrack with regular expressions, giving the tests a second reading to
 * hold against the scanner's. parseGpxSlowly cuts comments out, walks the known tags in document
 * order while keeping the state of one open point, and fetches element contents with textAfter.
 * Finished points are collected, sorted by time and only then written to the columns.
 * parseGpxTimeSlowly reads a time with one anchored pattern and turns it into epoch milliseconds
 * through days. differenceOf names the first thing in which two tracks differ.
 */
#include "features/geotag/track/tests/gpx_oracle.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "core_base/src/utf16.h"

namespace ombrel::geotag::oracle {
namespace {

using icu::RegexMatcher;
using icu::UnicodeString;

// The white space of the patterns' \s, spelt out.
const char* const kSpace =
    "\\t\\n\\u000B\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF";

// The matcher refers to `text` without copying it, so the caller's string must outlive it and stay
// unchanged while it is in use.
std::unique_ptr<RegexMatcher> matcher(const std::string& pattern, const UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  auto m = std::make_unique<RegexMatcher>(UnicodeString::fromUTF8(pattern), text, 0, status);
  if (U_FAILURE(status)) throw std::runtime_error("bad oracle pattern " + pattern);
  return m;
}

std::string utf8(const UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Unlike kSpace this set also holds U+0085: it is trimmed from the ends of a value but does not
// separate attributes.
bool trimmedAway(UChar c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000 || c == 0xfeff;
}

UnicodeString trim(const UnicodeString& s) {
  int32_t from = 0, to = s.length();
  while (from < to && trimmedAway(s.charAt(from)))
    ++from;
  while (to > from && trimmedAway(s.charAt(to - 1)))
    --to;
  return UnicodeString(s, from, to - from);
}

// The whole trimmed text must be one number, so "12x" is refused, as is an overflowing "1e999".
// from_chars takes no leading plus, hence its removal; a second sign is then refused, or "+-5"
// would read as -5. "inf" and "nan" do parse, which is why callers test isfinite.
std::optional<double> number(const UnicodeString& text) {
  std::string s = utf8(trim(text));
  if (!s.empty() && s[0] == '+') {
    s.erase(0, 1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The name must stand at the start or after white space, so "xlat" is not taken for "lat". Either
// kind of quote may open or close the value. An empty value comes back as an empty string, which
// number refuses.
std::optional<UnicodeString> attribute(const UnicodeString& attrs, const std::string& name) {
  const std::string sp = std::string("[") + kSpace + "]";
  auto m = matcher("(?:^|" + sp + ")" + name + sp + "*=" + sp + "*[\"']([^\"']*)[\"']", attrs);
  if (!m->find()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  return m->group(1, status);
}

// White space is skipped only to look for a CDATA opening; plain text still begins at `from`, so
// its leading blanks count towards the 400 UTF-16 units kept. An unclosed CDATA runs to the end of
// the text, within the same limit.
UnicodeString textAfter(const UnicodeString& text, int32_t from) {
  int32_t i = from;
  while (i < text.length() && text.charAt(i) <= 32)
    ++i;
  if (text.tempSubString(i, 9) == UnicodeString(u"<![CDATA[")) {
    const int32_t start = i + 9;
    const int32_t close = text.indexOf(UnicodeString(u"]]>"), start);
    int32_t end = close < 0 ? text.length() : close;
    end = std::min(end, start + 400);
    return UnicodeString(text, start, std::min(end, text.length()) - start);
  }
  const int32_t lt = text.indexOf(u'<', from);
  const int32_t end = std::min(lt < 0 ? text.length() : lt, from + 400);
  return UnicodeString(text, from, end - from);
}

// Days since 1970-01-01, counting years from March so that a leap day comes last. For 2024-06-01:
// era 5, yoe 24, doy 92, so 730485 + 8760 + 6 - 0 + 92 - 719468 = 19875. The day is not held to
// its month's length: 31 April gives the same number as 1 May.
int64_t days(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

}  // namespace

std::optional<int64_t> parseGpxTimeSlowly(std::string_view text) {
  const UnicodeString s = trim(UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size())));
  const std::string sp = std::string("[") + kSpace + "]";
  auto m =
      matcher("^([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?" +
                  sp + "*(Z|z|[+-][0-9]{2}(?::?[0-9]{2})?)?\\z",
              s);
  UErrorCode status = U_ZERO_ERROR;
  // The groups can be read only after a successful match; a group that took no part in it starts
  // at -1.
  if (!m->matches(status)) return std::nullopt;
  const auto field = [&](int g) { return std::stoi(utf8(m->group(g, status))); };
  const int year = field(1), month = field(2), day = field(3), hour = field(4), minute = field(5);
  const int second = m->start(6, status) >= 0 ? field(6) : 0;
  // Hour 24 and second 60 pass and simply carry over into the next day or minute in the sum below.
  if (year < 1970 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 ||
      minute > 59 || second > 60)
    return std::nullopt;
  int millis = 0;
  if (m->start(7, status) >= 0) {
    // Cut to three digits, not rounded, and padded on the right: "5" becomes 500 and "987654"
    // becomes 987.
    std::string fraction = utf8(m->group(7, status)).substr(0, 3);
    fraction.resize(3, '0');
    millis = std::stoi(fraction);
  }
  int offset = 0;
  if (m->start(8, status) >= 0) {
    const std::string zone = utf8(m->group(8, status));
    if (zone != "Z" && zone != "z") {
      const int hours = std::stoi(zone.substr(1, 2));
      const std::string rest = zone.substr(3);
      // After the sign and the hours, `rest` is empty, "30" or ":30"; its last two characters are
      // the minutes either way.
      const int minutes = rest.empty() ? 0 : std::stoi(rest.substr(rest.size() - 2));
      if (hours > 14 || minutes > 59) return std::nullopt;
      offset = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
  }
  // Local time minus offset is UTC: 2024-06-01T24:00-01:30 has offset -90, which gives 01:30 on 2
  // June.
  return (((days(year, month, day) * 24 + hour) * 60 + minute) * 60 + second) * 1000 + millis -
         int64_t{offset} * 60'000;
}

GpxTrack parseGpxSlowly(std::string_view bytes) {
  UnicodeString text = UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), bytes.size()));
  if (text.indexOf(UnicodeString(u"<!--")) >= 0) {
    UErrorCode status = U_ZERO_ERROR;
    // Done before any tag is looked for, so a tag split by a comment is joined again. A comment
    // without an end matches up to \z and takes the rest of the text with it.
    text = matcher("<!--[\\s\\S]*?(?:-->|\\z)", text)->replaceAll(UnicodeString(), status);
  }
  GpxTrack track;
  struct Point {
    int64_t time;
    double lat, lon, ele;
    int32_t segment;
  };
  std::vector<Point> points;
  int32_t segment = 0;
  bool open = false;
  std::optional<double> lat, lon, ele;
  std::optional<int64_t> time;
  bool nameAllowed = false;
  // Ends the open point, if there is one, and decides its fate. The order matters: without a
  // position it vanishes uncounted, without a time it is only counted, and only a timed point
  // beyond the cap sets `truncated`.
  const auto finish = [&] {
    if (!open) return;
    open = false;
    if (!lat || !lon) return;
    if (!time) {
      ++track.untimed;
      return;
    }
    if (points.size() >= kGpxMaxPoints) {
      track.truncated = true;
      return;
    }
    points.push_back({*time, *lat, *lon, ele ? *ele : std::nan(""), segment});
  };
  // One namespace prefix at most is allowed, and case counts. The lookahead demands white space,
  // "/" or ">" after the name, so "trkptx" is not read as "trkpt".
  auto tags = matcher(
      std::string("<(/?)(?:[A-Za-z_][A-Za-z0-9_.\\-]*:)?(trkpt|rtept|trkseg|trk|rte|ele|time|name)(?=[") +
          kSpace + "/>])([^<>]*)>",
      text);
  UErrorCode status = U_ZERO_ERROR;
  while (!track.truncated && tags->find()) {
    const bool opening = tags->group(1, status).isEmpty();
    const std::string element = utf8(tags->group(2, status));
    const UnicodeString attrs = tags->group(3, status);
    const bool selfClosing = attrs.endsWith(UnicodeString(u"/"));
    const int32_t end = tags->end(status);
    if (element == "trk" || element == "rte" || element == "trkseg") {
      finish();
      // Self-closing elements count too, and closing tags leave the number alone. The first trkseg
      // inside the first trk therefore has number 2.
      if (opening) ++segment;
      if (element != "trkseg") nameAllowed = opening && !selfClosing;
    } else if (element == "trkpt" || element == "rtept") {
      // A new point also ends an earlier one that was never closed.
      finish();
      if (opening) {
        open = true;
        lat = lon = ele = std::nullopt;
        time = std::nullopt;
        if (auto a = attribute(attrs, "lat"))
          if (auto v = number(*a); v && std::isfinite(*v) && std::fabs(*v) <= 90) lat = v;
        if (auto a = attribute(attrs, "lon"))
          if (auto v = number(*a); v && std::isfinite(*v) && std::fabs(*v) <= 180) lon = v;
        // Position 0,0 stands for no position, so such a point is not counted as untimed either.
        if (lat && lon && *lat == 0 && *lon == 0) lat = lon = std::nullopt;
        if (selfClosing) finish();
      }
    } else if (element == "ele") {
      // The first usable value wins; an unusable one leaves `ele` empty for a later element to
      // fill. Times work the same way.
      if (opening && !selfClosing && open && !ele)
        if (auto v = number(textAfter(text, end)); v && std::isfinite(*v) && std::fabs(*v) < 1e5) ele = v;
    } else if (element == "time") {
      if (opening && !selfClosing && open && !time) time = parseGpxTimeSlowly(utf8(textAfter(text, end)));
    } else if (element == "name") {
      if (opening && !selfClosing && !open && nameAllowed && !track.name) {
        UnicodeString name = textAfter(text, end);
        name.findAndReplace(u"&lt;", u"<");
        name.findAndReplace(u"&gt;", u">");
        name.findAndReplace(u"&quot;", u"\"");
        name.findAndReplace(u"&apos;", u"'");
        // Replaced last, so that "&amp;lt;" ends as the text "&lt;" and not as "<".
        name.findAndReplace(u"&amp;", u"&");
        name = trim(name);
        if (!name.isEmpty()) {
          int32_t cut = std::min(name.length(), 100);
          // Keeps the cut from falling between the two halves of a surrogate pair.
          if (cut == 100 && U16_IS_LEAD(name.charAt(99)) && name.length() > 100 &&
              U16_IS_TRAIL(name.charAt(100)))
            cut = 99;
          track.name = utf8(name.tempSubString(0, cut));
        }
      }
    }
  }
  // Takes in a last point that was never closed. When the cap was reached on an opening tag, the
  // new point is already open but its contents are unread, and finishing it could wrongly add to
  // `untimed`.
  if (!track.truncated) finish();
  // Stable, so points with equal times keep their order in the text.
  std::stable_sort(points.begin(), points.end(),
                   [](const Point& a, const Point& b) { return a.time < b.time; });
  for (const auto& p : points) {
    track.times.push_back(p.time);
    track.lats.push_back(p.lat);
    track.lons.push_back(p.lon);
    track.eles.push_back(p.ele);
    track.segments.push_back(p.segment);
  }
  return track;
}

std::optional<std::string> differenceOf(const GpxTrack& a, const GpxTrack& b) {
  if (a.name != b.name) return "name " + a.name.value_or("(none)") + " / " + b.name.value_or("(none)");
  if (a.untimed != b.untimed)
    return "untimed " + std::to_string(a.untimed) + " / " + std::to_string(b.untimed);
  if (a.truncated != b.truncated) return "truncated";
  if (a.length() != b.length())
    return "length " + std::to_string(a.length()) + " / " + std::to_string(b.length());
  for (size_t i = 0; i < a.length(); ++i) {
    // NaN is unequal to itself, so two missing elevations need their own test.
    const bool eleSame = (std::isnan(a.eles[i]) && std::isnan(b.eles[i])) || a.eles[i] == b.eles[i];
    if (a.times[i] != b.times[i] || a.lats[i] != b.lats[i] || a.lons[i] != b.lons[i] || !eleSame ||
        a.segments[i] != b.segments[i])
      return "point " + std::to_string(i);
  }
  return std::nullopt;
}

}  // namespace ombrel::geotag::oracle

/*
 * Turns the bytes of a GPX file into a track of timed points, held as parallel columns sorted by
 * time. readTrackFile checks the size, reads the file and passes the bytes to parseGpx, which
 * wraps them in one of two text views, depending on whether the text holds a comment. The same
 * scan runs over either view: it goes from one '<' to the next without building a tree, so broken
 * markup is passed over and not refused. Points that lack a position or a time are left out, and
 * only readTrackFile turns an empty result into an error.
 */
#include "features/geotag/track/gpx_track.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "core_base/src/utf16.h"

namespace ombrel::geotag {
namespace {

// The white space of the markup's patterns (\s), on UTF-8 bytes: the byte length of the space at i, or 0.
// `nextLine` adds U+0085, which trimming removes but the patterns do not match.
size_t spaceAt(std::string_view s, size_t i, bool nextLine = false) {
  // Reads without a bounds check, so i must be below s.size().
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // Continuation bytes end here too, so i has to be at the start of a character for a wide space
  // to be seen. For example E2 80 AF is U+202F and gives 3, while asking at its second byte gives
  // 0.
  if (c < 0xc2) return 0;
  const size_t left = s.size() - i;
  if (c == 0xc2 && left >= 2) return b(i + 1) == 0xa0 || (nextLine && b(i + 1) == 0x85) ? 2 : 0;
  if (left < 3) return 0;
  const unsigned char c1 = b(i + 1), c2 = b(i + 2);
  if (c == 0xe1) return c1 == 0x9a && c2 == 0x80 ? 3 : 0;
  if (c == 0xe2) {
    if (c1 == 0x80) return (c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf ? 3 : 0;
    return c1 == 0x81 && c2 == 0x9f ? 3 : 0;
  }
  if (c == 0xe3) return c1 == 0x80 && c2 == 0x80 ? 3 : 0;
  if (c == 0xef) return c1 == 0xbb && c2 == 0xbf ? 3 : 0;
  return 0;
}

// UTF-8 gives no length when read from the back, so each width is tried, and it counts only if the
// space fills it exactly. For "a" followed by C2 A0, width 1 sees A0 and fails, and width 2
// matches. The text is cut at `end` so that bytes already trimmed cannot take part.
bool endsWithSpace(std::string_view s, size_t end) {
  for (size_t width = 1; width <= 3 && width <= end; ++width)
    if (spaceAt(s.substr(0, end), end - width, true) == width) return true;
  return false;
}

std::string_view trimText(std::string_view s) {
  size_t from = 0;
  while (from < s.size()) {
    const size_t w = spaceAt(s, from, true);
    if (w == 0) break;
    from += w;
  }
  size_t to = s.size();
  while (to > from && endsWithSpace(s, to)) {
    size_t width = 1;
    // Needs no upper bound, because endsWithSpace has just found a width of 1 to 3 that fits.
    while (spaceAt(s.substr(0, to), to - width, true) != width)
      ++width;
    to -= width;
  }
  return s.substr(from, to - from);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number with an optional sign, fraction and exponent, read without the locale.
std::optional<double> parseNumber(std::string_view text) {
  text = trimText(text);
  // from_chars takes no leading plus, so it is removed first. The second test keeps "+-5" from
  // being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text, so "12.5m" gives none. The words "inf" and "nan" do pass
  // from_chars, which is why the callers test isfinite.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Days from 1970-01-01 of a proleptic Gregorian date (month 1..12; days past the month's end roll on).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the year before, which puts a leap day last. For
  // 2024-06-03 the era is 5, yoe 24, doy 94 and doe 8860, so the result is 730485 + 8860 - 719468
  // = 19877.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The text as one run of bytes.
struct FlatText {
  std::string_view s;
  size_t size() const { return s.size(); }
  unsigned char at(size_t i) const { return static_cast<unsigned char>(s[i]); }
  // The guard also keeps the subtraction below from wrapping when `from` is past the end.
  size_t find(char c, size_t from) const {
    if (from >= s.size()) return std::string_view::npos;
    const void* hit = std::memchr(s.data() + from, c, s.size() - from);
    return hit ? static_cast<const char*>(hit) - s.data() : std::string_view::npos;
  }
  // Where '<' or '>' first stands from `from` on, or the end.
  size_t findAngle(size_t from) const {
    const char* p = s.data() + from;
    const char* end = s.data() + s.size();
    while (p < end && *p != '<' && *p != '>')
      ++p;
    return p - s.data();
  }
  void copy(size_t from, size_t to, std::string& out) const { out.append(s.substr(from, to - from)); }
};

// The text with its comments left out, as the kept pieces of the original, never copied whole.
struct PiecedText {
  // Views into the caller's bytes, which must outlive this object. There is at least one piece,
  // and `starts` rises in step with `pieces`.
  std::vector<std::string_view> pieces;
  std::vector<size_t> starts;  // logical start of each piece
  size_t total = 0;
  // The piece last used. Reading mostly forward then needs no search, but even const calls write
  // to it, so one object must not be read from two threads at once.
  mutable size_t cur = 0;

  size_t size() const { return total; }
  void locate(size_t i) const {
    if (i >= starts[cur] && i < starts[cur] + pieces[cur].size()) return;
    // The last piece that starts at or before i. With starts 0 and 5, i = 4 gives piece 0 and i =
    // 5 gives piece 1. The position must be below `total`.
    cur = std::upper_bound(starts.begin(), starts.end(), i) - starts.begin() - 1;
  }
  unsigned char at(size_t i) const {
    locate(i);
    return static_cast<unsigned char>(pieces[cur][i - starts[cur]]);
  }
  size_t find(char c, size_t from) const {
    if (from >= total) return std::string_view::npos;
    locate(from);
    for (size_t k = cur; k < pieces.size(); ++k) {
      const size_t off = k == cur ? from - starts[k] : 0;
      const size_t hit = pieces[k].find(c, off);
      if (hit != std::string_view::npos) return starts[k] + hit;
    }
    return std::string_view::npos;
  }
  size_t findAngle(size_t from) const {
    if (from >= total) return total;
    locate(from);
    for (size_t k = cur; k < pieces.size(); ++k) {
      const size_t off = k == cur ? from - starts[k] : 0;
      const size_t hit = pieces[k].find_first_of("<>", off);
      if (hit != std::string_view::npos) return starts[k] + hit;
    }
    return total;
  }
  // A range that spans a removed comment comes out joined, so "<ti<!-- x -->me>" reads as
  // "<time>".
  void copy(size_t from, size_t to, std::string& out) const {
    if (from >= to) return;
    locate(from);
    for (size_t k = cur; k < pieces.size() && starts[k] < to; ++k) {
      const size_t a = std::max(from, starts[k]) - starts[k];
      const size_t b = std::min(to, starts[k] + pieces[k].size()) - starts[k];
      out.append(pieces[k].substr(a, b - a));
    }
  }
};

// Comments are looked for in the original text only, so pieces that happen to form a new "<!--"
// once joined are not cut again. A comment that is never closed drops the rest of the text.
PiecedText withoutComments(std::string_view s) {
  PiecedText text;
  size_t pos = 0;
  while (pos <= s.size()) {
    const size_t open = s.find("<!--", pos);
    const size_t keepEnd = open == std::string_view::npos ? s.size() : open;
    if (keepEnd > pos) {
      text.starts.push_back(text.total);
      text.pieces.push_back(s.substr(pos, keepEnd - pos));
      text.total += keepEnd - pos;
    }
    if (open == std::string_view::npos) break;
    // Starts past the four opening characters, so the dashes of "<!-->" cannot serve as the end
    // too.
    const size_t close = s.find("-->", open + 4);
    if (close == std::string_view::npos) break;
    pos = close + 3;
  }
  // A text that is all comment still gets one empty piece, so that index 0 exists.
  if (text.pieces.empty()) {
    text.pieces.push_back({});
    text.starts.push_back(0);
  }
  return text;
}

// elementAt casts an index in kElements to this enum, so both lists must keep the same order.
enum class Element { trkpt, rtept, trkseg, trk, rte, ele, time, name };
constexpr std::string_view kElements[] = {"trkpt", "rtept", "trkseg", "trk", "rte", "ele", "time", "name"};

// Up to `bytes` bytes of the text from `from`, as a string (for the space tests that want a view).
template <class Text>
std::string window(const Text& t, size_t from, size_t bytes) {
  std::string out;
  t.copy(from, std::min(t.size(), from + bytes), out);
  return out;
}

// Decides ASCII without copying. Only the lead bytes listed here go on to spaceAt, so a new wide
// space added there needs its lead byte here as well.
template <class Text>
size_t spaceIn(const Text& t, size_t i) {
  if (i >= t.size()) return 0;
  const unsigned char c = t.at(i);
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0d) ? 1 : 0;
  if (c != 0xc2 && c != 0xe1 && c != 0xe2 && c != 0xe3 && c != 0xef) return 0;
  return spaceAt(window(t, i, 3), 0);
}

template <class Text>
bool startsWith(const Text& t, size_t at, std::string_view lit) {
  if (at + lit.size() > t.size()) return false;
  for (size_t k = 0; k < lit.size(); ++k)
    if (t.at(at + k) != static_cast<unsigned char>(lit[k])) return false;
  return true;
}

bool isNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isNameChar(unsigned char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The offsets count in the text view, not in the original bytes. The attribute text runs from just
// after the element's name up to the '>'.
struct Tag {
  bool closing = false;
  Element element = Element::trk;
  size_t attrFrom = 0;
  size_t attrTo = 0;  // the '>'
  bool selfClosing = false;
};

// The character after the name must end it, so "trk" does not match at "trkpt", whatever the order
// of the list.
template <class Text>
bool elementAt(const Text& t, size_t at, Element& element, size_t& end) {
  for (size_t k = 0; k < std::size(kElements); ++k) {
    if (!startsWith(t, at, kElements[k])) continue;
    const size_t after = at + kElements[k].size();
    if (after >= t.size()) continue;
    const unsigned char c = t.at(after);
    if (c == '/' || c == '>' || spaceIn(t, after) > 0) {
      element = static_cast<Element>(k);
      end = after;
      return true;
    }
  }
  return false;
}

// The tag at `p` (a '<'), or none; `resume` is where the next '<' may be looked for.
template <class Text>
std::optional<Tag> tagAt(const Text& t, size_t p, size_t& resume) {
  const size_t n = t.size();
  Tag tag;
  size_t i = p + 1;
  if (i < n && t.at(i) == '/') {
    tag.closing = true;
    ++i;
  }
  size_t end = 0;
  bool found = false;
  if (i < n && isNameStart(t.at(i))) {
    // Steps over a namespace prefix, so "<gpx:trkpt" is tried as "trkpt" after the colon.
    size_t j = i + 1;
    while (j < n && isNameChar(t.at(j)))
      ++j;
    if (j < n && t.at(j) == ':') found = elementAt(t, j + 1, tag.element, end);
  }
  if (!found) found = elementAt(t, i, tag.element, end);
  if (!found) {
    resume = p + 1;
    return std::nullopt;
  }
  const size_t stop = t.findAngle(end);
  // A '<' before any '>' means this tag was never finished. The search resumes at that '<', so the
  // tag it opens is not lost.
  if (stop >= n || t.at(stop) == '<') {
    resume = stop;
    return std::nullopt;
  }
  tag.attrFrom = end;
  tag.attrTo = stop;
  tag.selfClosing = stop > end && t.at(stop - 1) == '/';
  resume = stop + 1;
  return tag;
}

// The value of attribute `name` in the attribute text [from, to): the first place where the name stands
// at the start or after white space, then "=" with optional space around and a quote; up to the next quote.
template <class Text>
std::optional<std::string> attribute(const Text& t, size_t from, size_t to, std::string_view name) {
  bool afterSpace = true;
  size_t k = from;
  while (k < to) {
    // The name must follow a space, so lat is not found inside xlat="1".
    if (afterSpace && startsWith(t, k, name) && k + name.size() <= to) {
      size_t j = k + name.size();
      while (j < to) {
        const size_t w = spaceIn(t, j);
        if (w == 0) break;
        j += w;
      }
      if (j < to && t.at(j) == '=') {
        ++j;
        while (j < to) {
          const size_t w = spaceIn(t, j);
          if (w == 0) break;
          j += w;
        }
        if (j < to && (t.at(j) == '"' || t.at(j) == '\'')) {
          const size_t start = ++j;
          while (j < to && t.at(j) != '"' && t.at(j) != '\'')
            ++j;
          if (j >= to) return std::nullopt;
          std::string out;
          t.copy(start, j, out);
          return out;
        }
      }
    }
    const size_t w = spaceIn(t, k);
    afterSpace = w > 0;
    k += w > 0 ? w : 1;
  }
  return std::nullopt;
}

constexpr size_t kTextUnits = 400;

// The text after a tag: a CDATA section's content, else the run up to the next '<'; at most 400 UTF-16
// units, malformed UTF-8 replaced.
template <class Text>
std::string textAfter(const Text& t, size_t from) {
  const size_t n = t.size();
  size_t i = from;
  // Only the CDATA test needs this skip. A plain run is taken from `from`, spaces included, and
  // the parsers trim it.
  while (i < n && t.at(i) <= 32)
    ++i;
  // 400 units never take more than 1,600 bytes.
  constexpr size_t kBytes = kTextUnits * 4;
  std::string raw;
  if (startsWith(t, i, "<![CDATA[")) {
    // Two bytes more than the limit, so that a "]]>" starting at offset 1599 is seen whole: it
    // ends at 1601, the last byte of the window.
    raw = window(t, i + 9, kBytes + 2);
    const size_t close = raw.find("]]>");
    if (close != std::string::npos) raw.resize(close);
  } else {
    const size_t next = t.find('<', from);
    const size_t to = next == std::string_view::npos ? n : next;
    t.copy(from, std::min(to, from + kBytes), raw);
  }
  return fromUtf16(toUtf16(utf16Prefix(raw, kTextUnits)));
}

// Goes through the text once and does not search what it has put in. `from` must not be empty, or
// the loop would never advance.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (s.find(from) == std::string::npos) return;
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos);
  s = std::move(out);
}

template <class Text>
GpxTrack scan(const Text& t, size_t maxPoints) {
  GpxTrack track;
  int32_t segment = 0;
  bool open = false;
  std::optional<double> lat, lon, ele;
  std::optional<int64_t> time;
  bool nameAllowed = false;

  // Closes the open point, if there is one. Without a position it is dropped silently; with a
  // position but no time it is only counted. Otherwise all five columns grow by one together, so
  // that one index means the same point in each.
  const auto finish = [&] {
    if (!open) return;
    open = false;
    if (!lat || !lon) return;
    if (!time) {
      ++track.untimed;
      return;
    }
    // Set only when another usable point turns up, so a track of exactly maxPoints points is not
    // called truncated.
    if (track.times.size() >= maxPoints) {
      track.truncated = true;
      return;
    }
    track.times.push_back(*time);
    track.lats.push_back(*lat);
    track.lons.push_back(*lon);
    track.eles.push_back(ele ? *ele : std::nan(""));
    track.segments.push_back(segment);
  };

  size_t p = t.find('<', 0);
  while (p != std::string_view::npos && !track.truncated) {
    size_t resume = 0;
    const auto tag = tagAt(t, p, resume);
    if (!tag) {
      p = t.find('<', resume);
      continue;
    }
    const bool opening = !tag->closing;
    switch (tag->element) {
      case Element::trk:
      case Element::rte:
      case Element::trkseg:
        // A point still open ends here even if its own closing tag is missing.
        finish();
        // The number tells runs of points apart and does not count them: points in the first
        // trkseg of the first trk get 2.
        if (opening) ++segment;
        // A name counts only inside a trk or rte, so one in the file's metadata is ignored. A
        // trkseg leaves this as it is, so a name written after a segment is still taken.
        if (tag->element != Element::trkseg) nameAllowed = opening && !tag->selfClosing;
        break;
      case Element::trkpt:
      case Element::rtept:
        finish();
        if (opening) {
          open = true;
          // Cleared so that nothing of the previous point can pass into this one.
          lat = lon = ele = std::nullopt;
          time = std::nullopt;
          if (auto text = attribute(t, tag->attrFrom, tag->attrTo, "lat")) {
            const auto v = parseNumber(*text);
            if (v && std::isfinite(*v) && std::fabs(*v) <= 90) lat = v;
          }
          if (auto text = attribute(t, tag->attrFrom, tag->attrTo, "lon")) {
            const auto v = parseNumber(*text);
            if (v && std::isfinite(*v) && std::fabs(*v) <= 180) lon = v;
          }
          // A position of exactly 0, 0 is treated as no position, and finish then drops the point.
          if (lat && lon && *lat == 0 && *lon == 0) lat = lon = std::nullopt;
          if (tag->selfClosing) finish();
        }
        break;
      case Element::ele:
        // The first readable elevation wins; an unreadable one leaves room for a later one. The
        // time below follows the same rule.
        if (opening && !tag->selfClosing && open && !ele) {
          const auto v = parseNumber(textAfter(t, tag->attrTo + 1));
          if (v && std::isfinite(*v) && std::fabs(*v) < 1e5) ele = v;
        }
        break;
      case Element::time:
        if (opening && !tag->selfClosing && open && !time) time = parseGpxTime(textAfter(t, tag->attrTo + 1));
        break;
      case Element::name:
        if (opening && !tag->selfClosing && !open && nameAllowed && !track.name) {
          std::string text = textAfter(t, tag->attrTo + 1);
          replaceAll(text, "&lt;", "<");
          replaceAll(text, "&gt;", ">");
          replaceAll(text, "&quot;", "\"");
          replaceAll(text, "&apos;", "'");
          // The ampersand must come last: "&amp;lt;" then ends as "&lt;", where an earlier turn
          // would make it "<".
          replaceAll(text, "&amp;", "&");
          const std::string_view trimmed = trimText(text);
          if (!trimmed.empty()) track.name = utf16Prefix(trimmed, 100);
        }
        break;
    }
    p = track.truncated ? std::string_view::npos : t.find('<', resume);
  }
  // Keeps a last point whose closing tag is missing. After a truncation it is skipped, since the
  // point just opened has had none of its children read and would be counted as untimed.
  if (!track.truncated) finish();
  return track;
}

// `order` holds the old index for each new place: {2, 0, 1} turns a, b, c into c, a, b.
template <class T>
void reorder(std::vector<T>& column, const std::vector<uint32_t>& order) {
  std::vector<T> sorted;
  sorted.reserve(column.size());
  for (uint32_t i : order)
    sorted.push_back(column[i]);
  column = std::move(sorted);
}

void sortByTime(GpxTrack& track) {
  if (std::is_sorted(track.times.begin(), track.times.end())) return;
  std::vector<uint32_t> order(track.times.size());
  std::iota(order.begin(), order.end(), 0u);
  // Stable, so points with equal times keep the file's order. The comparison reads track.times, so
  // the order must be complete before that column is rearranged.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return track.times[a] < track.times[b]; });
  reorder(track.times, order);
  reorder(track.lats, order);
  reorder(track.lons, order);
  reorder(track.eles, order);
  reorder(track.segments, order);
}

}  // namespace

// Gives milliseconds since 1970 in UTC, or none when any part does not fit. The two helpers move i
// only when they succeed. "2024-06-03T10:00:00+02:00" gives 1717401600000, which is 08:00 UTC.
std::optional<int64_t> parseGpxTime(std::string_view text) {
  const std::string_view s = trimText(text);
  size_t i = 0;
  const auto digits = [&](size_t count) -> std::optional<int> {
    if (i + count > s.size()) return std::nullopt;
    int v = 0;
    for (size_t k = 0; k < count; ++k) {
      if (!isDigit(s[i + k])) return std::nullopt;
      v = v * 10 + (s[i + k] - '0');
    }
    i += count;
    return v;
  };
  const auto literal = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  const auto year = digits(4);
  if (!year || !literal('-')) return std::nullopt;
  const auto month = digits(2);
  if (!month || !literal('-')) return std::nullopt;
  const auto day = digits(2);
  if (!day || i >= s.size() || (s[i] != 'T' && s[i] != 't' && s[i] != ' ')) return std::nullopt;
  ++i;
  const auto hour = digits(2);
  if (!hour || !literal(':')) return std::nullopt;
  const auto minute = digits(2);
  if (!minute) return std::nullopt;
  int second = 0;
  int millis = 0;
  if (literal(':')) {
    const auto sec = digits(2);
    if (!sec) return std::nullopt;
    second = *sec;
    if (i < s.size() && (s[i] == '.' || s[i] == ',') && i + 1 < s.size() && isDigit(s[i + 1])) {
      ++i;
      int taken = 0;
      while (i < s.size() && isDigit(s[i])) {
        // Digits past the third are read but cut off, not rounded: ".1239" gives 123. The loop
        // after this one fills up short fractions, so ".5" gives 500.
        if (taken < 3) {
          millis = millis * 10 + (s[i] - '0');
          ++taken;
        }
        ++i;
      }
      for (; taken < 3; ++taken)
        millis *= 10;
    }
  }
  while (i < s.size()) {
    const size_t w = spaceAt(s, i);
    if (w == 0) break;
    i += w;
  }
  // A time without a zone keeps 0 and is thus read as UTC.
  int offsetMin = 0;
  if (i < s.size()) {
    if (s[i] == 'Z' || s[i] == 'z') {
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      const int sign = s[i] == '-' ? -1 : 1;
      ++i;
      const auto hours = digits(2);
      if (!hours) return std::nullopt;
      int minutes = 0;
      if (i < s.size()) {
        const size_t save = i;
        literal(':');
        const auto m = digits(2);
        if (!m) {
          // Putting i back leaves text unread, so the check at the end refuses "+02:", while
          // "+02", "+0230" and "+02:30" pass.
          i = save;
        } else {
          minutes = *m;
        }
      }
      if (*hours > 14 || minutes > 59) return std::nullopt;
      offsetMin = sign * (*hours * 60 + minutes);
    }
  }
  if (i != s.size()) return std::nullopt;
  // Hour 24, second 60 and a day past the month's end are let through and roll on: 31 June becomes
  // 1 July.
  if (*year < 1970 || *year > 2200 || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 24 ||
      *minute > 59 || second > 60)
    return std::nullopt;
  const int64_t days = daysFromCivil(*year, *month, *day);
  const int64_t seconds = ((days * 24 + *hour) * 60 + *minute) * 60 + second;
  // The offset is taken off because a zone ahead of UTC shows a later clock time for the same
  // moment.
  return seconds * 1000 + millis - int64_t{offsetMin} * 60'000;
}

GpxTrack parseGpx(std::string_view utf8, size_t maxPoints) {
  GpxTrack track = utf8.find("<!--") == std::string_view::npos ? scan(FlatText{utf8}, maxPoints)
                                                               : scan(withoutComments(utf8), maxPoints);
  sortByTime(track);
  return track;
}

void checkTrackSize(const std::string& path) {
  // A file of exactly the limit passes. file_size throws by itself when the file cannot be found.
  if (static_cast<int64_t>(std::filesystem::file_size(path)) > kGpxMaxFileBytes)
    throw GpxProblem("This file is larger than 64 MB.");
}

OpenTrack readTrackFile(const std::string& path) {
  checkTrackSize(path);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::system_error(errno, std::generic_category(), "opening " + path);
  std::string bytes;
  // One byte past the limit tells a file that grew since its size was checked.
  bytes.resize(std::min<int64_t>(kGpxMaxFileBytes + 1, std::filesystem::file_size(path) + 1));
  size_t used = 0;
  while (true) {
    if (used == bytes.size()) {
      if (bytes.size() > static_cast<size_t>(kGpxMaxFileBytes)) break;
      bytes.resize(std::min<size_t>(bytes.size() * 2, kGpxMaxFileBytes + 1));
    }
    const size_t got = std::fread(bytes.data() + used, 1, bytes.size() - used, file);
    used += got;
    // fread returns 0 at the end and on an error alike; ferror tells them apart, and must be asked
    // before the file is closed.
    if (got == 0) break;
  }
  const bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) throw std::system_error(EIO, std::generic_category(), "reading " + path);
  if (used > static_cast<size_t>(kGpxMaxFileBytes)) throw GpxProblem("This file is larger than 64 MB.");
  bytes.resize(used);
  auto track = std::make_shared<GpxTrack>(parseGpx(bytes));
  bytes = {};
  // Points with a position but no time earn their own message, since such a file is a track after
  // all.
  if (track->isEmpty())
    throw GpxProblem(track->untimed == 0 ? "This is not a GPX file with a track."
                                         : "This track has no times, so nothing can be matched to it.");
  std::string name = track->name ? *track->name : std::filesystem::path(path).stem().string();
  return OpenTrack{std::move(name), std::move(track)};
}

}  // namespace ombrel::geotag

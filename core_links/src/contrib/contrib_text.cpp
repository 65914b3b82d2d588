/*
 * Makes text from strangers fit to show or to use as a file name, and decides how many
 * contributions may be added without asking. Text is walked through forEachCodePoint, so cuts fall
 * between code points. safeFileName builds on the other functions: folders and invisible
 * characters go first, then dots and spaces at the ends, then the extension is split off and the
 * rest cut to length. The functions keep no state between calls, and the current time is passed
 * in.
 */
#include "core_links/src/contrib/contrib_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core_base/src/utf16.h"
#include "core_media/src/text_util.h"

namespace ombrel::links {

namespace {

// Inclusive ranges in decimal. Among them are the zero width joiner (8205), so joined emoji come
// apart into their parts, and the direction overrides (8237 and 8238), which can make a name read
// in another order than it is stored.
constexpr std::array<std::pair<char32_t, char32_t>, 18> kFormatRanges = {{{173, 173},
                                                                          {1536, 1541},
                                                                          {1564, 1564},
                                                                          {1757, 1757},
                                                                          {1807, 1807},
                                                                          {2274, 2274},
                                                                          {6158, 6158},
                                                                          {8203, 8207},
                                                                          {8232, 8238},
                                                                          {8288, 8303},
                                                                          {65279, 65279},
                                                                          {65529, 65531},
                                                                          {69821, 69821},
                                                                          {69837, 69837},
                                                                          {78896, 78911},
                                                                          {113824, 113827},
                                                                          {119155, 119162},
                                                                          {917505, 917631}}};

constexpr size_t kMaxContributorCodePoints = 60;

// isInvisibleCodePoint covers these five as well; cleanContributorText asks here so that they part
// words instead of vanishing.
bool isLineBreakOrTab(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

void appendUtf8(std::string& out, char32_t c) {
  char buffer[4];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
  // A surrogate or a value above U+10FFFF sets the error and adds nothing.
  if (!error) out.append(buffer, static_cast<size_t>(length));
}

// Decodes UTF-8 a code point at a time, invalid sequences as U+FFFD.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
  int32_t i = 0;
  // ICU's macros index with int32_t, so the text must be shorter than 2 GiB.
  const auto length = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  while (i < length) {
    int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    // The callback gets the source bytes beside the code point. trimDotsAndSpace keeps those bytes
    // as they are, while callers that encode the point again turn a broken sequence into U+FFFD.
    visit(static_cast<char32_t>(c), text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
}

bool isWhiteSpace(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c)) || media::isUnicodeSpace(c);
}

}  // namespace

bool isInvisibleCodePoint(char32_t c) {
  // The last test finds the two non-characters that end each plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  if (c <= 31 || (c >= 127 && c <= 159) || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xE000 && c <= 0xF8FF) ||
      c >= 0xF0000 || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
    return true;
  for (const auto& [low, high] : kFormatRanges)
    if (c >= low && c <= high) return true;
  return false;
}

std::string cleanContributorText(std::string_view text) {
  std::string out;
  bool pendingSpace = false;
  // A space is held back until a visible character follows, so none is written at either end and a
  // run becomes one: " Ann\n\t Lee " gives "Ann Lee". Other invisible characters disappear without
  // parting the letters around them.
  forEachCodePoint(text, [&](char32_t point, std::string_view) {
    if (isInvisibleCodePoint(point)) {
      if (isLineBreakOrTab(point) && !out.empty()) pendingSpace = true;
      return;
    }
    if (isWhiteSpace(point)) {
      if (!out.empty()) pendingSpace = true;
      return;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    appendUtf8(out, point);
  });
  // The cut at 60 code points can end on a space, hence the trim after it.
  return media::trimText(codePointPrefix(out, kMaxContributorCodePoints));
}

std::string trimDotsAndSpace(std::string_view text) {
  std::vector<std::pair<char32_t, std::string_view>> points;
  forEachCodePoint(text, [&](char32_t point, std::string_view bytes) { points.emplace_back(point, bytes); });
  auto trimmed = [](char32_t c) { return c == '.' || isWhiteSpace(c); };
  // Dots and spaces inside the text stay: ". a.b. " gives "a.b". A text of dots alone gives an
  // empty string.
  size_t begin = 0, end = points.size();
  while (begin < end && trimmed(points[begin].first))
    ++begin;
  while (end > begin && trimmed(points[end - 1].first))
    --end;
  std::string out;
  for (size_t i = begin; i < end; ++i)
    out.append(points[i].second);
  return out;
}

std::string cutToUtf8Bytes(std::string_view text, size_t maxBytes) {
  std::string cut;
  bool full = false;
  forEachCodePoint(text, [&](char32_t point, std::string_view) {
    // Once a code point does not fit, later shorter ones are skipped too, so the result stays a
    // prefix.
    if (full) return;
    std::string encoded;
    appendUtf8(encoded, point);
    if (cut.size() + encoded.size() > maxBytes) {
      full = true;
      return;
    }
    cut += encoded;
  });
  // Trimmed after the cut, which can bare a dot or space: "ab. é" at 5 bytes stops before the
  // two-byte é, and "ab. " becomes "ab".
  std::string trimmed = trimDotsAndSpace(cut);
  return trimmed.empty() ? "photo" : trimmed;
}

bool isSafeExtension(std::string_view text) {
  size_t units = utf16Length(text);
  if (units < 1 || units > 16) return false;
  bool letters = false, others = false;
  forEachCodePoint(text, [&](char32_t point, std::string_view) {
    // Letters and numbers of any script count, combining marks do not. "mp4" passes, "123" has no
    // letter and "tar gz" holds a space.
    auto mask = U_GET_GC_MASK(static_cast<UChar32>(point));
    if (mask & U_GC_L_MASK)
      letters = true;
    else if (!(mask & U_GC_N_MASK))
      others = true;
  });
  return letters && !others;
}

std::optional<std::string> extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  // ".jpg" has no extension, as its dot is the first character; "a." fails later in
  // isSafeExtension, because nothing follows the dot.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  if (!isSafeExtension(extension)) return std::nullopt;
  return std::string(extension);
}

std::string safeFileName(std::string_view name, std::string_view fallbackExtension) {
  std::string path(name);
  // Backslashes are made slashes so that a Windows path loses its folders too: "C:\pics\a.jpg"
  // gives "a.jpg".
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string_view last = path;
  if (size_t slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
  std::string kept;
  forEachCodePoint(last, [&](char32_t point, std::string_view) {
    if (isInvisibleCodePoint(point)) return;
    switch (point) {
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        kept.push_back('_');
        return;
      default:
        appendUtf8(kept, point);
    }
  });
  std::string base = trimDotsAndSpace(kept);
  if (base.empty()) base = "photo";
  std::optional<std::string> extension = extensionOf(base);
  // Cuts at the dot extensionOf found. Text after the last dot that is no safe extension stays in
  // the base: "a.b c" with the fallback "jpg" gives "a.b c.jpg".
  if (extension)
    base.resize(base.rfind('.'));
  else if (isSafeExtension(fallbackExtension))
    extension = std::string(fallbackExtension);
  if (!extension) return cutToUtf8Bytes(base, 200);
  // 199 leaves one byte for the dot: with "jpg" the base gets 196 bytes, and 196 + 1 + 3 = 200. A
  // safe extension has at most 16 UTF-16 units, thus at most 48 bytes, so the subtraction cannot
  // wrap.
  return cutToUtf8Bytes(base, 199 - extension->size()) + "." + *extension;
}

std::optional<int64_t> plausibleModifiedMs(int64_t ms, int64_t nowMs) {
  constexpr int64_t kEndOf1989 = 631151999999;
  constexpr int64_t kDay = 86400000;
  // 631151999999 itself is refused and 631152000000, the first moment of 1990 in UTC, passes; a
  // time exactly one day ahead of now still passes.
  if (ms > kEndOf1989 && ms <= nowMs + kDay) return ms;
  return std::nullopt;
}

int autoAddAllowance(const std::vector<AutoAdded>& history, const std::vector<int64_t>& sizes,
                     int64_t nowMs) {
  constexpr int64_t kDay = 86400000;
  constexpr int64_t kMaxFiles = 200;
  constexpr int64_t kMaxBytes = 2000000000;
  int64_t bytes = 0, files = 0;
  for (const auto& batch : history)
    if (batch.ms > nowMs - kDay && batch.ms <= nowMs) {
      // The window leaves out the moment exactly 24 hours ago, and a batch dated after now is not
      // counted.
      bytes += batch.bytes;
      files += batch.files;
    }
  int allowed = 0;
  for (int64_t size : sizes) {
    // Stops at the first file that does not fit, even if a later one would, so the result is a
    // count from the front. With 1500000000 bytes in the history, sizes 300000000, 400000000 and
    // 10000000 give 1: the second would reach 2200000000.
    if (files + 1 > kMaxFiles) break;
    bytes += size;
    if (bytes > kMaxBytes) break;
    ++files;
    ++allowed;
  }
  return allowed;
}

}  // namespace ombrel::links

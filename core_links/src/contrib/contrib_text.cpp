#include "core_links/src/contrib/contrib_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <utility>

#include "core_base/src/utf16.h"
#include "core_media/src/text_util.h"

namespace ombrel::links {

namespace {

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

bool isLineBreakOrTab(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

void appendUtf8(std::string& out, char32_t c) {
  char buffer[4];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
  if (!error) out.append(buffer, static_cast<size_t>(length));
}

}  // namespace

bool isInvisibleCodePoint(char32_t c) {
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
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    const auto point = static_cast<char32_t>(c);
    if (isInvisibleCodePoint(point)) {
      if (isLineBreakOrTab(point) && !out.empty()) pendingSpace = true;
      continue;
    }
    if (u_isUWhiteSpace(c) || media::isUnicodeSpace(point)) {
      if (!out.empty()) pendingSpace = true;
      continue;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    appendUtf8(out, point);
  }
  return media::trimText(codePointPrefix(out, kMaxContributorCodePoints));
}

}  // namespace ombrel::links

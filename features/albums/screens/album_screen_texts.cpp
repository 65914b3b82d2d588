/*
 * Small string rules that turn raw input into what the album screens show or keep: key text into a
 * search character, counts into subtitles, locations into paths, typed names into trimmed ones. No
 * function keeps state, so they can be called in any order. Input with nothing usable comes back
 * as an empty optional where the caller has to tell it from real text.
 */
#include "features/albums/screens/album_screen_texts.h"

#include <algorithm>

#include "core_base/src/utf16.h"

namespace ombrel {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The first code point of UTF-8 text; nothing when it does not decode.
std::optional<char32_t> firstCodePoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte's high bits give the sequence length: 0xC3 is 110 in its top three bits, so two
  // bytes. A stray continuation byte such as 0x80 fits no case and gets 0.
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  if (length == 0 || text.size() < length || !isValidUtf8(text.substr(0, length))) return std::nullopt;
  char32_t point = length == 1   ? lead
                   : length == 2 ? (lead & 0x1F)
                   : length == 3 ? (lead & 0x0F)
                                 : (lead & 0x07);
  // Each continuation byte adds its low six bits. For "é", bytes C3 A9, the lead leaves 3, and 3 *
  // 64 + 0x29 gives 0xE9.
  for (size_t i = 1; i < length; ++i)
    point = (point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return point;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string withShortcut(const std::string& label, const std::string& key) {
  return label + " (" + key + ")";
}

std::optional<std::string> typedCharacter(std::string_view text) {
  if (text.empty() || text == "/" || text == "?") return std::nullopt;
  // The first code point alone decides, but the whole text is returned, so a key that types
  // several code points keeps them all.
  const auto point = firstCodePoint(text);
  if (!point) return std::nullopt;
  if (*point <= 32 || *point == 127 || (*point >= 0xF700 && *point <= 0xF8FF)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> withCount(const std::optional<std::string>& detail, std::optional<int64_t> count) {
  std::string countText;
  if (count) countText = *count == 1 ? "1 item" : std::to_string(*count) + " items";
  // An empty detail counts as absent, so no separator is left without text before it.
  if (detail && !detail->empty()) return countText.empty() ? *detail : *detail + " · " + countText;
  if (!countText.empty()) return countText;
  return std::nullopt;
}

double albumRowIndent(int depth) {
  // Depth 2 gives 56. Depth 7 is held at 5 and gives 116, so deep trees stop moving to the right.
  return 16.0 + 20.0 * std::clamp(depth, 0, kAlbumRowMaxDepth);
}

std::string locationPath(std::string_view location) {
  const size_t end = location.find_first_of("?#");
  const std::string_view path = location.substr(0, end);
  std::string decoded;
  decoded.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // An escape needs two hex digits after the sign: "a%20b" becomes "a b", while "50%" and "%zz"
    // are copied as they stand. A plus sign is not turned into a blank.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int high = hexValue(path[i + 1]), low = hexValue(path[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(path[i]);
  }
  return decoded;
}

std::optional<std::string> submittedAlbumName(std::string_view typed) {
  size_t start = 0, end = typed.size();
  while (start < end && isBlank(typed[start]))
    ++start;
  while (end > start && isBlank(typed[end - 1]))
    --end;
  // Both ends meet when the text is empty or all blanks. Blanks inside a name stay.
  if (start == end) return std::nullopt;
  return std::string(typed.substr(start, end - start));
}

}  // namespace ombrel

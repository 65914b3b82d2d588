/*
 * Turns typed text into a usable file name and finds how much of a name the rename prompt selects.
 * The text is decoded from UTF-8 to code points, filtered, trimmed and cut there, then encoded
 * again, so a cut cannot split a character. Lengths are still counted in UTF-8 bytes, as the limit
 * is. The rename part searches the bytes directly, since a dot byte is never part of a longer
 * UTF-8 character.
 */
#include "features/files/commands/file_name_rule.h"

#include "core_base/src/utf16.h"
#include "features/files/index/files_index.h"

namespace ombrel::files {
namespace {

// Code points of valid UTF-8, one U+FFFD for each invalid byte.
struct CodePoint {
  char32_t value;
  // How far the decoder moves on: 1 for a bad byte, so that decoding resumes at the very next one.
  size_t bytes;
};

CodePoint codePointAt(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t need = lead < 0x80           ? 1
                : (lead >> 5) == 0x6  ? 2
                : (lead >> 4) == 0xe  ? 3
                : (lead >> 3) == 0x1e ? 4
                                      : 0;
  // Also catches a character cut off by the end of the text, before its missing bytes would be
  // read.
  if (need == 0 || at + need > text.size()) return {0xfffd, 1};
  if (need == 1) return {lead, 1};
  // The shift leaves the payload bits of the lead byte: need 2 gives the mask 0x1f. For the bytes
  // c3 a9 the value is 3, then 3 * 64 + 0x29 = 0xe9.
  char32_t value = lead & (0x7f >> need);
  for (size_t i = 1; i < need; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return {0xfffd, 1};
    value = (value << 6) | (byte(at + i) & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters: re-encoding them would make
  // text that is not UTF-8.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[need] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return {0xfffd, 1};
  return {value, need};
}

size_t utf8Bytes(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (size_t at = 0; at < text.size();) {
    auto point = codePointAt(text, at);
    out.push_back(point.value);
    at += point.bytes;
  }
  return out;
}

std::string encode(std::u32string_view points) {
  std::string out;
  for (char32_t c : points) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

size_t bytesOf(std::u32string_view points) {
  size_t n = 0;
  for (char32_t c : points)
    n += utf8Bytes(c);
  return n;
}

std::u32string_view trimmed(std::u32string_view text) {
  while (!text.empty() && isNameSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isNameSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> cleanFileName(std::string_view text) {
  std::u32string points;
  for (char32_t c : decode(text)) {
    if (c == U'/' || c == U'\\')
      points.push_back(U'-');
    else if (c > 0x1f && c != 0x7f)
      points.push_back(c);
  }
  // A view into `points`, which must stay unchanged from here on.
  std::u32string_view name = trimmed(points);
  if (name.empty() || name == U"." || name == U"..") return std::nullopt;
  if (bytesOf(name) <= kFileNameBytes) return encode(name);

  // A dot and 1 to 16 characters that are neither dots nor white space, at the end.
  std::u32string_view extension;
  size_t dot = name.rfind(U'.');
  if (dot != std::u32string_view::npos) {
    auto tail = name.substr(dot + 1);
    // With its dot such an extension takes at most 1 + 16 * 4 = 65 bytes, so at least 135 of the
    // 200 remain for the stem.
    bool plain = !tail.empty() && tail.size() <= 16;
    for (char32_t c : tail)
      if (isNameSpace(c) || c == 0x85) plain = false;
    if (plain) extension = name.substr(dot);
  }
  auto stem = name.substr(0, name.size() - extension.size());
  const size_t room = kFileNameBytes - std::min(kFileNameBytes, bytesOf(extension));
  size_t used = 0, kept = 0;
  // For 300 times "a" and ".pdf", room is 196, so 196 letters stay and the result has 200 bytes.
  while (kept < stem.size() && used + utf8Bytes(stem[kept]) <= room)
    used += utf8Bytes(stem[kept++]);
  auto part = stem.substr(0, kept);
  // The cut may end just after a space from inside the name, which the first trim could not reach.
  while (!part.empty() && isNameSpace(part.back()))
    part.remove_suffix(1);
  if (part.empty()) return std::nullopt;
  return encode(part) + encode(extension);
}

size_t renameSelectionEnd(std::string_view name) {
  size_t dot = name.rfind('.');
  // "Report.pdf" gives 6, ".env" gives 4.
  if (dot == std::string_view::npos || dot == 0) return utf16Length(name);
  return utf16Length(name.substr(0, dot));
}

}  // namespace ombrel::files

/*
 * Converts, cleans and joins text held as bytes, mostly UTF-8. appendUtf8 writes one code point
 * and decodeOne reads one strictly. sanitizeUtf8 and trimText both walk their input with decodeOne
 * and differ at a malformed byte: the first replaces it, the second stops there. The functions
 * share no state and return new values.
 */
#include "core_media/src/text_util.h"

#include <cstdint>

namespace ombrel::media {

namespace {

// Does not check c: its callers pass a byte value or U+FFFD, both valid code points.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one code point at i; answers its length, or 0 when the sequence is malformed.
size_t decodeOne(std::string_view s, size_t i, char32_t& out) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  size_t len;
  char32_t cp;
  // Smallest value that needs this length; anything below it is an overlong form. C0 80 gives cp
  // 0, under 0x80, and is refused.
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

}  // namespace

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Without the unsigned cast, bytes from 0x80 up would turn negative where char is signed. 0xE9
  // becomes C3 A9.
  for (char ch : bytes)
    appendUtf8(out, static_cast<uint8_t>(ch));
  return out;
}

std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    size_t n = decodeOne(bytes, i, cp);
    if (n == 0) {
      appendUtf8(out, 0xFFFD);
      // Moves on by one byte only, so a valid character after a broken start survives: E2 82 41
      // gives two U+FFFD, then A.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool isUnicodeSpace(char32_t c) {
  // 0xFEFF is the byte order mark, so trimText strips that too.
  return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

std::string trimText(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    char32_t cp;
    size_t n = decodeOne(text, start, cp);
    if (n == 0 || !isUnicodeSpace(cp)) break;
    start += n;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t k = end - 1;
    while (k > start && (static_cast<uint8_t>(text[k]) & 0xC0) == 0x80 && end - k < 4)
      --k;
    char32_t cp;
    size_t n = decodeOne(text, k, cp);
    // The code point must end exactly at end. In "a", space, 0x80 the step back lands on the
    // space, which covers one byte of two, so nothing is trimmed.
    if (n == 0 || k + n != end || !isUnicodeSpace(cp)) break;
    end = k;
  }
  return std::string(text.substr(start, end - start));
}

std::string joinText(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces)
    out.append(p);
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace ombrel::media

/*
 * Converts, measures, cuts and compares UTF-8 text by UTF-16 units or code points. The functions
 * that read UTF-8 share one decoder, which moves forward at least one byte per call, so their
 * loops end on malformed input too. Validation uses the decoder's optional flag; the others take
 * the replacement character and go on. The prefix functions decode just to find the cut and then
 * copy the original bytes, malformed ones included.
 */
#include "core_base/src/utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ombrel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`, advancing it; malformed input yields U+FFFD and advances one byte.
char32_t decodeOne(std::string_view text, size_t& pos, bool* valid = nullptr) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(pos);
  // Moving a single byte lets a good character behind a broken lead still be read: E2 41 gives
  // U+FFFD and then "A".
  auto fail = [&] {
    if (valid) *valid = false;
    ++pos;
    return kReplacement;
  };
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  size_t length;
  char32_t cp;
  // The smallest code point that needs this length; anything below it is an overlong form.
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return fail();
  }
  // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
  // is not read past it.
  if (pos + length > text.size()) return fail();
  for (size_t i = 1; i < length; ++i) {
    uint8_t c = byte(pos + i);
    if ((c & 0xC0) != 0x80) return fail();
    // Six bits come from each byte: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    cp = cp << 6 | (c & 0x3F);
  }
  // Refuses overlong forms (C0 80 would give 0, below 0x80), values past the Unicode range and
  // surrogates written as UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail();
  pos += length;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  bool valid = true;
  for (size_t pos = 0; pos < text.size() && valid;) {
    // Eight ASCII bytes at a time: most text the library reads is ASCII.
    uint64_t word;
    while (pos + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      // A set top bit in one of the eight bytes means non-ASCII; the decoder then takes over from
      // the start of this word, one code point per round.
      if (word & 0x8080808080808080ull) break;
      pos += sizeof word;
    }
    // The word loop may have consumed the whole text.
    if (pos < text.size()) decodeOne(text, pos, &valid);
  }
  return valid;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result: one to three bytes give one unit, four bytes give two.
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t cp = decodeOne(utf8, pos);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t unit = utf16[i];
    // The length test comes before the look at the next unit, so a high surrogate at the very end
    // falls to the replacement branch.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      // The low surrogate was used up with its partner.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

size_t utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t pos = 0; pos < utf8.size();)
    units += decodeOne(utf8, pos) >= 0x10000 ? 2 : 1;
  return units;
}

std::string utf16Prefix(std::string_view utf8, size_t units) {
  size_t used = 0;
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t next = pos;
    size_t width = decodeOne(utf8, next) >= 0x10000 ? 2 : 1;
    // Stops before the character that would not fit: "a" followed by U+1F600 with 2 units gives
    // "a", as the pair would make 3.
    if (used + width > units) break;
    used += width;
    pos = next;
  }
  return std::string(utf8.substr(0, pos));
}

std::string codePointPrefix(std::string_view utf8, size_t count) {
  size_t pos = 0;
  for (size_t taken = 0; pos < utf8.size() && taken < count; ++taken)
    decodeOne(utf8, pos);
  return std::string(utf8.substr(0, pos));
}

size_t codePointCount(std::string_view utf8) {
  size_t count = 0;
  for (size_t pos = 0; pos < utf8.size(); ++count)
    decodeOne(utf8, pos);
  return count;
}

int compareUtf16(std::string_view a, std::string_view b) {
  // Where the first difference is an ASCII byte on both sides (or one text ends and the other goes on
  // with one), the bytes before it decode alike and the order is that byte's: most sorted texts (stamps,
  // ids, file names) are told apart without decoding.
  const size_t common = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < common && a[i] == b[i])
    ++i;
  const auto ascii = [](std::string_view text, size_t at) {
    return at >= text.size() || static_cast<unsigned char>(text[at]) < 0x80;
  };
  if (ascii(a, i) && ascii(b, i)) {
    if (i == a.size()) return i == b.size() ? 0 : -1;
    if (i == b.size()) return 1;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  // Byte order is not enough here: U+1F600 sorts after U+FFFD in UTF-8, but its first unit D83D
  // sorts before FFFD.
  std::u16string ua = toUtf16(a);
  std::u16string ub = toUtf16(b);
  int c = ua.compare(ub);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace ombrel

#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core_base/src/bytes.h"

namespace ombrel::media {

// Each byte taken as one character (ISO 8859-1), encoded as UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// Removes white space (ASCII and the Unicode spaces) at both ends of UTF-8 text.
std::string trimText(std::string_view text);

// True for the white-space code points trimText removes.
bool isUnicodeSpace(char32_t c);

// The pieces one after the other.
std::string joinText(std::initializer_list<std::string_view> pieces);

// ASCII-only lower case.
std::string asciiLower(std::string_view text);

// ASCII digits and white space (space, tab and line ends), for the fixed formats of file headers.
constexpr bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool isAsciiSpace(char c) {
  return c == ' ' || (c >= 9 && c <= 13);
}

// True when the bytes hold text at offset (a signature or a block's name).
inline bool hasBytesAt(ByteView bytes, size_t offset, std::string_view text) {
  return bytes.size() >= offset && bytes.size() - offset >= text.size() &&
         std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

}  // namespace ombrel::media

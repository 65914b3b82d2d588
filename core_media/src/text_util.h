#pragma once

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

}  // namespace ombrel::media

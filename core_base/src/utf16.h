#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel {

// The system's formats count and cut text in UTF-16 code units; these helpers do it on UTF-8 text.
// Invalid UTF-8 sequences count as one U+FFFD each.

bool isValidUtf8(std::string_view text);

std::u16string toUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view utf16);

size_t utf16Length(std::string_view utf8);

// The longest prefix of at most `units` UTF-16 code units; a surrogate pair is never split.
std::string utf16Prefix(std::string_view utf8, size_t units);

// The first `count` code points (Unicode scalar values) of the text, or all of it when it has no more.
std::string codePointPrefix(std::string_view utf8, size_t count);
size_t codePointCount(std::string_view utf8);

// Order of the UTF-16 code units (negative, zero, positive), as a UTF-16 runtime compares strings.
int compareUtf16(std::string_view a, std::string_view b);

}  // namespace ombrel

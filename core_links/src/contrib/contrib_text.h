#pragma once

#include <string>
#include <string_view>

namespace ombrel::links {

// Controls, surrogates, private use, non-characters and the invisible format characters.
bool isInvisibleCodePoint(char32_t c);

// A contributor's name as others are shown it: invisible characters dropped, runs of white space and line
// breaks made one space, trimmed, at most 60 code points.
std::string cleanContributorText(std::string_view text);

}  // namespace ombrel::links

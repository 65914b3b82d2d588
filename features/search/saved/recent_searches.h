#pragma once

#include <string>
#include <vector>

// The texts searched for on this run, newest first; held in memory only.
namespace ombrel {

inline constexpr size_t kRecentSearchLimit = 5;

// The trimmed text at the head, earlier entries equal to it in lower case dropped, cut to the limit; an
// empty text changes nothing.
std::vector<std::string> withRecentSearch(const std::vector<std::string>& list, const std::string& text);
// Drops the entries exactly equal to the text.
std::vector<std::string> withoutRecentSearch(const std::vector<std::string>& list, const std::string& text);

}  // namespace ombrel

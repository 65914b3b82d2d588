/*
 * Keeps the recent list by building a new vector from the old one, leaving the caller's list
 * untouched.
 */
#include "features/search/saved/recent_searches.h"

#include <algorithm>

#include "features/search/words/lower_case.h"

namespace ombrel {
namespace {

std::string trimmedSpace(const std::string& text) {
  // Taking an unsigned char keeps UTF-8 bytes above 127 from turning negative; only ASCII white
  // space is trimmed.
  auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t start = 0, end = text.size();
  while (start < end && space(text[start]))
    ++start;
  while (end > start && space(text[end - 1]))
    --end;
  return text.substr(start, end - start);
}

}  // namespace

std::vector<std::string> withRecentSearch(const std::vector<std::string>& list, const std::string& text) {
  const std::string trimmed = trimmedSpace(text);
  if (trimmed.empty()) return list;
  const std::string lower = lowerCased(trimmed);
  std::vector<std::string> next{trimmed};
  for (const auto& entry : list) {
    // The new text already counts toward the limit of 5, so at most four earlier entries follow
    // it.
    if (next.size() == kRecentSearchLimit) break;
    if (lowerCased(entry) != lower) next.push_back(entry);
  }
  return next;
}

std::vector<std::string> withoutRecentSearch(const std::vector<std::string>& list, const std::string& text) {
  std::vector<std::string> next;
  std::copy_if(list.begin(), list.end(), std::back_inserter(next), [&](const auto& e) { return e != text; });
  return next;
}

}  // namespace ombrel

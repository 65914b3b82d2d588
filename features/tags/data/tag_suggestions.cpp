/*
 * Picks tag names that match what is being typed. Typed text, existing tags and candidates are
 * compared in lower case, but names are returned as the list spells them. The overload on counts
 * reduces them to names and passes them on.
 */
#include "features/tags/data/tag_suggestions.h"

#include <set>

#include "features/tags/data/tag_counts.h"

namespace ombrel {

namespace {

std::string trimmed(const std::string& text) {
  // The range from '\t' to '\r' also covers line feed, vertical tab and form feed.
  auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t start = 0, end = text.size();
  while (start < end && blank(text[start]))
    ++start;
  while (end > start && blank(text[end - 1]))
    --end;
  return text.substr(start, end - start);
}

}  // namespace

std::vector<std::string> suggestTags(const std::vector<std::string>& tags, const std::string& typed,
                                     const std::vector<std::string>& current) {
  // Blank input gives an empty needle, which every name starts with, so the first tags of the list
  // are offered.
  const std::string needle = lowerTag(trimmed(typed));
  std::set<std::string> have;
  for (const auto& tag : current)
    have.insert(lowerTag(trimmed(tag)));
  std::vector<std::string> starting, containing;
  for (const auto& name : tags) {
    const std::string lower = lowerTag(name);
    if (lower.empty() || have.count(lower)) continue;
    // A name shorter than the needle compares unequal here and cannot contain it either, so it
    // drops out.
    if (lower.compare(0, needle.size(), needle) == 0)
      starting.push_back(name);
    else if (lower.find(needle) != std::string::npos)
      containing.push_back(name);
  }
  starting.insert(starting.end(), containing.begin(), containing.end());
  // The check keeps resize from padding a short list with empty names.
  if (starting.size() > kTagSuggestions) starting.resize(kTagSuggestions);
  return starting;
}

std::vector<std::string> suggestTags(const std::vector<TagCount>& counts, const std::string& typed,
                                     const std::vector<std::string>& current) {
  std::vector<std::string> names;
  names.reserve(counts.size());
  for (const auto& count : counts)
    names.push_back(count.name);
  return suggestTags(names, typed, current);
}

}  // namespace ombrel

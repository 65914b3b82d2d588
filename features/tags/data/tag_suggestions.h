#pragma once

#include <string>
#include <vector>

#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

inline constexpr size_t kTagSuggestions = 6;

// Tags to offer while one is typed: those that start with the text before those that only contain it,
// each in the list's order, none the item already has (in any case), at most six.
std::vector<std::string> suggestTags(const std::vector<TagCount>& counts, const std::string& typed,
                                     const std::vector<std::string>& current);
// The same over tag names already in the list's order.
std::vector<std::string> suggestTags(const std::vector<std::string>& tags, const std::string& typed,
                                     const std::vector<std::string>& current);

}  // namespace ombrel

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"

namespace ombrel::links {

// 32 lower-case hexadecimal characters: link ids, the names of published copies, contribution ids.
bool isLinkId(std::string_view text);
bool isLinkId(const Json& value);
inline bool isLinkId(const char* text) {
  return isLinkId(std::string_view(text));
}
inline bool isLinkId(const std::string& text) {
  return isLinkId(std::string_view(text));
}

// Ids from a list, or from a single value taken as a one-element list: well-shaped strings in their order,
// without duplicates, at most 40.
inline constexpr size_t kLinkIdListMax = 40;
std::vector<std::string> linkIdList(const Json& value);
Json linkIdListJson(const std::vector<std::string>& ids);

// The viewer page a link made for viewer version `viewer` opens with.
std::string viewerPageKey(int viewer);

// Viewer version of new links.
inline constexpr int kViewerVersion = 16;

}  // namespace ombrel::links

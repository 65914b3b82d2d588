/*
 * Checks the shape of link ids, reads and writes lists of them, and picks the viewer page for a
 * version.
 */
#include "core_links/src/formats/link_id.h"

#include <algorithm>

namespace ombrel::links {

bool isLinkId(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The type is tested first because get_ref throws on a value that is no string.
bool isLinkId(const Json& value) {
  return value.is_string() && isLinkId(value.get_ref<const std::string&>());
}

std::vector<std::string> linkIdList(const Json& value) {
  std::vector<std::string> ids;
  auto take = [&](const Json& entry) {
    if (!isLinkId(entry)) return;
    const auto& id = entry.get_ref<const std::string&>();
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  if (value.is_array()) {
    for (const auto& entry : value) {
      // Counts the ids kept, so malformed and repeated entries do not use up the limit.
      if (ids.size() >= kLinkIdListMax) break;
      take(entry);
    }
  } else {
    take(value);
  }
  return ids;
}

Json linkIdListJson(const std::vector<std::string>& ids) {
  Json list = Json::array();
  for (const auto& id : ids)
    list.push_back(id);
  return list;
}

std::string viewerPageKey(int viewer) {
  // Versions up to 6 have a page each, such as "links/viewer-6.html"; from 7 on they share one.
  if (viewer > 6) return "links/viewer.html";
  return "links/viewer-" + std::to_string(viewer) + ".html";
}

}  // namespace ombrel::links

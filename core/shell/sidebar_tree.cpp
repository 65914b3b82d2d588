#include "core/shell/sidebar_tree.h"

#include <functional>
#include <map>

#include "core_base/src/json.h"

namespace ombrel {

std::vector<SidebarNode> sidebarWalk(const std::vector<SidebarAlbum>& albums,
                                     const std::set<std::string>& expanded) {
  // Children of each parent in display order; "" stands for the top level.
  std::map<std::string, std::vector<const SidebarAlbum*>> groups;
  std::set<std::string> known;
  for (const auto& album : albums)
    known.insert(album.id);
  for (const auto& album : albums) {
    // A parent that is not among the albums leaves the album at the top level.
    const bool nested = album.parentId && known.contains(*album.parentId) && *album.parentId != album.id;
    groups[nested ? *album.parentId : std::string()].push_back(&album);
  }
  std::vector<SidebarNode> nodes;
  nodes.reserve(albums.size());
  std::set<std::string> visited;
  std::function<void(const std::string&, int)> walk = [&](const std::string& parent, int depth) {
    auto group = groups.find(parent);
    if (group == groups.end()) return;
    for (const SidebarAlbum* album : group->second) {
      // A cycle in the links never loops.
      if (!visited.insert(album->id).second) continue;
      auto children = groups.find(album->id);
      const bool hasChildren = children != groups.end() && !children->second.empty();
      nodes.push_back({album->id, album->title, depth, hasChildren});
      if (hasChildren && expanded.contains(album->id)) walk(album->id, depth + 1);
    }
  };
  walk(std::string(), 0);
  return nodes;
}

std::string expandedAlbumsText(const std::set<std::string>& expanded) {
  Json list = Json::array();
  for (const auto& id : expanded)
    list.push_back(id);
  return list.dump();
}

bool addStoredExpandedAlbums(const std::string& stored, std::set<std::string>& expanded) {
  const Json value = Json::parse(stored, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return false;
  bool added = false;
  for (const auto& item : value)
    if (item.is_string()) added |= expanded.insert(item.get<std::string>()).second;
  return added;
}

}  // namespace ombrel

#include "core/shell/sidebar_tree.h"

#include <string_view>
#include <unordered_map>

#include "core_base/src/json.h"

namespace ombrel {

std::vector<SidebarNode> sidebarWalk(const std::vector<SidebarAlbum>& albums,
                                     const std::set<std::string>& expanded) {
  const int count = int(albums.size());
  std::unordered_map<std::string_view, int> indexOf;
  indexOf.reserve(albums.size());
  for (int i = 0; i < count; ++i)
    indexOf.emplace(albums[i].id, i);
  // Children of each album in display order; a parent that is not among the albums leaves the album at the
  // top level.
  std::vector<std::vector<int>> children(albums.size());
  std::vector<int> roots;
  for (int i = 0; i < count; ++i) {
    const auto& parent = albums[i].parentId;
    auto found = parent ? indexOf.find(*parent) : indexOf.end();
    if (found == indexOf.end() || found->second == i)
      roots.push_back(i);
    else
      children[found->second].push_back(i);
  }
  std::vector<SidebarNode> nodes;
  nodes.reserve(albums.size());
  std::vector<char> visited(albums.size(), 0);
  // An explicit stack: a deep tree never runs out of the thread's stack, and a cycle never loops.
  struct Frame {
    const std::vector<int>* group;
    size_t next;
    int depth;
  };
  std::vector<Frame> stack{{&roots, 0, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.group->size()) {
      stack.pop_back();
      continue;
    }
    const int i = (*top.group)[top.next++];
    if (visited[i]) continue;
    visited[i] = 1;
    const int depth = top.depth;
    const bool hasChildren = !children[i].empty();
    nodes.push_back({albums[i].id, albums[i].title, depth, hasChildren});
    if (hasChildren && expanded.contains(albums[i].id)) stack.push_back({&children[i], 0, depth + 1});
  }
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

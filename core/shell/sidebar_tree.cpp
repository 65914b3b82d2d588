#include "core/shell/sidebar_tree.h"

#include <memory_resource>
#include <string_view>
#include <unordered_map>

#include "core_base/src/json.h"

namespace ombrel {

std::vector<SidebarStep> sidebarWalk(const std::vector<SidebarAlbum>& albums,
                                     const std::set<std::string>& expanded) {
  const int count = int(albums.size());
  // The lookup's nodes come from one buffer: a node of its own for each album was most of the walk's time.
  std::pmr::monotonic_buffer_resource arena(albums.size() * 48);
  std::pmr::unordered_map<std::string_view, int> indexOf(&arena);
  indexOf.reserve(albums.size());
  for (int i = 0; i < count; ++i)
    indexOf.emplace(albums[i].id, i);
  // Each album's parent, -1 at the top level: a parent that is not among the albums (or the album itself)
  // leaves the album at the top level.
  std::vector<int> parentOf(albums.size(), -1);
  // Children of each album in display order, all in one vector: those of album i start at firstChild[i].
  std::vector<int> firstChild(albums.size() + 2, 0);
  for (int i = 0; i < count; ++i) {
    const auto& parent = albums[i].parentId;
    const auto found = parent ? indexOf.find(*parent) : indexOf.end();
    if (found != indexOf.end() && found->second != i) parentOf[size_t(i)] = found->second;
    ++firstChild[size_t(parentOf[size_t(i)] + 2)];
  }
  for (size_t i = 1; i < firstChild.size(); ++i)
    firstChild[i] += firstChild[i - 1];
  // Slot 0 holds the top level; album i's group is slot i + 1.
  std::vector<int> grouped(albums.size());
  {
    std::vector<int> fill(firstChild.begin(), firstChild.end() - 1);
    for (int i = 0; i < count; ++i)
      grouped[size_t(fill[size_t(parentOf[size_t(i)] + 1)]++)] = i;
  }
  const auto groupStart = [&](int slot) { return size_t(firstChild[size_t(slot)]); };
  const auto groupEnd = [&](int slot) { return size_t(firstChild[size_t(slot) + 1]); };
  std::vector<SidebarStep> steps;
  steps.reserve(albums.size());
  std::vector<char> visited(albums.size(), 0);
  // An explicit stack: a deep tree never runs out of the thread's stack, and a cycle never loops.
  struct Frame {
    size_t next;
    size_t end;
    int depth;
  };
  std::vector<Frame> stack{{groupStart(0), groupEnd(0), 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.end) {
      stack.pop_back();
      continue;
    }
    const int i = grouped[top.next++];
    if (visited[size_t(i)]) continue;
    visited[size_t(i)] = 1;
    const int depth = top.depth;
    const bool hasChildren = groupEnd(i + 1) > groupStart(i + 1);
    steps.push_back({i, depth, hasChildren});
    if (hasChildren && expanded.contains(albums[size_t(i)].id))
      stack.push_back({groupStart(i + 1), groupEnd(i + 1), depth + 1});
  }
  return steps;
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

/*
 * Builds parent, child and root lists from flat collection rows in the constructor; the lookups
 * afterwards only read them. Rows are indexed by id, each live row is linked to its nearest live
 * ancestor, cycles are cut, and children and roots are filled last from the links that remain.
 * That order matters: child lists filled before the cut would still hold the dropped links.
 */
#include "core_sync/src/oplog/collection_tree.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core_base/src/utf16.h"
#include "core_sync/src/db/tables/collections_g.h"

namespace ombrel::sync {
namespace {

// A row with an empty created stamp is a placeholder and counts as not live, just like a deleted
// one.
bool isLive(const db::CollectionRow& row) {
  return !row.deletedHlc() && !row.createdHlc().empty();
}

}  // namespace

CollectionTree::CollectionTree(const std::vector<db::CollectionRow>& rows) {
  std::vector<std::string> order;
  std::unordered_map<std::string, const db::CollectionRow*> byId;
  for (const auto& row : rows) {
    // A repeated id keeps its first place in the order but takes the contents of its last row.
    auto [it, added] = byId.try_emplace(row.id(), &row);
    if (added)
      order.push_back(row.id());
    else
      it->second = &row;
  }

  // Climbs through deleted parents: with A under deleted B under live C, A gets C. `seen` ends the
  // climb when deleted rows point at each other, which leaves the row a root.
  auto liveParent = [&](const db::CollectionRow& row) -> std::optional<std::string> {
    std::optional<std::string> p = row.parentId();
    std::unordered_set<std::string> seen;
    while (p) {
      if (!seen.insert(*p).second) return std::nullopt;
      auto it = byId.find(*p);
      if (it == byId.end()) return std::nullopt;
      const db::CollectionRow& parent = *it->second;
      if (!parent.deletedHlc()) return parent.createdHlc().empty() ? std::nullopt : p;
      p = parent.parentId();
    }
    return std::nullopt;
  };

  std::vector<std::string> withParent;
  for (const auto& id : order) {
    const auto& row = *byId[id];
    if (!isLive(row)) continue;
    if (auto parent = liveParent(row)) {
      parents_[id] = *parent;
      withParent.push_back(id);
    }
  }

  // Merged parent links from different devices can form cycles that no device made.
  std::unordered_set<std::string> done;
  for (const auto& start : withParent) {
    if (done.count(start)) continue;
    std::vector<std::string> path{start};
    std::unordered_map<std::string, size_t> onPath{{start, 0}};
    std::optional<std::string> stop;
    std::string current = start;
    while (true) {
      auto next = parents_.find(current);
      if (next == parents_.end() || done.count(next->second)) break;
      if (onPath.count(next->second)) {
        stop = next->second;
        break;
      }
      onPath[next->second] = path.size();
      path.push_back(next->second);
      current = next->second;
    }
    if (stop) {
      // The walk may have entered the cycle from outside: for the path x, a, b with b under a,
      // `stop` is a at index 1, so the cycle is a, b and x keeps its link.
      std::vector<std::string> cycle(path.begin() + onPath[*stop], path.end());
      // Newest parent stamp first, the larger id on a tie, so the link that is cut does not depend
      // on row order.
      std::sort(cycle.begin(), cycle.end(), [&](const std::string& a, const std::string& b) {
        int order = compareUtf16(byId[a]->parentHlc(), byId[b]->parentHlc());
        if (order != 0) return order > 0;
        return compareUtf16(a, b) > 0;
      });
      parents_.erase(cycle.front());
    }
    done.insert(path.begin(), path.end());
  }

  for (const auto& id : order) {
    if (!isLive(*byId[id])) continue;
    auto parent = parents_.find(id);
    if (parent == parents_.end())
      roots_.push_back(id);
    else
      children_[parent->second].push_back(id);
  }
}

const std::vector<std::string>& CollectionTree::childrenOf(const std::optional<std::string>& id) const {
  static const std::vector<std::string> none;
  if (!id) return roots_;
  auto it = children_.find(*id);
  return it == children_.end() ? none : it->second;
}

std::vector<std::string> CollectionTree::descendants(const std::string& id) const {
  std::vector<std::string> result;
  std::unordered_set<std::string> seen;
  std::vector<std::string> stack{id};
  while (!stack.empty()) {
    std::string current = stack.back();
    stack.pop_back();
    // Siblings come out in reverse row order, as the stack pops the last one pushed, but a parent
    // still comes before its children.
    if (!seen.insert(current).second) continue;
    result.push_back(current);
    for (const auto& child : childrenOf(current))
      stack.push_back(child);
  }
  return result;
}

std::vector<std::string> CollectionTree::pathTo(const std::string& id) const {
  std::vector<std::string> path;
  std::unordered_set<std::string> seen{id};
  // Collected from the parent upwards, then reversed. A root or an unknown id gives an empty path.
  for (auto it = parents_.find(id); it != parents_.end(); it = parents_.find(it->second)) {
    if (!seen.insert(it->second).second) break;
    path.push_back(it->second);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace ombrel::sync

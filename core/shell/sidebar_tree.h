#pragma once

// The sidebar's album tree: which album rows show (a walk that descends only into expanded albums), the
// albums a location opens up, and how the expanded set is kept in the index's key-value table.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {

inline constexpr const char* kSidebarExpandedKey = "ui.albumPanel.expanded";

// One album as the tree source gives it, in display order.
struct SidebarAlbum {
  std::string id;
  std::string title;
  // None: top level.
  std::optional<std::string> parentId;
  bool operator==(const SidebarAlbum&) const = default;
};

struct SidebarNode {
  std::string id;
  std::string title;
  int depth = 0;
  bool hasChildren = false;
  bool operator==(const SidebarNode&) const = default;
};

// One row of the walk: the album's place in the list walked, its depth and whether it has children.
struct SidebarStep {
  int album = 0;
  int depth = 0;
  bool hasChildren = false;
  bool operator==(const SidebarStep&) const = default;
};

// Depth first over the albums in their order, into the children of expanded albums only. Steps name the
// albums by index, so whoever keeps the rows copies each album's strings once, into its own row.
std::vector<SidebarStep> sidebarWalk(const std::vector<SidebarAlbum>& albums,
                                     const std::set<std::string>& expanded);

// The expanded set as kept: a JSON array of album ids.
std::string expandedAlbumsText(const std::set<std::string>& expanded);
// Adds the text items of a stored JSON array to `expanded`; items of any other kind are skipped, and any
// other value (not JSON, not an array) changes nothing. True when it added something.
bool addStoredExpandedAlbums(const std::string& stored, std::set<std::string>& expanded);

}  // namespace ombrel

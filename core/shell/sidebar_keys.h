#pragma once

// The sidebar's keyboard: the entries the cursor walks, what each key does, and the scrolling that keeps
// the cursor row in view.

#include <optional>
#include <string>
#include <vector>

#include "core/shell/sidebar_tree.h"

namespace ombrel {

// One selectable row in screen order; album rows carry their node.
struct SidebarEntry {
  std::string key;
  std::optional<SidebarNode> node;
  bool operator==(const SidebarEntry&) const = default;
};

// The seven places, the seven manage rows, the albums header, the album rows (the walk's steps over
// `albums`) and Settings.
std::vector<SidebarEntry> sidebarEntries(const std::vector<SidebarAlbum>& albums,
                                         const std::vector<SidebarStep>& steps);
// Where the album rows start among the entries, and how many there are.
inline constexpr size_t kSidebarFirstAlbumEntry = 15;
inline size_t sidebarAlbumEntryCount(const std::vector<SidebarEntry>& entries) {
  return entries.size() > kSidebarFirstAlbumEntry ? entries.size() - kSidebarFirstAlbumEntry - 1 : 0;
}

// The cursor's entry, else the location's row, else 0 (Photos).
size_t sidebarCursorIndex(const std::vector<SidebarEntry>& entries, const std::optional<std::string>& cursor,
                          const std::optional<std::string>& locationRowKey);

enum class SidebarKey { down, up, right, left, enter, escape, tab, other };

struct SidebarKeyResult {
  enum class Kind { ignored, handled, move, expand, collapse, open, release };
  Kind kind = Kind::ignored;
  // move: the entry to move to; expand, collapse: the entry whose album changes; open: the entry opened.
  size_t index = 0;
  bool operator==(const SidebarKeyResult&) const = default;
};

// What a key-down (or repeat) does at entry `at`. `commandHeld`: Ctrl is down and the shell gets the key.
SidebarKeyResult sidebarKeyResult(const std::vector<SidebarEntry>& entries, size_t at, SidebarKey key,
                                  bool commandHeld, bool repeat, const std::set<std::string>& expanded);

// The top of entry i in the scrolling list; none for Settings (below the list).
std::optional<double> sidebarRowTop(size_t index, size_t entryCount);
// The scroll offset that brings a row into view, or none when it already is.
std::optional<double> sidebarScrollFor(std::optional<double> rowTop, double offset, double viewport);

// A new location from the shell: whether the cursor and the pending key are dropped (and the hold let go).
bool sidebarDropsCursorFor(const std::optional<std::string>& rowKey, const std::optional<std::string>& cursor,
                           const std::optional<std::string>& pending);

// Keys a resting cursor never opens by itself.
bool sidebarPreviews(const std::string& key);

}  // namespace ombrel

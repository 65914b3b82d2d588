/*
 * Holds the sidebar's keyboard and scrolling rules as functions without state. sidebarEntries lays
 * places, manage rows, the albums header, album rows and settings into one list, and the other
 * functions speak of rows by their index in it or by key. sidebarKeyResult just names what a key
 * should do; the caller carries it out. Changing the order or number of the fixed rows also
 * affects the positions in sidebarRowTop.
 */
#include "core/shell/sidebar_keys.h"

#include "core/shell/sidebar_places.h"

namespace ombrel {
namespace {

constexpr double kSidebarRowHeight = 32;
constexpr double kSidebarTreeTop = 536;

using Kind = SidebarKeyResult::Kind;

SidebarKeyResult result(Kind kind, size_t index = 0) {
  return {kind, index};
}

}  // namespace

std::vector<SidebarEntry> sidebarEntries(const std::vector<SidebarAlbum>& albums,
                                         const std::vector<SidebarStep>& steps) {
  // Stops the build if a fixed row is added without moving the index at which albumRow starts to
  // read.
  static_assert(kSidebarFirstAlbumEntry == kSidebarPlaces.size() + kSidebarManage.size() + 1);
  std::vector<SidebarEntry> entries;
  entries.reserve(kSidebarFirstAlbumEntry + steps.size() + 1);
  for (const auto& place : kSidebarPlaces)
    entries.push_back({place.path, std::nullopt});
  for (const auto& place : kSidebarManage)
    entries.push_back({place.path, std::nullopt});
  entries.push_back({kSidebarAlbumsKey, std::nullopt});
  for (const auto& step : steps) {
    const auto& album = albums[size_t(step.album)];
    entries.push_back(
        {sidebarAlbumKey(album.id), SidebarNode{album.id, album.title, step.depth, step.hasChildren}});
  }
  entries.push_back({kSidebarSettingsKey, std::nullopt});
  return entries;
}

size_t sidebarCursorIndex(const std::vector<SidebarEntry>& entries, const std::optional<std::string>& cursor,
                          const std::optional<std::string>& locationRowKey) {
  const auto& key = cursor ? cursor : locationRowKey;
  if (!key) return 0;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].key == *key) return i;
  return 0;
}

SidebarKeyResult sidebarKeyResult(const std::vector<SidebarEntry>& entries, size_t at, SidebarKey key,
                                  bool commandHeld, bool repeat, const std::set<std::string>& expanded) {
  // Comes before the other checks, so the user can leave even with a command key held or no rows.
  // Repeats are swallowed, so a held key releases once.
  if (key == SidebarKey::escape || key == SidebarKey::tab)
    return result(repeat ? Kind::handled : Kind::release);
  if (entries.empty() || commandHeld) return result(Kind::ignored);
  if (at >= entries.size()) at = 0;
  const auto& entry = entries[at];
  switch (key) {
    case SidebarKey::down:
      return at + 1 >= entries.size() ? result(Kind::handled) : result(Kind::move, at + 1);
    case SidebarKey::up:
      return at == 0 ? result(Kind::handled) : result(Kind::move, at - 1);
    case SidebarKey::right:
      if (entry.key == kSidebarAlbumsKey)
        return at + 1 < entries.size() && entries[at + 1].node ? result(Kind::move, at + 1)
                                                               : result(Kind::handled);
      if (!entry.node || !entry.node->hasChildren) return result(Kind::handled);
      if (!expanded.contains(entry.node->id)) return result(Kind::expand, at);
      // The album is open and has children, so the next entry is its first child.
      return at + 1 < entries.size() ? result(Kind::move, at + 1) : result(Kind::handled);
    case SidebarKey::left: {
      if (!entry.node) return result(Kind::handled);
      if (entry.node->hasChildren && expanded.contains(entry.node->id)) return result(Kind::collapse, at);
      // An album at depth 2 goes to the nearest row above at depth 1, its parent. At depth 0 this
      // is -1, which sends it to the albums header.
      const int parentDepth = entry.node->depth - 1;
      for (size_t i = at; i-- > 0;) {
        const auto& above = entries[i];
        if (parentDepth < 0 && above.key == kSidebarAlbumsKey) return result(Kind::move, i);
        if (parentDepth >= 0 && above.node && above.node->depth == parentDepth) return result(Kind::move, i);
      }
      return result(Kind::handled);
    }
    case SidebarKey::enter:
      // A held Enter must not open the row over and over.
      return repeat ? result(Kind::handled) : result(Kind::open, at);
    default:
      return result(Kind::ignored);
  }
}

std::optional<double> sidebarRowTop(size_t index, size_t entryCount) {
  // The last entry, settings, has no place in the scrolled content, so moving to it scrolls
  // nothing.
  if (entryCount > 0 && index + 1 == entryCount) return std::nullopt;
  if (index == 0) return 0.0;
  if (index < 7) return 8 + kSidebarRowHeight * double(index);
  if (index < 14) return 272 + kSidebarRowHeight * double(index - 7);
  // Index 15 lands at 536 and index 14, one row higher, at 504.
  return kSidebarTreeTop + kSidebarRowHeight * (double(index) - 15);
}

std::optional<double> sidebarScrollFor(std::optional<double> rowTop, double offset, double viewport) {
  if (!rowTop) return std::nullopt;
  if (*rowTop < offset) return *rowTop;
  // Scrolls just far enough to show the whole row: a top of 536 in a viewport of 400 at offset 0
  // gives 536 + 32 - 400 = 168.
  if (*rowTop + kSidebarRowHeight > offset + viewport) return *rowTop + kSidebarRowHeight - viewport;
  return std::nullopt;
}

bool sidebarDropsCursorFor(const std::optional<std::string>& rowKey, const std::optional<std::string>& cursor,
                           const std::optional<std::string>& pending) {
  if (rowKey && (rowKey == cursor || rowKey == pending)) return false;
  // A place without a row of its own does not count against a navigation the sidebar has asked
  // for.
  if (!rowKey && pending) return false;
  return true;
}

bool sidebarPreviews(const std::string& key) {
  // The cursor can rest on this row without opening it; that takes Enter or a tap.
  return key != "/hidden";
}

}  // namespace ombrel

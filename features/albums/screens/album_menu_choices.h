#pragma once

// The one album menu's entries and where it opens: a popup on wide windows, a sheet on narrow ones.

#include <string>
#include <vector>

namespace ombrel {

enum class AlbumMenuChoice { select, rename, move, newInside, shareLink, keepIn, remove };

struct AlbumMenuEntry {
  AlbumMenuChoice choice;
  std::string icon;  // the icon font's name
  std::string label;
  bool destructive = false;
};

// In menu order, "Delete album" last. "Select" only with a select action; "Keep in..." only with several
// stores.
std::vector<AlbumMenuEntry> albumMenuEntries(bool withSelect, bool severalStores);

inline constexpr double kAlbumMenuPopupMinWidth = 700;
inline constexpr double kAlbumMenuSheetMaxWidth = 560;
inline bool albumMenuIsPopup(double windowWidth) {
  return windowWidth >= kAlbumMenuPopupMinWidth;
}

// The choice's stable name, as QML hands it back ("select", "rename", ..., "delete").
std::string albumMenuChoiceName(AlbumMenuChoice choice);
bool albumMenuChoiceFromName(const std::string& name, AlbumMenuChoice& choice);

}  // namespace ombrel

/*
 * Works out the library header's sizes from the width and text scale alone, without measuring any
 * drawn item. The row counts come from the lengths of the two tile lists, so adding a tile to
 * either list can add a row and raise the height.
 */
#include "features/albums/screens/library_header_layout.h"

#include <algorithm>

namespace ombrel {

LibraryHeaderLayout libraryHeaderLayout(double width, double textScale) {
  LibraryHeaderLayout layout;
  layout.wide = width >= 700;
  layout.coversPerRow = layout.wide ? 4 : 2;
  const double inner = width - 32;
  // Width 360 leaves 328 inside, so two covers get (328 - 12) / 2 = 158 each. The clamp keeps a
  // width smaller than the margins and gaps from going negative.
  layout.coverWidth = std::max(0.0, (inner - 12.0 * (layout.coversPerRow - 1)) / layout.coversPerRow);
  layout.coverHeight = layout.coverWidth * 10 / 16;
  layout.smallPerRow = layout.wide ? 8 : (textScale > 1.3 ? 3 : 4);
  layout.smallWidth = std::max(0.0, (inner - 12.0 * (layout.smallPerRow - 1)) / layout.smallPerRow);
  // 72 holds up to a text scale of about 1.43, where 16.8 * textScale passes 24.
  layout.smallHeight = std::max(72.0, 12 * textScale * 1.4 + 48);
  // Rounds up, so a part-filled row counts whole: 8 tiles at 3 per row give (8 + 2) / 3 = 3 rows.
  const auto rows = [](size_t tiles, int perRow) {
    return double((tiles + size_t(perRow) - 1) / size_t(perRow));
  };
  const double coverRows = rows(libraryCoverTiles().size(), layout.coversPerRow);
  const double smallRows = rows(librarySmallTiles().size(), layout.smallPerRow);
  layout.height = 8 + coverRows * layout.coverHeight + 12 * (coverRows - 1) + 12 +
                  smallRows * layout.smallHeight + 12 * (smallRows - 1);
  return layout;
}

std::vector<LibraryTile> libraryCoverTiles() {
  return {{"People", "people_outline", "/people"},
          {"Suggestions", "auto_awesome_motion", "/moments"},
          {"Map", "map", "/map"},
          {"Calendar", "calendar_month", "/calendar"}};
}

std::vector<LibraryTile> librarySmallTiles() {
  return {{"Favorites", "favorite_border", "/favorites"},
          {"Tags", "sell", "/tags"},
          {"Files", "description", "/files"},
          {"Duplicates", "filter_none", "/duplicates"},
          {"Review", "checklist", "/review"},
          {"Archive", "archive", "/archive"},
          {"Hidden", "lock_outline", "/hidden"},
          {"Trash", "delete_outline", "/trash"}};
}

std::string libraryBadgeText(int64_t count) {
  if (count < 1) return {};
  if (count > 999) return "999+";
  return std::to_string(count);
}

}  // namespace ombrel

#pragma once

// The library header's layout and tiles: four cover tiles and a row of small tiles above the albums.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel {

struct LibraryHeaderLayout {
  bool wide = false;
  int coversPerRow = 2;
  double coverWidth = 0;
  double coverHeight = 0;
  int smallPerRow = 4;
  double smallWidth = 0;
  double smallHeight = 72;
  // The header's whole height: 8 above the cover rows, the small rows 12 below them, rows 12 apart. Known
  // from the start, so the grid below places its first albums where they stay.
  double height = 0;
};

// For the available width and the text scale (the scaled size of 1).
LibraryHeaderLayout libraryHeaderLayout(double width, double textScale);

struct LibraryTile {
  std::string label;
  std::string icon;
  std::string route;
};
// People, Suggestions, Map, Calendar.
std::vector<LibraryTile> libraryCoverTiles();
// Favorites, Tags, Files, Duplicates, Review, Archive, Hidden, Trash.
std::vector<LibraryTile> librarySmallTiles();

// A small tile's count badge: nothing below 1, "999+" above 999.
std::string libraryBadgeText(int64_t count);

}  // namespace ombrel

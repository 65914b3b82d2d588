#pragma once

#include <string>
#include <vector>

namespace ombrel {

struct HelpRow {
  std::string keys;
  std::string meaning;
  bool operator==(const HelpRow&) const = default;
};

struct HelpSection {
  std::string title;
  std::vector<HelpRow> rows;
};

// The photo command rows of the grid (true) or the viewer (false), made from the photo shortcut table.
std::vector<HelpRow> photoCommandRows(bool grid);

// Every section of the "Keyboard shortcuts" list, in order.
std::vector<HelpSection> helpSections();

// A help row gets this much width or more to show its keys beside their meaning.
inline constexpr double helpRowSideBySideWidth = 420;

}  // namespace ombrel

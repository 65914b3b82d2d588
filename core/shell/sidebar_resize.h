#pragma once

// Which of the sidebar and the rail shows at the shell's left, at what width, and what a drag of the
// sidebar's edge and Ctrl+B do to the stored settings.

#include <cstdint>
#include <optional>

namespace ombrel {

inline constexpr double kSidebarMinWidth = 180;
inline constexpr double kSidebarFoldWidth = 140;
inline constexpr double kSidebarRailWidth = 80;
inline constexpr double kSidebarDefaultWidth = 232;

// The stored settings, or none while they load (then the sidebar is open at its default width).
struct SidebarSettings {
  bool open = true;
  double width = kSidebarDefaultWidth;
  bool operator==(const SidebarSettings&) const = default;
};

struct SidebarLayout {
  bool showsSidebar = false;
  double width = 0;
  // The drag edge lies over the view's right side only where a sidebar fits.
  bool edge = false;
  bool operator==(const SidebarLayout&) const = default;
};

SidebarLayout sidebarLayout(bool fits, const std::optional<SidebarSettings>& settings, double maxWidth,
                            std::optional<double> dragWidth);

// What the end of a drag writes.
struct SidebarWrite {
  bool open = false;
  // None: the stored width stays.
  std::optional<double> width;
  bool operator==(const SidebarWrite&) const = default;
};

// The edge's drag: its width follows the pointer without touching the settings, which are written once at
// the end. The counter keeps a late write from clearing a newer drag's width.
class SidebarDrag {
 public:
  // `shownWidth`: the sidebar's width, or none while the rail shows.
  void start(std::optional<double> shownWidth);
  void update(double dx, double maxWidth, double currentWidth);
  // The write to make, and the drag it belongs to; none without a drag width.
  std::optional<SidebarWrite> end(double maxWidth) const;
  uint64_t counter() const { return counter_; }
  // After the write, whichever way it went: clears the width unless another drag began.
  void written(uint64_t counterAtEnd);
  std::optional<double> width() const { return width_; }

 private:
  std::optional<double> width_;
  uint64_t counter_ = 0;
};

enum class SidebarToggle { leaveAndClose, focusIn, openAndFocus };
// Ctrl+B: `open` is taken as true while the settings load.
SidebarToggle sidebarToggleFor(bool open, bool sidebarHasFocus);

}  // namespace ombrel

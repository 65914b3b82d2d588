/*
 * Works out the sidebar's layout and what a drag of its edge stores. While a drag width exists it
 * overrides the stored settings; it lasts until written() clears it.
 */
#include "core/shell/sidebar_resize.h"

#include <algorithm>

namespace ombrel {

SidebarLayout sidebarLayout(bool fits, const std::optional<SidebarSettings>& settings, double maxWidth,
                            std::optional<double> dragWidth) {
  const SidebarSettings stored = settings.value_or(SidebarSettings{});
  SidebarLayout layout;
  layout.edge = fits;
  // A drag to 150 still shows the sidebar, held at 180; at 139 the rail shows.
  layout.showsSidebar = fits && (dragWidth ? *dragWidth >= kSidebarFoldWidth : stored.open);
  // Keeps the upper bound from falling below the lower one, which std::clamp requires.
  const double top = std::max(kSidebarMinWidth, maxWidth);
  layout.width = layout.showsSidebar ? std::clamp(dragWidth.value_or(stored.width), kSidebarMinWidth, top)
                                     : kSidebarRailWidth;
  return layout;
}

void SidebarDrag::start(std::optional<double> shownWidth) {
  ++counter_;
  width_ = shownWidth.value_or(kSidebarRailWidth);
}

void SidebarDrag::update(double dx, double maxWidth, double currentWidth) {
  // Widths under the minimum are kept, so steps add up: 180 - 50 + 20 gives 150.
  width_ = std::clamp(width_.value_or(currentWidth) + dx, 0.0, std::max(0.0, maxWidth));
}

std::optional<SidebarWrite> SidebarDrag::end(double maxWidth) const {
  if (!width_) return std::nullopt;
  if (*width_ < kSidebarFoldWidth) return SidebarWrite{false, std::nullopt};
  return SidebarWrite{true, std::clamp(*width_, kSidebarMinWidth, std::max(kSidebarMinWidth, maxWidth))};
}

void SidebarDrag::written(uint64_t counterAtEnd) {
  // A start() since the drag's end has raised the counter, so its width survives.
  if (counterAtEnd == counter_) width_.reset();
}

SidebarToggle sidebarToggleFor(bool open, bool sidebarHasFocus) {
  if (!open) return SidebarToggle::openAndFocus;
  return sidebarHasFocus ? SidebarToggle::leaveAndClose : SidebarToggle::focusIn;
}

}  // namespace ombrel

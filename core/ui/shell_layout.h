#pragma once

#include <optional>
#include <string>

namespace ombrel {

// A window this wide or more is wide: sheets open as dialogs.
inline constexpr double wideWindowWidth = 700;
bool sheetOpensAsDialog(double windowWidth);
// The dialog form's maximum width: the caller's maximum (480 without one), never above 560.
double sheetDialogMaxWidth(std::optional<double> constraintMaxWidth);
// The height of a draggable sheet pane on a wide window.
double sheetPaneHeight(double windowHeight);

struct MenuWidth {
  double min;
  double max;
};
// Pop-up menus grow with the text size: 200 wide at least, 280 × the text scale (1..2) at most.
MenuWidth sheetConstraints(double textScale);
// The tallest a menu may be before it scrolls.
double menuMaxHeight(double windowHeight, double safeTop, double safeBottom, double themeInsetTop = 0,
                     double themeInsetBottom = 0);
// The left edge of a list choice's menu anchored at a control's top-right corner.
double choiceMenuLeft(double anchorRightX, double overlayWidth);

// The prompt dialog puts its buttons beside the field when the window is short and wide enough.
bool promptIsCompact(double windowWidth, double windowHeight, double keyboardInset, double safeTop,
                     double safeBottom);

// Distance of the toast's bottom from the window's bottom.
double toastBottomOffset(double windowWidth, double windowHeight, double keyboardInset, double safeBottom);
inline constexpr double toastMaxWidth = 480;
inline constexpr double toastSideMargin = 16;

// "45.6%"-style accessibility value of a progress fraction: whole tenths of a percent cut to whole percent.
std::string percentText(double value);

// The extra inset on each side of a page whose content is capped at maxContentWidth.
double pageFrameSideInset(double availableWidth, double maxContentWidth);

// The standard list row.
double appRowMinHeight(bool compact, bool twoLines);
int appRowTitleLines(int titleLines, double textScale);
// Menu labels wrap to two lines only on large text.
int menuLabelLines(double textScale);

}  // namespace ombrel

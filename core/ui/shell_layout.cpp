/*
 * Computes sizes and positions of dialogs, menus, toasts and rows from window measures and the
 * text scale, keeping no state.
 */
#include "core/ui/shell_layout.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

bool sheetOpensAsDialog(double windowWidth) {
  return windowWidth >= wideWindowWidth;
}

double sheetDialogMaxWidth(std::optional<double> constraintMaxWidth) {
  return std::min(560.0, constraintMaxWidth.value_or(480.0));
}

double sheetPaneHeight(double windowHeight) {
  return std::min(windowHeight * 0.75, 640.0);
}

MenuWidth sheetConstraints(double textScale) {
  // A scale of 1.5 gives 200 to 420; a scale below 1 still allows 280.
  return {200, 280 * std::clamp(textScale, 1.0, 2.0)};
}

double menuMaxHeight(double windowHeight, double safeTop, double safeBottom, double themeInsetTop,
                     double themeInsetBottom) {
  return windowHeight - safeTop - safeBottom - 16 - themeInsetTop - themeInsetBottom;
}

double choiceMenuLeft(double anchorRightX, double overlayWidth) {
  // An anchor at 500 puts the left edge at 500 - 200 = 300. The inner max keeps the upper bound
  // from dropping below 0, which clamp requires.
  return std::clamp(anchorRightX - sheetConstraints(1).min, 0.0, std::max(0.0, overlayWidth));
}

bool promptIsCompact(double windowWidth, double windowHeight, double keyboardInset, double safeTop,
                     double safeBottom) {
  // A height of 600 with a 350 keyboard and no safe insets leaves 250, compact from a width of
  // 480.
  const double room = windowHeight - keyboardInset - safeTop - safeBottom;
  return room < 260 && windowWidth >= 480;
}

double toastBottomOffset(double windowWidth, double windowHeight, double keyboardInset, double safeBottom) {
  if (keyboardInset > 0) return keyboardInset + 12;
  const bool bottomBar = windowWidth < 700 && windowHeight >= 500;
  return safeBottom + (bottomBar ? 92 : 72);
}

std::string percentText(double value) {
  const double clamped = std::clamp(value, 0.0, 1.0);
  // Rounding to tenths first absorbs binary error: 0.29 × 100 falls just below 29 and would be cut
  // to 28, while 290 / 10 gives 29.
  return std::to_string(static_cast<long long>(std::llround(clamped * 1000)) / 10) + "%";
}

double pageFrameSideInset(double availableWidth, double maxContentWidth) {
  return availableWidth > maxContentWidth ? (availableWidth - maxContentWidth) / 2 : 0;
}

double appRowMinHeight(bool compact, bool twoLines) {
  if (compact) return twoLines ? 52 : 40;
  return twoLines ? 64 : 52;
}

int appRowTitleLines(int titleLines, double textScale) {
  return titleLines == 1 && 100 * textScale > 120 ? 2 : titleLines;
}

int menuLabelLines(double textScale) {
  return textScale > 1.2 ? 2 : 1;
}

}  // namespace ombrel

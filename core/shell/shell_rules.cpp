/*
 * Holds the shell's decisions as functions of their arguments: a location gives the destination
 * and the bars, a window size gives the layout, and a key press gives an action. Nothing here
 * navigates or keeps state; the caller acts on the result.
 */
#include "core/shell/shell_rules.h"

#include <Qt>
#include <algorithm>
#include <array>

namespace ombrel {

size_t destinationIndexFor(std::string_view location) {
  if (location == "/") return 0;
  if (location == "/search") return 2;
  // Settings and diagnostics match by prefix, so "/settings/restore" counts, while the other two
  // must match exactly.
  if (location.starts_with("/settings") || location == "/backup" || location == "/uploads" ||
      location.starts_with("/diagnostics"))
    return 3;
  return 1;
}

ShellFrame shellFrameFor(double width, double height) {
  ShellFrame frame;
  // A low window counts as wide whatever its width: 600 by 450 gets a scrolling rail and no
  // sidebar.
  frame.wide = width >= 700 || height < 500;
  frame.fitsSidebar = width >= 900 && height >= 500;
  frame.railScrolls = frame.wide && height < 500;
  return frame;
}

double sidebarMaxWidth(double windowWidth) {
  // A width of 400 gives 180, 800 gives 320, and 1050 or more gives 420.
  return std::clamp(windowWidth * 0.4, 180.0, 420.0);
}

bool showsUploadBar(std::string_view location) {
  return location != "/uploads";
}

bool showsRestoreBar(std::string_view location) {
  return location != "/uploads" && location != "/settings/restore";
}

std::optional<std::string> cleanupReviewOf(std::string_view location) {
  if (location == "/settings/cleanup/phone") return "phone";
  if (location == "/settings/cleanup/removed") return "removed";
  return std::nullopt;
}

ShellKeyResult shellKeyFor(const KeyPress& event, bool typing) {
  if (event.type != KeyPress::Type::down) return {};
  if (event.ctrl) {
    static const std::array<const char*, 6> digitPaths = {"/",       "/albums", "/calendar",
                                                          "/search", "/files",  "/settings"};
    // The range test keeps the index inside the six paths: Ctrl+3 gives index 2, "/calendar".
    if (!event.keypad && event.key >= Qt::Key_1 && event.key <= Qt::Key_6)
      return {ShellKeyAction::goShortcut, digitPaths[event.key - Qt::Key_1], true};
    switch (event.key) {
      case Qt::Key_F:
        return {ShellKeyAction::focusSearch, {}, true};
      case Qt::Key_Comma:
        return {ShellKeyAction::openSettings, {}, true};
      case Qt::Key_L:
        return {ShellKeyAction::lockNow, {}, true};
      case Qt::Key_R:
        return {ShellKeyAction::syncNow, {}, true};
      default:
        return {};
    }
  }
  // Ctrl chords have returned by now. The text is tested too because some keyboard layouts type
  // the slash with another key.
  if (!event.alt && !typing && (event.text == "/" || event.key == Qt::Key_Slash))
    return {ShellKeyAction::focusSearch, {}, true};
  return {};
}

bool isSidebarToggle(const KeyPress& event) {
  return event.type == KeyPress::Type::down && event.ctrl && event.key == Qt::Key_B;
}

}  // namespace ombrel

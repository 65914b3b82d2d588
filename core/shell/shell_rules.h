#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/ui/key_chords.h"

namespace ombrel {

// The destination a location belongs to: Photos for "/", Search for "/search", Settings for the settings
// pages, "/backup", "/uploads" and the diagnostics, Library for everything else.
size_t destinationIndexFor(std::string_view location);

// How the shell lays itself out in a window of this size.
struct ShellFrame {
  bool wide = true;          // rail or sidebar beside the content; else a bottom bar
  bool fitsSidebar = false;  // room for the sidebar (and Ctrl+B)
  bool railScrolls = false;  // too short for the rail's entries
  bool operator==(const ShellFrame&) const = default;
};
ShellFrame shellFrameFor(double width, double height);

// The greatest width the sidebar may be dragged to.
double sidebarMaxWidth(double windowWidth);

bool showsUploadBar(std::string_view location);
bool showsRestoreBar(std::string_view location);

// The review a cleanup review location shows, when it is one: "phone" or "removed".
std::optional<std::string> cleanupReviewOf(std::string_view location);

enum class ShellKeyAction { none, goShortcut, focusSearch, openSettings, lockNow, syncNow };
struct ShellKeyResult {
  ShellKeyAction action = ShellKeyAction::none;
  std::string path;  // for goShortcut
  bool handled = false;
  bool operator==(const ShellKeyResult&) const = default;
};
// The shell's keys anywhere in the library. `typing`: the focus is inside an editable text field.
ShellKeyResult shellKeyFor(const KeyPress& event, bool typing);
// Ctrl+B toggles the sidebar, on windows that fit one.
bool isSidebarToggle(const KeyPress& event);

}  // namespace ombrel

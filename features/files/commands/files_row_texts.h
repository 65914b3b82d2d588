#pragma once

// What the Files screen's rows, path bar and dialogs read: icons by extension, the texts of each kind of
// row, and the sentences of the commands. Plain C++, so the rules are tested without a window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/files/commands/file_icon.h"
#include "features/files/commands/files_keys.h"
#include "features/files/commands/files_rows.h"
#include "features/files/mover/files_move_request.h"

namespace ombrel::files {

struct FilesRowView {
  std::string icon;  // an icon font name; "spinner" for a waiting file still queued
  std::string title;
  std::string sizeText;
  std::string statusText;
  std::optional<std::string> path;
  bool failed = false;  // status, detail and icon in the error colour
  bool muted = false;   // the title in the muted colour
  bool operator==(const FilesRowView&) const = default;
};

// `waiting`: files queued in a folder row's folder and below; `dayText` formats a capture time.
FilesRowView rowViewOf(const FilesRow& row, int64_t waiting,
                       const std::function<std::string(int64_t)>& dayText);
// The narrow layout's line under the title: path, size and status, the empty ones left out.
std::string narrowDetail(const FilesRowView& view);

// "Cut Report.pdf. Paste with Ctrl+V."
std::string cutToastText(const FilesMoveRequest& request);

struct ConfirmTexts {
  std::string title;
  std::string confirmLabel;
  std::string text;
  bool operator==(const ConfirmTexts&) const = default;
};
// The question before folders are deleted; `note` is the only-in-library note, when there is one.
ConfirmTexts folderDeleteTexts(const FilesDeletion& plan, const std::vector<std::string>& names,
                               const std::optional<std::string>& note);

// "2 files queued, 1 could not be added".
std::string importResultText(int64_t queued, int64_t problems);
// The upload canceller took none of `asked` rows.
std::string stillUploadingText(size_t asked);
// Why these keys cannot go to the pasteboard, or none when they can.
std::optional<std::string> copyRefusal(const std::vector<std::string>& keys);

// "Keep in..." is offered for one folder or for files, never with a waiting file or a single store.
bool keepInAllowed(const std::vector<std::string>& keys, bool severalStores);

// The selection form of the app bar.
struct BarAction {
  std::string id;       // rename, copy, save, move, keepIn, trash
  std::string tooltip;  // with its hint: "Rename (F2)"
  std::string icon;
  bool operator==(const BarAction&) const = default;
};
struct SelectionBar {
  std::string title;
  std::vector<BarAction> actions;
  std::vector<BarAction> more;  // the "More" menu of a compact window
  bool operator==(const SelectionBar&) const = default;
};
inline constexpr double kCompactBarWidth = 480;
SelectionBar selectionBarFor(const std::vector<std::string>& keys, bool compact, bool severalStores);

// One entry of a row's context menu; "header" and "divider" entries do nothing.
struct MenuEntry {
  std::string id;
  std::string label;
  std::string shortcut;
  std::string icon;
  bool operator==(const MenuEntry&) const = default;
};
// The menu of these targets (the selection, or the clicked row alone).
std::vector<MenuEntry> rowMenuFor(const std::vector<std::string>& targets, bool severalStores);
// The menu of one waiting file that is not selected.
std::vector<MenuEntry> waitingRowMenu();

}  // namespace ombrel::files

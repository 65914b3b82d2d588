/*
 * Writes the words and picks the icons of the Files screen's rows, bars, menus and dialogs. Each
 * function works from its arguments and returns plain values, so nothing is kept between calls.
 * The commands on offer depend on the kinds of key in the selection: folders, files waiting to
 * upload, and plain files. The selection bar and the row menu share the rule for "Keep in...", and
 * both name the removal differently when the whole selection is waiting.
 */
#include "features/files/commands/files_row_texts.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "features/albums/screens/album_screen_texts.h"

namespace ombrel::files {

namespace {

std::string joinedDetail(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    // Skipped before the separator is added, so an empty part leaves no double or leading dot.
    if (part.empty()) continue;
    if (!out.empty()) out += "  ·  ";
    out += part;
  }
  return out;
}

std::string filesCountText(int64_t n) {
  return n == 1 ? "1 file" : formatCount(n) + " files";
}

}  // namespace

FilesRowView rowViewOf(const FilesRow& row, int64_t waiting,
                       const std::function<std::string(int64_t)>& dayText) {
  FilesRowView view;
  if (const auto* folder = std::get_if<FolderRowItem>(&row)) {
    view.icon = "folder";
    view.title = folder->folder->name;
    if (folder->path) view.path = *folder->path;
    const int64_t n = folder->folder->fileCount;
    // A folder with no files but some waiting gets no size text: "Empty" beside "3 waiting" would
    // contradict it.
    if (n == 1)
      view.sizeText = "1 item";
    else if (n > 1)
      view.sizeText = formatCount(n) + " items";
    else if (waiting == 0)
      view.sizeText = "Empty";
    if (waiting >= 1) view.statusText = formatCount(waiting) + " waiting";
  } else if (const auto* file = std::get_if<PlainRowItem>(&row)) {
    view.icon = fileIconFor(file->file->name);
    view.title = file->file->name;
    if (file->path) view.path = *file->path;
    view.sizeText = formatBytesOrZero(file->file->sizeBytes);
    // A time of 0 or less shows no day, and an empty `dayText` is not called.
    if (file->file->captureMs > 0 && dayText) view.statusText = dayText(file->file->captureMs);
  } else if (const auto* one = std::get_if<WaitingRowItem>(&row)) {
    view.failed = one->file.failed;
    view.icon = view.failed ? "error" : "spinner";
    view.title = one->file.name;
    view.muted = true;
    view.sizeText = formatBytesOrZero(one->file.sizeBytes);
    // For a single waiting file the failure replaces the status text; the summary row below gives
    // the number of failures instead.
    view.statusText = view.failed ? "Upload failed" : "Waiting to upload";
  } else if (const auto* summary = std::get_if<WaitingCountItem>(&row)) {
    // One failure is enough to show the whole summary row as failed.
    view.failed = summary->failed > 0;
    view.icon = view.failed ? "error" : "schedule";
    view.title = summary->count == 1 ? std::string("1 file waiting to upload")
                                     : formatCount(summary->count) + " files waiting to upload";
    view.muted = true;
    view.sizeText = formatBytesOrZero(summary->bytes);
    if (view.failed) view.statusText = formatCount(summary->failed) + " failed";
  }
  return view;
}

std::string narrowDetail(const FilesRowView& view) {
  return joinedDetail({view.path.value_or(""), view.sizeText, view.statusText});
}

std::string cutToastText(const FilesMoveRequest& request) {
  return "Cut " + request.labelText() + ". Paste with Ctrl+V.";
}

ConfirmTexts folderDeleteTexts(const FilesDeletion& plan, const std::vector<std::string>& names,
                               const std::optional<std::string>& note) {
  ConfirmTexts texts;
  // The title counts the folders that were chosen, while the first paragraph uses the plan's
  // count, which takes in the folders below them.
  texts.title = names.size() == 1 ? "Delete \"" + names.front() + "\"?"
                                  : "Delete " + formatCount(static_cast<int64_t>(names.size())) + " folders?";
  const auto n = static_cast<int64_t>(plan.trashIds.size());
  const int64_t a = plan.folderCount;
  const int64_t s = plan.staying();
  const int64_t q = plan.queuedCount;
  // When no file goes to the trash, the label does not promise one.
  texts.confirmLabel = n >= 1 ? "Move to trash" : "Delete";
  std::vector<std::string> paragraphs;
  // Two trashed files in one folder, with one more kept elsewhere, read "2 files in 1 folder, "
  // and the size, "You can restore them from the trash.", then a second paragraph, "1 file stays,
  // because it is also in another folder."
  if (n >= 1) {
    paragraphs.push_back(filesCountText(n) + " in " +
                         (a == 1 ? std::string("1 folder") : formatCount(a) + " folders") + ", " +
                         formatBytesOrZero(plan.trashBytes) + ". You can restore " +
                         (n == 1 ? "it" : "them") + " from the trash.");
  } else if (s == 0 && q == 0) {
    paragraphs.push_back(a == 1 ? "The folder is empty." : "The folders are empty.");
  }
  // With a known size this reads "1 file waiting to upload, ", the size, ", is not uploaded.";
  // without one, the commas go as well.
  if (q > 0)
    paragraphs.push_back(filesCountText(q) + " waiting to upload" +
                         (plan.queuedBytes >= 1 ? ", " + formatBytesOrZero(plan.queuedBytes) + "," : "") +
                         " " + (q == 1 ? "is" : "are") + " not uploaded.");
  if (s > 0)
    paragraphs.push_back(s == 1 ? std::string("1 file stays, because it is also in another folder.")
                                : formatCount(s) + " files stay, because they are also in another folder.");
  if (note && !note->empty()) paragraphs.push_back(*note);
  // The blank line goes between paragraphs, so the text neither starts nor ends with one.
  for (const auto& paragraph : paragraphs) {
    if (!texts.text.empty()) texts.text += "\n\n";
    texts.text += paragraph;
  }
  return texts;
}

std::string importResultText(int64_t queued, int64_t problems) {
  std::string text = formatCount(queued) + (queued == 1 ? " file queued" : " files queued");
  if (problems > 0) text += ", " + formatCount(problems) + " could not be added";
  return text;
}

std::string stillUploadingText(size_t asked) {
  return asked == 1 ? "This file is uploading right now." : "These files are uploading right now.";
}

std::optional<std::string> copyRefusal(const std::vector<std::string>& keys) {
  // Folders are tested first, so a selection with both a folder and a waiting file gets the folder
  // sentence. An empty selection is not refused; callers check for that themselves.
  if (std::any_of(keys.begin(), keys.end(), [](const auto& k) { return isFolderKey(k); }))
    return "Folders cannot be copied, only the files in them.";
  if (std::any_of(keys.begin(), keys.end(), [](const auto& k) { return isQueueKey(k); }))
    return "A file waiting to upload cannot be copied yet.";
  return std::nullopt;
}

bool keepInAllowed(const std::vector<std::string>& keys, bool severalStores) {
  if (!severalStores || keys.empty()) return false;
  if (std::any_of(keys.begin(), keys.end(), [](const auto& k) { return isQueueKey(k); })) return false;
  const bool anyFolder = std::any_of(keys.begin(), keys.end(), [](const auto& k) { return isFolderKey(k); });
  // Plain files may be any number, but a folder must be the sole key: two folders, or a folder
  // with a file, are turned down.
  return !anyFolder || keys.size() == 1;
}

SelectionBar selectionBarFor(const std::vector<std::string>& keys, bool compact, bool severalStores) {
  SelectionBar bar;
  const auto count = static_cast<int64_t>(keys.size());
  bar.title = compact ? formatCount(count) : formatCount(count) + " selected";
  // A waiting file cannot be renamed, so it does not count as single here.
  const bool single = keys.size() == 1 && !isQueueKey(keys.front());
  const bool copyable = !keys.empty() && !copyRefusal(keys);
  const bool keepIn = keepInAllowed(keys, severalStores);
  // all_of is true for an empty list, hence the extra test.
  const bool allWaiting =
      !keys.empty() && std::all_of(keys.begin(), keys.end(), [](const auto& k) { return isQueueKey(k); });
  // One plain file with several stores gives rename, copy, save, move, keepIn and trash in a wide
  // bar. A compact bar keeps move and trash and puts the other four under "More".
  if (!compact) {
    if (single) bar.actions.push_back({"rename", withShortcut("Rename", "F2"), "rename"});
    if (copyable) {
      bar.actions.push_back({"copy", withShortcut("Copy", "Ctrl+C"), "copy"});
      bar.actions.push_back({"save", "Save a copy", "save"});
    }
  }
  bar.actions.push_back({"move", withShortcut("Move to", "M"), "move"});
  if (keepIn && !compact) bar.actions.push_back({"keepIn", "Keep in...", "keepIn"});
  // A mix of waiting and other rows still reads "Move to trash"; the queue wording needs every key
  // to be a waiting file.
  bar.actions.push_back(
      allWaiting ? BarAction{"trash", withShortcut("Remove from upload queue", "Delete"), "cloudOff"}
                 : BarAction{"trash", withShortcut("Move to trash", "Delete"), "trash"});
  if (compact) {
    if (single) bar.more.push_back({"rename", "Rename", "rename"});
    if (copyable) {
      bar.more.push_back({"copy", "Copy", "copy"});
      bar.more.push_back({"save", "Save a copy...", "save"});
    }
    if (keepIn) bar.more.push_back({"keepIn", "Keep in...", "keepIn"});
  }
  return bar;
}

std::vector<MenuEntry> rowMenuFor(const std::vector<std::string>& targets, bool severalStores) {
  std::vector<MenuEntry> menu;
  // From here on there is at least one target, so all_of below cannot be true for nothing.
  if (targets.empty()) return menu;
  const bool single = targets.size() == 1;
  const bool anyFolder =
      std::any_of(targets.begin(), targets.end(), [](const auto& k) { return isFolderKey(k); });
  const bool anyWaiting =
      std::any_of(targets.begin(), targets.end(), [](const auto& k) { return isQueueKey(k); });
  const bool allWaiting =
      std::all_of(targets.begin(), targets.end(), [](const auto& k) { return isQueueKey(k); });
  if (!single)
    menu.push_back({"header", formatCount(static_cast<int64_t>(targets.size())) + " selected", "", ""});
  if (single && anyFolder) menu.push_back({"open", "Open", "Enter", "folder_open"});
  if (single && !anyFolder && !anyWaiting)
    menu.push_back({"openElsewhere", "Open in another app", "Enter", "open_in_new"});
  // The same condition as in copyRefusal: one folder or one waiting file among the targets takes
  // both entries away.
  if (!anyFolder && !anyWaiting) {
    menu.push_back({"copy", "Copy", "Ctrl+C", "content_copy"});
    menu.push_back({"save", "Save a copy...", "", "save_alt"});
  }
  // Rename brings its own divider, and a group of plain files gets one below. Three files give
  // header, copy, save, divider, move and trash, with keepIn before trash when it is allowed.
  if (single && !anyWaiting) {
    menu.push_back({"divider", "", "", ""});
    menu.push_back({"rename", "Rename", "F2", "drive_file_rename_outline"});
  }
  if (!single && !anyFolder && !anyWaiting) menu.push_back({"divider", "", "", ""});
  menu.push_back({"move", "Move to...", "M", "drive_file_move"});
  if (keepInAllowed(targets, severalStores)) menu.push_back({"keepIn", "Keep in...", "", "cloud_done"});
  if (allWaiting)
    menu.push_back({"trash", "Remove from upload queue", "Delete", "cloud_off"});
  else
    menu.push_back({"trash", "Move to trash", "Delete", "delete_outline"});
  return menu;
}

std::vector<MenuEntry> waitingRowMenu() {
  // The removal has the id "unqueue" here, not "trash" as in rowMenuFor, so the handler can tell
  // the clicked row from the selection's command.
  return {{"move", "Move to...", "M", "drive_file_move"},
          {"unqueue", "Remove from upload queue", "", "cloud_off"}};
}

}  // namespace ombrel::files

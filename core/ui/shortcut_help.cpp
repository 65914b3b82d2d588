/*
 * Builds the shortcut list as sections of rows, each row pairing the keys with what they do. Most
 * text is written out by hand, while the photo commands come from the shared shortcut table, so
 * their keys and labels follow that table. helpSections() writes the fixed sections first and then
 * appends the generated rows to two of them by position, which ties the order of the sections to
 * the code at its end.
 */
#include "core/ui/shortcut_help.h"

#include "core/ui/key_chords.h"

namespace ombrel {

// Walks the shortcut table once, so rows keep its order, and takes the grid or the viewer label of
// each command. For the grid, each kept command gets its own row. For the viewer, commands
// labelled as in the grid are gathered in `same` and become one closing row, which leaves only the
// differences spelled out.
std::vector<HelpRow> photoCommandRows(bool grid) {
  std::vector<HelpRow> rows;
  std::vector<std::string> same;
  for (const auto& shortcut : photoShortcuts()) {
    const auto& label = grid ? shortcut.gridLabel : shortcut.viewerLabel;
    const auto rating = ratingOf(shortcut.command);
    // A command without a label in the asked view is not listed there. Ratings above zero are
    // skipped as well, because the rate0 entry stands for the whole group: five nearly equal rows
    // become one.
    if (!label || (rating && *rating > 0)) continue;
    if (grid) {
      rows.push_back({chordsText(shortcut), *label});
      // Hangs on the rate0 row, so the skipped ratings appear right after it. If rate0 had no grid
      // label, this row would vanish too.
      if (shortcut.command == PhotoCommand::rate0) rows.push_back({"1 to 5", "Rate with that many stars"});
    } else if (label == shortcut.gridLabel) {
      // The viewer folds all ratings into one piece of text, "0 to 5", instead of the two rows the
      // grid gets. The comparison above is between optional labels: a command with a viewer label
      // but no grid label counts as different and gets its own row.
      same.push_back(shortcut.command == PhotoCommand::rate0 ? "0 to 5" : chordsText(shortcut));
    } else {
      rows.push_back({chordsText(shortcut), *label});
    }
  }
  // With no shared command there is no row at all; front() below also needs a non-empty list.
  if (!same.empty()) {
    std::string keys = same.front();
    // Starts at 1 because the first entry is already in the text: "X" and "0 to 5" join to "X, 0
    // to 5", with no comma at either end.
    for (size_t i = 1; i < same.size(); ++i)
      keys += ", " + same[i];
    // Added after the loop, so it follows the viewer's own rows wherever the shared commands stood
    // in the table.
    rows.push_back({keys, "Same as in the grid"});
  }
  return rows;
}

std::vector<HelpSection> helpSections() {
  // The rows are plain text, not linked to the code that handles the keys, so a changed key must
  // be changed here as well: the undo, redo, back and "?" rows repeat what isUndoChord,
  // isRedoChord, isBackKey and appKeyRoute test. One key may appear in several sections with
  // different meanings, as M does for mute, move and merge, so a row is read together with its
  // section title.
  std::vector<HelpSection> sections = {
      {"Everywhere",
       {{"Ctrl+1 to Ctrl+6", "Photos, Library, Calendar, Search, Files, Settings"},
        {"Ctrl+Z", "Undo the last action, back to the last 50 since the app started"},
        {"Ctrl+Shift+Z", "Redo, where that is clean"},
        {"Ctrl+F or /", "Search"},
        {"Ctrl+,", "Settings"},
        {"Ctrl+L", "Lock, when the app lock is on"},
        {"Ctrl+R", "Sync now"},
        {"Ctrl+B", "Sidebar: open, move into it, close"},
        {"Esc, Ctrl+[ or Alt+←", "Back"},
        {"Esc, while a notification shows", "Dismiss it, and nothing else"},
        {"?", "This list"}}},
      {"In dialogs",
       {{"Return", "The main button, or the button with the ring. Cancel when the main one is red"},
        {"Ctrl+Return", "The main button, red too, and from a field of several lines"},
        {"Esc or Ctrl+.", "Cancel or Close"},
        {"Tab, Shift+Tab", "Next, previous field or button"},
        {"Arrows", "Between the buttons, and up and down a list of choices"},
        {"1 to 9", "That row of a list of choices. One that cannot be undone only gets the ring"},
        {"Space", "The button with the ring, or flips the switch or box"},
        {"Return on a day", "In a date picker, that day and OK"}}},
      {"Photo grids",
       {{"Arrows", "Move"},
        {"Page Up, Page Down", "Move by a screen"},
        {"Home, End or Ctrl+↑, Ctrl+↓", "First, last photo"},
        {"Shift+any of those", "Select on the way"},
        {"Space or Ctrl+click", "Select or deselect one"},
        {"Shift+click", "Select a range"},
        {"Shift+F", "Filters: open or close the row, in Photos and albums"},
        {"B", "Show the frames of a burst in place, B again folds them, in Photos"},
        {"Esc", "Deselect all, fold open bursts, clear the filters, then hide the ring, then back"},
        {"Right click", "Menu for the photo, or for the selection under it"},
        {"Ctrl+plus, Ctrl+minus", "Larger, smaller photos"}}},
      {"Viewer",
       {{"←, → or Page Up, Page Down", "Previous, next"},
        {"Home, End", "First, last"},
        {"Space or H", "Show or hide controls (H also during a video)"},
        {"Z or +", "Zoom to actual size"},
        {"Z or -", "Back to fit"},
        {"V", "Play a Live Photo or Motion Photo, V again stops it"},
        {"Return", "Edit the photo: Return applies, Esc cancels"},
        {"Right click", "Menu for this photo"},
        {"Esc", "Reset the zoom, close the details panel, then close"}}},
      {"Video",
       {{"Space or K", "Play, pause"},
        {"J, L", "Back, forward 10 seconds"},
        {", .", "One frame back, forward, pausing first"},
        {"< >", "Slower, faster: 0.25 to 2 times"},
        {"M", "Mute"},
        {"O", "Open in another app, when the video cannot play here"}}},
      {"Library and albums",
       {{"Arrows, Enter", "Move, open"},
        {"Space", "Select or deselect"},
        {"Ctrl+A, Esc", "Select all, deselect all"},
        {"Ctrl+N", "New album"},
        {"F2", "Rename"},
        {"M", "Move into another album"},
        {"G", "Merge the selected albums"},
        {"Delete", "Delete"},
        {"Any other letter", "Search all albums, Esc clears it"}}},
      {"Files",
       {{"↑, ↓, Page Up, Page Down", "Move"},
        {"Shift+any of those", "Select on the way"},
        {"Click, Ctrl+click, Shift+click", "Select"},
        {"Double click or Enter", "Open a folder, or a file in another app"},
        {"Esc or Ctrl+↑", "Up a folder"},
        {"Right click", "Menu for the file, or for the selection under it"},
        {"Ctrl+C", "Copy the file or the selection"},
        {"Ctrl+A, Ctrl+Shift+A", "Select all, deselect all"},
        {"Ctrl+N", "New folder"},
        {"F2", "Rename"},
        {"M", "Move to another folder"},
        {"Ctrl+X, Ctrl+V", "Cut, then paste in another folder"},
        {"Drag", "Onto a folder or the path. Rest on a folder to open it"},
        {"Delete or Backspace", "Move to trash, with a folder all it holds"},
        {"Any other letter", "Search file names"}}},
      {"Sidebar, after a click on a row or Ctrl+B",
       {{"↑, ↓", "Move through every row, its screen opens when you stop"},
        {"→, ←", "Open or close an album level, go in or up"},
        {"Enter", "Open it and go to the content"},
        {"Esc or Tab", "Back to the content"}}},
      {"Map",
       {{"Arrows", "Pan"},
        {"+, -", "Zoom in, out"},
        {"Mouse wheel or pinch", "Zoom around the pointer"},
        {"0", "Back to all photos"},
        {"Esc", "Back"}}},
      {"People",
       {{"P", "Open People, from the Photos grid"},
        {"Tab, arrows, Enter", "Move, open a person"},
        {"Space", "Select or deselect a person"},
        {"F2", "Add a name or rename"},
        {"M", "Merge the selected people, or this person with someone"},
        {"H", "Hide, or show again"},
        {"G", "Check the faces of this person"},
        {"Ctrl+click, Shift+click, Ctrl+A", "Select faces, on that screen"},
        {"Esc", "Deselect all, then back"}}},
      {"Apple Photos", {{"P", "Choose what to import"}}},
      {"Storage", {{"Ctrl+N", "Add a store"}}},
      {"Compare with disk", {{"R", "Compare again"}}},
      {"Calendar",
       {{"Arrows, Enter", "Move, open"},
        {"Page Up, Page Down", "Previous, next year (in a month: month)"},
        {"Home, End", "First, last year"},
        {"T", "This month, inside a month"}}},
      {"Search",
       {{"↓", "From the field to the results"},
        {"Tab", "From the field to the filters"},
        {"Esc", "Clear the text, then the filters, or return to the field"},
        {"Ctrl+S", "Save this search"}}},
      {"Near duplicates",
       {{"↑, ↓", "Previous, next group"},
        {"←, →", "Mark another photo to keep. In Bursts: move along the frames"},
        {"Enter", "Open the marked photo"},
        {"Delete", "Keep the marked photo, move the others to the trash"},
        {"N", "Not duplicates"},
        {"1 to 6", "All, thumbnail, renamed, smaller, same size, bursts"},
        {"Space", "In a set: flip which photo stays. In Bursts: keep or trash the frame"},
        {"X", "In a set: leave the group out of the batch, or take it back"},
        {"Shift+Delete", "In a set: move the batch to the trash, after asking"}}},
      {"Compare frames",
       {{"←, →", "Move the highlighted side through the frames"},
        {"A, B", "Highlight the left or the right side"},
        {"Tab", "Highlight the other side"},
        {"S", "Swap the two frames"},
        {"K", "Keep the highlighted frame or trash it"},
        {"1, 2", "One large frame, two side by side"},
        {"Z, 0", "Actual pixels at the middle, back to the fit"},
        {"+, -", "Zoom in, out"},
        {"Scroll, pinch, double click", "Zoom both frames at that point"},
        {"Enter", "Keep the checked frames, the rest go to the trash"},
        {"Esc", "Back, without changing anything"}}},
      {"Clean up",
       {{"Arrows, Page Up, Page Down", "Move"},
        {"Space", "Tick or untick"},
        {"←, →", "Close, open a folder, in Check files"},
        {"Ctrl+A, Ctrl+Shift+A", "Tick all safe, tick none"},
        {"Enter", "Details of the file, or open the folder"},
        {"Ctrl+Enter or Delete", "Move what is ticked, after asking"},
        {"Ctrl+F", "Filter by name, in Check files"},
        {"Ctrl+Z", "Undo the last action, a move while its line still shows"},
        {"Esc", "Clear the filter, then back"}}},
      {"Tags",
       {{"Tab in a tag field", "Take the first suggestion"},
        {"Arrows, Enter", "Move, open a tag"},
        {"F2", "Rename the tag everywhere"},
        {"Delete", "Remove the tag everywhere"}}},
  };
  // Index 2 is "Photo grids" and index 3 is "Viewer", counting from "Everywhere" at 0. A section
  // inserted before them shifts both, and the photo commands would land under the wrong title
  // without any error. The generated rows come after the handwritten ones.
  for (auto& row : photoCommandRows(true))
    sections[2].rows.push_back(row);
  // The closing row of this set points to the grid's rows, so it makes sense only while the grid
  // section holds the full list.
  for (auto& row : photoCommandRows(false))
    sections[3].rows.push_back(row);
  // Each call builds a new list, so a caller may change its copy without affecting the next one.
  return sections;
}

}  // namespace ombrel

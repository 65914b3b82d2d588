/*
 * Drives the Files screen's logic without a window, from the texts of rows, menus and dialogs to
 * the kernel's clicks, keys, cut and paste. The kernel tests share one small index, turn it into a
 * listing with listingFor, hand that to a kernel and then feed it events. Results are read back
 * through the returned outcome, the selection and targets(). The kernel keeps its state between
 * events, so the order of calls within a test matters.
 */
#include "features/files/commands/files_screen_kernel.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core_sync/src/db/tables/collections_g.h"
#include "features/files/commands/files_row_texts.h"

namespace ombrel::files::kernel_test {

using Ids = std::vector<std::string>;
// Qt key codes written as numbers, as no Qt header is included here. Letter keys use their
// uppercase ASCII code, such as 0x43 for C, whether or not Shift is held.
constexpr int kEscape = 0x01000000;
constexpr int kReturn = 0x01000004;
constexpr int kDelete = 0x01000007;
constexpr int kHome = 0x01000010;
constexpr int kEnd = 0x01000011;
constexpr int kUp = 0x01000013;
constexpr int kDown = 0x01000015;
constexpr int kPageDown = 0x01000017;
constexpr int kF2 = 0x01000031;

// Folders a (with b inside) and c at the top level, a Files root, and files in them.
FilesIndexPtr sampleIndex() {
  std::vector<sync::db::CollectionRow> rows;
  auto add = [&](const std::string& id, const std::string& kind, FolderKey parent, const std::string& name) {
    sync::db::CollectionRow::Fields fields;
    fields.id = id;
    fields.kind = kind;
    fields.name = name;
    fields.parentId = std::move(parent);
    fields.createdHlc = "c";
    rows.emplace_back(fields);
  };
  // A file lies at the top level by naming this root as its folder, as f3 does below.
  add("root", kFileRootKind, std::nullopt, "");
  add("a", kFileFolderKind, std::nullopt, "Taxes");
  add("b", kFileFolderKind, std::string("a"), "2024");
  add("c", kFileFolderKind, std::nullopt, "Work");
  // f4 is in two folders at once, so it shows up in both listings but only once in a search.
  const std::string json = R"([
    ["f1", "Report.pdf", 1300000, 0, 0, ["a"]],
    ["f2", "notes.txt", 0, 0, 0, ["b"]],
    ["f3", "top.zip", 10, 0, 0, ["root"]],
    ["f4", "both.csv", 10, 0, 0, ["a", "c"]]
  ])";
  return FilesIndex::build(json, rows);
}

// The event is a key going down with no modifier. Keys that type something need their text as
// well, because a search starts with the text and not with the key code.
FilesKey press(int key, std::string text = {}) {
  FilesKey k;
  k.key = key;
  k.text = std::move(text);
  return k;
}
FilesKey withCtrl(int key) {
  auto k = press(key);
  k.control = true;
  return k;
}
// Shift changes what a letter types, so the caller passes the shifted text itself.
FilesKey withShift(int key, std::string text = {}) {
  auto k = press(key, std::move(text));
  k.shift = true;
  return k;
}

TEST(FilesRowTexts, IconByExtension) {
  for (const auto& [name, icon] : std::vector<std::pair<std::string, std::string>>{
           {"Report.PDF", "picture_as_pdf"},
           {"archive.tar.gz", "folder_zip"},
           {".env", "insert_drive_file"},
           {"Makefile", "insert_drive_file"},
           {"sheet.numbers", "table_chart"},
           {"talk.key", "slideshow"},
           {"a.b.md", "description"},
           {"x.sql", "code"},
           {"p.HEIC", "image"},
           {"s.flac", "audiotrack"},
           {"m.webm", "movie"},
           {"trailing.", "insert_drive_file"},
       })
    EXPECT_EQ(fileIconFor(name), icon) << name;
}

TEST(FilesRowTexts, WhatEachKindOfRowReads) {
  // A fixed day keeps the expected texts independent of time zone and date format.
  auto day = [](int64_t) { return std::string("3 Mar 2024"); };
  FilesFolder empty{"a", "Taxes", std::nullopt, 0, 0, "taxes"};
  FilesFolder three = empty;
  three.fileCount = 3;
  const std::string work = "Work";
  // The two files differ in size and time. A time of 0 means no date is shown, while 5 gives the
  // day text.
  const PlainFileRow bare{"f", "a.pdf", 0, 0, false, {}, "a.pdf"};
  const PlainFileRow dated{"f", "a.pdf", 1'300'000, 5, false, {}, "a.pdf"};
  const FolderKey top;
  struct Case {
    FilesRow row;
    int64_t waiting;
    FilesRowView view;
    std::string narrow;
  };
  // The rows hold pointers to the folders, files and path above, which therefore have to stay
  // alive through the loop. Waiting files replace the word "Empty": a folder with no files but 3
  // waiting reads "3 waiting". Of the two closing flags, the first marks a failure and the second
  // a waiting row. The narrow text joins path, size and status and skips what is empty.
  const std::vector<Case> cases = {
      {FolderRowItem{&empty, nullptr},
       0,
       {"folder", "Taxes", "Empty", "", std::nullopt, false, false},
       "Empty"},
      {FolderRowItem{&empty, nullptr},
       3,
       {"folder", "Taxes", "", "3 waiting", std::nullopt, false, false},
       "3 waiting"},
      {FolderRowItem{&three, &work},
       0,
       {"folder", "Taxes", "3 items", "", "Work", false, false},
       "Work  ·  3 items"},
      {PlainRowItem{&bare, &top, nullptr},
       0,
       {"picture_as_pdf", "a.pdf", "0 kB", "", std::nullopt, false, false},
       "0 kB"},
      {PlainRowItem{&dated, &top, nullptr},
       0,
       {"picture_as_pdf", "a.pdf", "1.3 MB", "3 Mar 2024", std::nullopt, false, false},
       "1.3 MB  ·  3 Mar 2024"},
      {WaitingRowItem{{7, "w.doc", 2000, true}},
       0,
       {"error", "w.doc", "2 kB", "Upload failed", std::nullopt, true, true},
       "2 kB  ·  Upload failed"},
      {WaitingRowItem{{7, "w.doc", 2000, false}},
       0,
       {"spinner", "w.doc", "2 kB", "Waiting to upload", std::nullopt, false, true},
       "2 kB  ·  Waiting to upload"},
      {WaitingCountItem{51, 0, 2},
       0,
       {"error", "51 files waiting to upload", "0 kB", "2 failed", std::nullopt, true, true},
       "0 kB  ·  2 failed"},
      {WaitingCountItem{1, 0, 0},
       0,
       {"schedule", "1 file waiting to upload", "0 kB", "", std::nullopt, false, true},
       "0 kB"},
  };
  for (const auto& c : cases) {
    // A folder's waiting count is passed separately because its row item does not carry it.
    const auto view = rowViewOf(c.row, c.waiting, day);
    EXPECT_EQ(view, c.view) << c.view.title << " " << c.view.statusText;
    EXPECT_EQ(narrowDetail(view), c.narrow) << c.view.title;
  }
}

TEST(FilesRowTexts, FolderDeleteQuestion) {
  // With nothing to trash and nothing queued, the button says "Delete" and the text calls the
  // folder empty.
  FilesDeletion empty;
  empty.folderCount = 1;
  EXPECT_EQ(folderDeleteTexts(empty, {"Taxes"}, std::nullopt),
            (ConfirmTexts{"Delete \"Taxes\"?", "Delete", "The folder is empty."}));
  empty.folderCount = 2;
  EXPECT_EQ(folderDeleteTexts(empty, {"A", "B"}, std::nullopt),
            (ConfirmTexts{"Delete 2 folders?", "Delete", "The folders are empty."}));

  // The title counts the names passed in, here one, while the body counts the folders of the plan,
  // here two with the nested one. Each further paragraph appears for its own reason: queued files,
  // files that stay, and the extra text handed in.
  FilesDeletion full;
  full.trashIds = {"f1", "f2", "f3"};
  full.trashBytes = 1'300'000;
  full.folderCount = 2;
  full.queuedCount = 1;
  // Without a known size the sentence about waiting files names none; with 2000 bytes, as further
  // down, it includes "2 kB".
  full.queuedBytes = 0;
  full.removals = {{"a", {"f9"}}};
  EXPECT_EQ(folderDeleteTexts(full, {"Taxes"}, std::string("2 are only in this library.")),
            (ConfirmTexts{"Delete \"Taxes\"?", "Move to trash",
                          "3 files in 2 folders, 1.3 MB. You can restore them from the trash.\n\n"
                          "1 file waiting to upload is not uploaded.\n\n"
                          "1 file stays, because it is also in another folder.\n\n"
                          "2 are only in this library."}));

  FilesDeletion queued;
  queued.folderCount = 1;
  queued.queuedCount = 4;
  queued.queuedBytes = 2000;
  EXPECT_EQ(folderDeleteTexts(queued, {"Q"}, std::nullopt).text,
            "4 files waiting to upload, 2 kB, are not uploaded.");
}

TEST(FilesRowTexts, CommandSentences) {
  EXPECT_EQ(importResultText(1, 0), "1 file queued");
  EXPECT_EQ(importResultText(2, 1), "2 files queued, 1 could not be added");
  EXPECT_EQ(stillUploadingText(1), "This file is uploading right now.");
  EXPECT_EQ(stillUploadingText(3), "These files are uploading right now.");
  // A folder among the keys decides the refusal even when a waiting file is there too.
  EXPECT_EQ(copyRefusal({"f1", "dir:a", "queue:1"}), "Folders cannot be copied, only the files in them.");
  EXPECT_EQ(copyRefusal({"f1", "queue:1"}), "A file waiting to upload cannot be copied yet.");
  EXPECT_EQ(copyRefusal({"f1"}), std::nullopt);
  FilesMoveRequest one;
  one.files = {{std::nullopt, "f1"}};
  one.label = "Report.pdf";
  EXPECT_EQ(cutToastText(one), "Cut Report.pdf. Paste with Ctrl+V.");
  // Without a label the toast falls back to the count: one file and one queued file are 2 items.
  one.label.reset();
  one.queueIds = {4};
  EXPECT_EQ(cutToastText(one), "Cut 2 items. Paste with Ctrl+V.");
}

TEST(FilesRowTexts, KeepInOfferedForOneFolderOrFilesOnly) {
  struct Case {
    Ids keys;
    bool several;
    bool allowed;
  };
  // A folder qualifies only alone, and a waiting file rules the command out. With `several` false
  // even a single file is refused.
  for (const auto& c : std::vector<Case>{{{"dir:a"}, true, true},
                                         {{"f1", "f2"}, true, true},
                                         {{"dir:a", "f1"}, true, false},
                                         {{"dir:a", "dir:b"}, true, false},
                                         {{"f1", "queue:3"}, true, false},
                                         {{"f1"}, false, false},
                                         {{}, true, false}})
    EXPECT_EQ(keepInAllowed(c.keys, c.several), c.allowed) << ::testing::PrintToString(c.keys);
}

TEST(FilesRowTexts, SelectionBarWideAndCompact) {
  // Reduces a bar to the ids of either its visible actions or its overflow, so that order is
  // checked too.
  auto ids = [](const SelectionBar& bar, bool more) {
    Ids out;
    for (const auto& a : more ? bar.more : bar.actions)
      out.push_back(a.id);
    return out;
  };
  const auto wide = selectionBarFor({"f1"}, false, true);
  EXPECT_EQ(wide.title, "1 selected");
  EXPECT_EQ(ids(wide, false), (Ids{"rename", "copy", "save", "move", "keepIn", "trash"}));
  EXPECT_EQ(wide.actions.front().tooltip, "Rename (F2)");
  EXPECT_EQ(wide.actions.back().tooltip, "Move to trash (Delete)");
  EXPECT_TRUE(wide.more.empty());

  // The compact bar keeps only move and trash in view. The others go to the overflow in the order
  // they had on the wide bar.
  const auto compact = selectionBarFor({"f1"}, true, true);
  EXPECT_EQ(compact.title, "1");
  EXPECT_EQ(ids(compact, false), (Ids{"move", "trash"}));
  EXPECT_EQ(ids(compact, true), (Ids{"rename", "copy", "save", "keepIn"}));

  // Waiting files can only be moved or removed, so even the compact bar has no overflow. The
  // second action is still "trash" by id, but its tooltip speaks of the queue.
  const auto waiting = selectionBarFor({"queue:1", "queue:2"}, true, true);
  EXPECT_EQ(ids(waiting, false), (Ids{"move", "trash"}));
  EXPECT_EQ(waiting.actions.back().tooltip, "Remove from upload queue (Delete)");
  EXPECT_TRUE(waiting.more.empty());
}

TEST(FilesRowTexts, RowMenus) {
  // The header entry is replaced by its label, so the expected lists show the count it announces.
  auto ids = [](const std::vector<MenuEntry>& menu) {
    Ids out;
    for (const auto& entry : menu)
      out.push_back(entry.id == "header" ? entry.label : entry.id);
    return out;
  };
  EXPECT_EQ(ids(rowMenuFor({"dir:a"}, true)), (Ids{"open", "divider", "rename", "move", "keepIn", "trash"}));
  // With the flag false the menu has no keepIn, even for a single file.
  EXPECT_EQ(ids(rowMenuFor({"f1"}, false)),
            (Ids{"openElsewhere", "copy", "save", "divider", "rename", "move", "trash"}));
  EXPECT_EQ(ids(rowMenuFor({"f1", "f2"}, true)),
            (Ids{"2 selected", "copy", "save", "divider", "move", "keepIn", "trash"}));
  // A folder in the mix takes away copy, save and keepIn, and having two rows takes away open and
  // rename.
  EXPECT_EQ(ids(rowMenuFor({"f1", "dir:a"}, true)), (Ids{"2 selected", "move", "trash"}));
  const auto waiting = rowMenuFor({"queue:1", "queue:2"}, true);
  EXPECT_EQ(ids(waiting), (Ids{"2 selected", "move", "trash"}));
  EXPECT_EQ(waiting.back().label, "Remove from upload queue");
  // The menu of a waiting row has its own id for removal, "unqueue", where rowMenuFor uses "trash"
  // with another label.
  EXPECT_EQ(ids(waitingRowMenu()), (Ids{"move", "unqueue"}));
}

TEST(FilesScreenKernel, ListingOfAFolderAndOfASearch) {
  auto index = sampleIndex();
  const auto top = listingFor(index, std::nullopt, false, "", nullptr);
  // Folders come before files. f1 and f4 are missing because they lie in folders, not in the root.
  EXPECT_EQ(top.keys(), (Ids{"dir:a", "dir:c", "f3"}));
  EXPECT_EQ(top.leading(), 0);
  const auto a = listingFor(index, std::string("a"), false, "", nullptr);
  // Files are sorted by name without regard to case: "both.csv" precedes "Report.pdf", though a
  // capital R comes first in ASCII.
  EXPECT_EQ(a.keys(), (Ids{"dir:b", "f4", "f1"}));
  // A blank query lists the folder, as when browsing.
  EXPECT_EQ(listingFor(index, std::string("a"), true, "   ", nullptr).keys(), a.keys());
  const auto found = listingFor(index, std::string("a"), true, "2024", nullptr);
  // The checks that follow dereference the found row, so these two must stop the test on failure.
  ASSERT_EQ(found.keys(), (Ids{"dir:b"}));
  ASSERT_NE(found.find("dir:b"), nullptr);
  EXPECT_EQ(*std::get<FolderRowItem>(*found.find("dir:b")).path, "Taxes");
  // A search from the top level reaches nested files: f2 lies in b, inside a.
  const auto files = listingFor(index, std::nullopt, true, "o", nullptr);
  EXPECT_EQ(files.keys(), (Ids{"dir:c", "f4", "f2", "f1", "f3"}));
}

TEST(FilesScreenKernel, FiftyWaitingFilesAreRowsAndMoreAreOneSummary) {
  auto base = sampleIndex();
  std::vector<WaitingPlainFile> waiting;
  for (int i = 1; i <= 50; ++i)
    waiting.push_back({i, "w" + std::to_string(i), 10, false});
  auto fifty = base->withQueued({{"c", 50, 500, 0}});
  const auto rows = listingFor(fifty, std::string("c"), false, "", &waiting);
  EXPECT_EQ(rows.leading(), 0);
  // 50 waiting rows and f4 make 51 keys, with the waiting rows first.
  EXPECT_EQ(rows.keys().size(), 51u);
  EXPECT_EQ(rows.keys().front(), "queue:1");
  // Until the waiting rows arrive the folder lists only what it holds.
  EXPECT_EQ(listingFor(fifty, std::string("c"), false, "", nullptr).keys(), (Ids{"f4"}));

  // The index's count of 51 decides for the summary, not the number of waiting rows passed, which
  // is still 50.
  auto more = base->withQueued({{"c", 51, 510, 2}});
  const auto summary = listingFor(more, std::string("c"), false, "", &waiting);
  // The summary is shown but is no selectable key: it counts as a leading row, and keys() holds
  // only f4.
  EXPECT_EQ(summary.leading(), 1);
  EXPECT_EQ(keyOf(summary.shown().front()), "queue");
  EXPECT_EQ(std::get<WaitingCountItem>(summary.shown().front()), (WaitingCountItem{51, 510, 2}));
  EXPECT_EQ(summary.keys(), (Ids{"f4"}));

  FilesScreenKernel kernel;
  kernel.setListing(summary);
  kernel.setViewport(0, 600);
  // The cursor's first row comes after the summary, and scrolling counts it.
  kernel.moveCursor(0, false);
  EXPECT_EQ(kernel.targets(), (Ids{"f4"}));
  // f4 is the second row shown, so in the wide list it starts at 1 * 44 = 44. At this offset it is
  // exactly the top row and nothing has to scroll.
  kernel.setViewport(44, 600);
  EXPECT_EQ(kernel.moveCursor(0, false), std::nullopt);
  // At offset 100 the row, which spans 44 to 88, is hidden above the viewport, so the list jumps
  // back to its start.
  kernel.setViewport(100, 600);
  EXPECT_EQ(kernel.moveCursor(0, false), 44.0);
}

TEST(FilesScreenKernel, WaitingKeysAreListsOfIds) {
  auto index = sampleIndex()->withQueued({{"a,b", 1, 1, 0}, {"c", 1, 1, 0}});
  // An id with a comma in it (from another device) stays one id.
  EXPECT_EQ(waitingKeyFor(*index, std::string("a")), "");
  // The queued id "a,b" matches no folder of the index, so its files count as waiting at the top
  // level.
  EXPECT_EQ(waitingIdsOf(waitingKeyFor(*index, std::nullopt)), (Ids{"a,b"}));
  EXPECT_EQ(waitingIdsOf(waitingKeyFor(*index, std::string("c"))), (Ids{"c"}));
  EXPECT_THROW(waitingIdsOf("not json"), std::invalid_argument);
  EXPECT_EQ(waitingIdsOf(""), Ids{});
}

TEST(FilesScreenKernel, ClicksOpenOnlyWithinFourHundredMilliseconds) {
  auto index = sampleIndex();
  FilesScreenKernel kernel;
  kernel.setListing(listingFor(index, std::nullopt, false, "", nullptr));
  // Clicks at 1000 and 1399 are 399 ms apart and open the row. That uses the pair up, so the one
  // at 1450 counts as a first click again.
  EXPECT_FALSE(kernel.click(0, false, false, 1000));
  EXPECT_TRUE(kernel.click(0, false, false, 1399));
  // A third quick click starts over.
  EXPECT_FALSE(kernel.click(0, false, false, 1450));
  // 1450 to 1850 is exactly 400 ms, which is already too late. The click at 1900 is quick enough
  // but lands on another row.
  EXPECT_FALSE(kernel.click(0, false, false, 1850));
  EXPECT_FALSE(kernel.click(1, false, false, 1900));
  // After a single click nothing is selected, but the row is the target.
  EXPECT_FALSE(kernel.selection().isActive());
  EXPECT_EQ(kernel.targets(), (Ids{"dir:c"}));
  // Shift with the anchor adds the range; Control toggles.
  kernel.click(2, true, false, 5000);
  EXPECT_EQ(kernel.targets(), (Ids{"dir:c", "f3"}));
  // Row 2 was selected by the range, so this toggle takes it out and leaves dir:c.
  kernel.click(2, false, true, 6000);
  EXPECT_EQ(kernel.targets(), (Ids{"dir:c"}));
  // This drops selection, cursor and anchor together, so targets() has nothing to fall back on.
  kernel.clickedNowhere();
  EXPECT_EQ(kernel.targets(), Ids{});
  // Shift with no anchor is a plain click.
  kernel.click(1, true, false, 7000);
  EXPECT_FALSE(kernel.selection().isActive());
  EXPECT_EQ(kernel.targets(), (Ids{"dir:c"}));
}

TEST(FilesScreenKernel, KeyMap) {
  auto index = sampleIndex();
  using C = FilesCommand;
  struct Case {
    const char* what;
    FilesKey key;
    bool typing;
    bool folder;
    FilesKeyOutcome outcome;
  };
  // The release of a key does nothing, so a press is not acted on twice.
  auto up = press('A');
  up.type = FilesKey::Type::up;
  auto repeatedEnter = press(kReturn);
  repeatedEnter.type = FilesKey::Type::repeat;
  auto metaC = press(0x43);
  metaC.meta = true;
  // Shift takes the copy away from Ctrl+C; the key map does not ignore extra modifiers.
  auto ctrlShiftC = withCtrl(0x43);
  ctrlShiftC.shift = true;
  // An empty outcome means the kernel did not handle the key. Copy, cut and new folder are handed
  // back even with no target, while Enter, Delete and a paste without a cut are not handled. The
  // letter m moves only when there is something to move; otherwise it starts a search like other
  // letters.
  const std::vector<Case> cases = {
      {"key up", up, false, false, {}},
      {"typing elsewhere", press(kDown), true, false, {}},
      {"ctrl+c copies even with no target", withCtrl(0x43), false, false, {true, C::copy, ""}},
      {"meta+c copies", metaC, false, false, {true, C::copy, ""}},
      {"ctrl+shift+c", ctrlShiftC, false, false, {}},
      {"ctrl+n", withCtrl(0x4e), false, false, {true, C::newFolder, ""}},
      {"ctrl+x", withCtrl(0x58), false, false, {true, C::cut, ""}},
      {"ctrl+v without a cut", withCtrl(0x56), false, false, {}},
      {"ctrl+f", withCtrl(0x46), false, false, {true, C::openSearch, ""}},
      {"ctrl+up at the top", withCtrl(kUp), false, false, {}},
      {"ctrl+up in a folder", withCtrl(kUp), false, true, {true, C::goUp, ""}},
      {"ctrl+q", withCtrl(0x51), false, false, {}},
      {"escape at the top", press(kEscape), false, false, {}},
      {"escape in a folder", press(kEscape), false, true, {true, C::goUp, ""}},
      {"enter with no target", press(kReturn), false, false, {}},
      {"delete with no target", press(kDelete), false, false, {}},
      {"r opens a search", press(0x52, "r"), false, false, {true, C::openSearch, "r"}},
      {"? goes on", press(0x3f, "?"), false, false, {}},
      {"/ opens an empty search", press(0x2f, "/"), false, false, {true, C::openSearch, ""}},
      {"m with nothing to move searches", press(0x4d, "m"), false, false, {true, C::openSearch, "m"}},
      {"shift+m searches", withShift(0x4d, "M"), false, false, {true, C::openSearch, "M"}},
      {"space with no cursor", press(0x20, " "), false, false, {}},
      {"alt+r",
       [] {
         // The event still carries the text "r", so the modifier alone has to keep it from opening
         // a search.
         auto k = press(0x52, "r");
         k.alt = true;
         return k;
       }(),
       false,
       false,
       {}},
  };
  for (const auto& c : cases) {
    // A new kernel for each case, so no cursor or selection carries over from the one before.
    FilesScreenKernel kernel;
    kernel.setListing(listingFor(index, std::nullopt, false, "", nullptr));
    EXPECT_EQ(kernel.handleKey(c.key, c.typing, c.folder), c.outcome) << c.what;
  }

  FilesScreenKernel kernel;
  kernel.setListing(listingFor(index, std::nullopt, false, "", nullptr));
  // Held Down moves row by row; held Enter acts once.
  auto repeatedDown = press(kDown);
  repeatedDown.type = FilesKey::Type::repeat;
  // With no cursor yet, Down goes to row 0; the repeated event then moves it to row 1, dir:c.
  EXPECT_TRUE(kernel.handleKey(press(kDown), false, false).handled);
  EXPECT_TRUE(kernel.handleKey(repeatedDown, false, false).handled);
  EXPECT_EQ(kernel.targets(), (Ids{"dir:c"}));
  EXPECT_EQ(kernel.handleKey(press(kReturn), false, false), (FilesKeyOutcome{true, C::open, ""}));
  EXPECT_EQ(kernel.handleKey(repeatedEnter, false, false), FilesKeyOutcome{});
  EXPECT_EQ(kernel.handleKey(press(kF2), false, false), (FilesKeyOutcome{true, C::rename, ""}));
  // The same key that opened a search in the table now asks for a move, because the cursor's row
  // is a target.
  EXPECT_EQ(kernel.handleKey(press(0x4d, "m"), false, false), (FilesKeyOutcome{true, C::moveTo, ""}));
  EXPECT_EQ(kernel.handleKey(press(kDelete), false, false), (FilesKeyOutcome{true, C::trash, ""}));
  // Ctrl+A selects every row, Ctrl+Shift+A clears; the cursor stays.
  kernel.handleKey(withCtrl(0x41), false, false);
  EXPECT_EQ(kernel.selection().ids(), (Ids{"dir:a", "dir:c", "f3"}));
  EXPECT_EQ(kernel.selection().cursor(), 1);
  // Enter needs a single target. With three rows selected it is not handled.
  EXPECT_EQ(kernel.handleKey(press(kReturn), false, false), FilesKeyOutcome{});
  auto ctrlShiftA = withCtrl(0x41);
  ctrlShiftA.shift = true;
  kernel.handleKey(ctrlShiftA, false, false);
  EXPECT_FALSE(kernel.selection().isActive());
  kernel.handleKey(press(kHome), false, false);
  kernel.handleKey(press(0x20, " "), false, false);
  EXPECT_EQ(kernel.selection().ids(), (Ids{"dir:a"}));
  // A plain cursor move drops the selection, so targets() falls back to the cursor's row, f3.
  kernel.handleKey(press(kEnd), false, false);
  EXPECT_EQ(kernel.selection().ids(), Ids{});
  EXPECT_EQ(kernel.targets(), (Ids{"f3"}));
}

TEST(FilesScreenKernel, ShiftArrowsExtendAndNeverDeselect) {
  auto index = sampleIndex();
  FilesScreenKernel kernel;
  kernel.setListing(listingFor(index, std::nullopt, false, "", nullptr));
  // With no anchor yet, the first Shift+Down enters at row 0 and selects only that row.
  kernel.handleKey(withShift(kDown), false, false);
  EXPECT_EQ(kernel.selection().ids(), (Ids{"dir:a"}));
  kernel.handleKey(withShift(kDown), false, false);
  kernel.handleKey(withShift(kDown), false, false);
  EXPECT_EQ(kernel.selection().ids(), (Ids{"dir:a", "dir:c", "f3"}));
  // Going back up moves the cursor from 2 to 1 but leaves f3 selected, since extending only adds
  // rows.
  kernel.handleKey(withShift(kUp), false, false);
  EXPECT_EQ(kernel.selection().ids(), (Ids{"dir:a", "dir:c", "f3"}));
  EXPECT_EQ(kernel.selection().cursor(), 1);
}

TEST(FilesScreenKernel, EscapePeelsOneLayerAtATime) {
  auto index = sampleIndex();
  FilesScreenKernel kernel;
  kernel.openSearch("o");
  kernel.setListing(listingFor(index, std::string("a"), true, "o", nullptr));
  kernel.moveCursor(0, false);
  // Nothing is selected yet, so the cut takes the cursor's row. Selecting f4 afterwards puts all
  // the layers in place: cut, selection, cursor, search and folder.
  ASSERT_TRUE(kernel.cut(*index, std::string("a")));
  kernel.selection().setSelected({"f4"}, true);
  // The cut goes first and the selection stays. The next two presses clear the selection and then
  // the cursor.
  EXPECT_EQ(kernel.handleKey(press(kEscape), false, true), (FilesKeyOutcome{true, FilesCommand::none, ""}));
  EXPECT_FALSE(kernel.cutRequest());
  EXPECT_TRUE(kernel.selection().isActive());
  kernel.handleKey(press(kEscape), false, true);
  EXPECT_FALSE(kernel.selection().isActive());
  EXPECT_GE(kernel.selection().cursor(), 0);
  kernel.handleKey(press(kEscape), false, true);
  EXPECT_EQ(kernel.selection().cursor(), -1);
  EXPECT_EQ(kernel.handleKey(press(kEscape), false, true),
            (FilesKeyOutcome{true, FilesCommand::closeSearch, ""}));
  // closeSearch came back as a command for the controller, so the test carries it out itself. Only
  // then does Escape leave the folder.
  kernel.closeSearch();
  EXPECT_EQ(kernel.handleKey(press(kEscape), false, true), (FilesKeyOutcome{true, FilesCommand::goUp, ""}));
}

TEST(FilesScreenKernel, InTheSearchFieldDownEntersTheResults) {
  auto index = sampleIndex();
  FilesScreenKernel kernel;
  kernel.openSearch("zzz");
  kernel.setListing(listingFor(index, std::nullopt, true, "zzz", nullptr));
  // With no results there is no row to enter, so Down is left to the text field.
  EXPECT_EQ(kernel.handleKey(press(kDown), true, false), FilesKeyOutcome{});
  // In the field Escape closes the search at once, without peeling layers first.
  EXPECT_EQ(kernel.handleKey(press(kEscape), true, false),
            (FilesKeyOutcome{true, FilesCommand::closeSearch, ""}));
  EXPECT_EQ(kernel.handleKey(press(0x52, "r"), true, false), FilesKeyOutcome{});
  kernel.setQuery("o");
  kernel.setListing(listingFor(index, std::nullopt, true, "o", nullptr));
  // The kernel puts the cursor on the first result itself; the command only asks for the focus to
  // follow.
  EXPECT_EQ(kernel.handleKey(press(kDown), true, false),
            (FilesKeyOutcome{true, FilesCommand::focusList, ""}));
  EXPECT_EQ(kernel.selection().cursor(), 0);
}

TEST(FilesScreenKernel, PageSizeFollowsTheViewport) {
  auto index = sampleIndex();
  FilesListing many;
  // The rows below point into this vector, so it is filled completely before their addresses are
  // taken. Growing it later could move the files and leave the pointers dangling.
  std::vector<PlainFileRow> files;
  for (int i = 0; i < 40; ++i)
    files.push_back({"f" + std::to_string(i), "n", 0, 0, false, {}, "n"});
  const FolderKey top;
  for (const auto& file : files)
    many.add(PlainRowItem{&file, &top, nullptr});
  FilesScreenKernel kernel;
  kernel.setListing(many);
  // The viewport height is still its default of 600, and 600 / 44 holds 13 whole rows.
  EXPECT_EQ(kernel.pageSize(), 13);
  kernel.handleKey(press(kPageDown), false, false);
  // With no cursor the page counts from -1, so it lands on 12. From row 0 it lands on 13.
  EXPECT_EQ(kernel.selection().cursor(), 12);
  kernel.moveCursor(0, false);
  kernel.handleKey(press(kPageDown), false, false);
  EXPECT_EQ(kernel.selection().cursor(), 13);
  // 400 is below the wide limit of 560, so rows become 60 high and 600 / 60 = 10 fit.
  kernel.setListWidth(400);
  EXPECT_EQ(kernel.pageSize(), 10);
}

TEST(FilesScreenKernel, PasteRefusalsKeepTheCut) {
  auto index = sampleIndex();
  FilesScreenKernel kernel;
  kernel.setListing(listingFor(index, std::string("a"), false, "", nullptr));
  // The keys in folder a are dir:b, f4 and f1, so index 2 is f1.
  kernel.moveCursor(2, false);  // f1 in a
  ASSERT_TRUE(kernel.cut(*index, std::string("a")));
  FilesMoveRequest taken;
  EXPECT_EQ(kernel.paste(std::string("a"), taken), "Already here.");
  ASSERT_TRUE(kernel.cutRequest());
  // A paste that succeeds fills the request and uses the cut up.
  EXPECT_EQ(kernel.paste(std::string("c"), taken), std::nullopt);
  EXPECT_EQ(taken.files, (std::vector<MovedFile>{{std::string("a"), "f1"}}));
  EXPECT_FALSE(kernel.cutRequest());
  // A second paste has nothing to move.
  FilesMoveRequest again;
  // No refusal comes back here either, so a caller must look at the request's count to know
  // whether there is anything to move.
  EXPECT_EQ(kernel.paste(std::string("c"), again), std::nullopt);
  EXPECT_EQ(again.count(), 0);

  kernel.setListing(listingFor(index, std::nullopt, false, "", nullptr));
  kernel.moveCursor(0, false);  // folder a
  ASSERT_TRUE(kernel.cut(*index, std::nullopt));
  // b lies inside a. The refusal leaves the cut in place, so it can still be pasted elsewhere.
  EXPECT_EQ(kernel.paste(std::string("b"), taken), "A folder cannot go inside itself.");
  EXPECT_TRUE(kernel.cutRequest());
}

TEST(FilesScreenKernel, ArrivalShift) {
  auto index = sampleIndex();
  EXPECT_EQ(arrivalShiftFor(*index, std::nullopt, std::string("a")), 24);
  EXPECT_EQ(arrivalShiftFor(*index, std::string("a"), std::string("b")), 24);
  EXPECT_EQ(arrivalShiftFor(*index, std::string("b"), std::string("a")), -24);
  EXPECT_EQ(arrivalShiftFor(*index, std::string("a"), std::nullopt), -24);
  // a and c are siblings, and moving sideways counts like going up. So does a folder the index
  // does not know.
  EXPECT_EQ(arrivalShiftFor(*index, std::string("a"), std::string("c")), -24);
  EXPECT_EQ(arrivalShiftFor(*index, std::string("a"), std::string("gone")), -24);
}

TEST(FilesScreenKernel, PruningDropsVanishedKeys) {
  auto index = sampleIndex();
  FilesScreenKernel kernel;
  kernel.setListing(listingFor(index, std::nullopt, false, "", nullptr));
  kernel.selection().setSelected({"dir:a", "f3"}, true);
  EXPECT_FALSE(kernel.pruneSelection());
  kernel.setListing(listingFor(index, std::string("a"), false, "", nullptr));
  // setListing alone left the old keys selected, as the true result shows; the caller has to prune
  // after a new listing. Neither dir:a nor f3 is a row of folder a.
  EXPECT_TRUE(kernel.pruneSelection());
  EXPECT_EQ(kernel.selection().ids(), Ids{});
}

}  // namespace ombrel::files::kernel_test

// The Files screen's controller with fake services: body states, navigation, clicks and keys, and the
// commands' writes, questions and refusals.
#include "features/files/screens/files_screen_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core_sync/src/db/tables/collections_g.h"
#include "testing/src/fake_clock.h"

namespace ombrel::files::controller_test {

using Ids = std::vector<std::string>;
// The values are those of Qt::Key and, for kControl, Qt::ControlModifier, written as plain ints
// because key() is called with ints here.
constexpr int kReturn = 0x01000004;
constexpr int kDelete = 0x01000007;
constexpr int kDown = 0x01000015;
constexpr int kF2 = 0x01000031;
constexpr int kControl = 0x04000000;

// Taxes (a) holds 2024 (b), which holds a file; Work (c) is empty; Old (d) holds only a trashed file.
FilesIndexPtr folderIndex(std::vector<QueuedPlainFiles> groups = {}) {
  // Folders come from collection rows and files from the JSON text, so a test index needs both.
  // Build gives an index without waiting files; withQueued then lays the waiting groups over it.
  std::vector<sync::db::CollectionRow> rows;
  // A parent of nullopt puts the folder at the top level. The id given here is what later shows up
  // in row keys, as "dir:a" for "a".
  auto add = [&](const std::string& id, FolderKey parent, const std::string& name) {
    sync::db::CollectionRow::Fields fields;
    fields.id = id;
    fields.kind = kFileFolderKind;
    fields.name = name;
    fields.parentId = std::move(parent);
    fields.createdHlc = "c";
    rows.emplace_back(fields);
  };
  add("a", std::nullopt, "Taxes");
  add("b", std::string("a"), "2024");
  add("c", std::nullopt, "Work");
  // An entry starts with id, name and size in bytes and ends with the ids of the folders that hold
  // the file. The 1 in the fifth place elsewhere in these tests marks a trashed file. An empty
  // folder list puts the file at the top level, so f2 is listed there while f1 shows up only
  // inside b.
  const std::string json = R"([
    ["f1", "Report.pdf", 1300000, 0, 0, ["b"]],
    ["f2", "top.txt", 10, 0, 0, []]
  ])";
  // A group reads as folder id, number of waiting files, their bytes and how many failed: {"c",
  // 51, 5000, 2} later gives "51 files waiting to upload" and "2 failed".
  return FilesIndex::build(json, rows)->withQueued(groups);
}

// Builds a controller whose services write down what they were asked and answer from the fields
// below. The fake coroutines never wait for anything, and a QCoro task starts running when it is
// called, so a test can drop the returned task and check the records on the next line.
struct Rig {
  // Time moves only when a test advances it, which makes the double click limit testable to the
  // millisecond.
  ombrel::testing::FakeClock clock{1'000'000};
  Ids calls;
  std::vector<std::pair<std::string, bool>> toasts;
  std::vector<FolderKey> folders;
  std::vector<ConfirmTexts> asked;
  // Shared by both confirm fakes, the one for folders and the one for plain files. They leave
  // different traces: the first fills asked, the second adds a line to calls.
  bool answer = true;
  // Empty stands for a cancelled dialog, here and in typedFile.
  std::optional<std::string> typedName;
  std::optional<std::string> typedFile;
  MetadataWriteResult renameResult = MetadataWriteResult::written;
  // The number of queue rows the fake claims to have taken out. At zero, the waiting files count
  // as already uploading and the controller says so in a toast.
  int64_t unqueueTakes = 0;
  // Requests that still need a target end up in picked, those with a known target in moved. A test
  // can therefore tell "Move to" from a paste or a drop.
  std::vector<FilesMoveRequest> picked;
  std::vector<std::pair<FilesMoveRequest, FolderKey>> moved;
  // Declared last so that it is destroyed first: its services hold a pointer to the clock and
  // write into the fields above.
  std::unique_ptr<FilesScreenController> controller;

  Rig() {
    FilesScreenServices s;
    s.clock = &clock;
    // Records the folder without feeding anything back. The controller changes its own folder, and
    // this service is just told about it.
    s.setFolder = [this](FolderKey folder) { folders.push_back(folder); };
    s.askFolderName = [this](std::string title, std::string confirm,
                             std::string initial) -> QCoro::Task<std::optional<std::string>> {
      calls.push_back("ask " + title + "/" + confirm + "/" + initial);
      co_return typedName;
    };
    s.askFileName = [this](std::string name) -> QCoro::Task<std::optional<std::string>> {
      calls.push_back("ask file " + name);
      co_return typedFile;
    };
    s.confirmFolderDelete = [this](ConfirmTexts texts) -> QCoro::Task<bool> {
      asked.push_back(texts);
      co_return answer;
    };
    s.confirmTrash = [this](std::vector<std::string> ids) -> QCoro::Task<bool> {
      calls.push_back("confirm trash " + std::to_string(ids.size()));
      co_return answer;
    };
    s.createFolder = [this](std::string name, FolderKey parent) -> QCoro::Task<> {
      calls.push_back("create " + name + " in " + parent.value_or("top"));
      co_return;
    };
    s.renameFolder = [this](std::string id, std::string name) -> QCoro::Task<> {
      calls.push_back("rename folder " + id + " " + name);
      co_return;
    };
    s.renameFile = [this](std::string id, std::string name) -> QCoro::Task<MetadataWriteResult> {
      calls.push_back("rename file " + id + " " + name);
      co_return renameResult;
    };
    s.unqueue = [this](std::vector<int64_t> ids) -> QCoro::Task<int64_t> {
      calls.push_back("unqueue " + std::to_string(ids.size()));
      co_return unqueueTakes;
    };
    // Writes the folder count of the plan and then the ids to delete outright. With no such ids
    // the line ends at "deleting", as in "remove 2 deleting".
    s.removeFolders = [this](FilesDeletion plan, std::vector<std::string> outright) -> QCoro::Task<> {
      std::string line = "remove " + std::to_string(plan.folderCount) + " deleting";
      for (const auto& id : outright)
        line += " " + id;
      calls.push_back(line);
      co_return;
    };
    s.trashFiles = [this](std::vector<std::string> ids) -> QCoro::Task<> {
      std::string line = "trash";
      for (const auto& id : ids)
        line += " " + id;
      calls.push_back(line);
      co_return;
    };
    // Knows the waiting files of folder c alone and gives nothing for another set of ids. A test
    // that sees 11 and 12 has thereby shown that the controller asked for exactly that folder.
    s.queuedIds = [](std::vector<std::string> ids) -> QCoro::Task<std::vector<int64_t>> {
      if (ids != Ids{"c"}) co_return std::vector<int64_t>{};
      co_return std::vector<int64_t>{11, 12};
    };
    s.pickMoveTarget = [this](FilesMoveRequest request) { picked.push_back(std::move(request)); };
    s.move = [this](FilesMoveRequest request, FolderKey target) {
      moved.emplace_back(std::move(request), target);
    };
    s.push = [this](std::string route) { calls.push_back("push " + route); };
    s.openElsewhere = [this](std::string id) { calls.push_back("open " + id); };
    s.copy = [this](std::vector<std::string> ids) { calls.push_back("copy " + std::to_string(ids.size())); };
    // The third argument is dropped, so no test here can check it.
    s.toast = [this](std::string text, bool error, std::optional<std::string>) {
      toasts.emplace_back(text, error);
    };
    s.severalStores = [] { return false; };
    controller = std::make_unique<FilesScreenController>(std::move(s));
  }
  FilesScreenController& c() { return *controller; }
  // Keys of the rows that can be selected, in list order. The summary row for many waiting files
  // has no key and is missing here, although the rows model counts it.
  Ids keys() const { return controller->kernel().listing().keys(); }
  // Gives an empty text when there was no toast, which lets a table of cases use "" for "no toast
  // expected".
  std::string lastToast() const { return toasts.empty() ? std::string() : toasts.back().first; }
};

TEST(FilesScreenController, BodyStates) {
  Rig rig;
  // Before the first index the controller cannot know whether there are files, so it must not
  // claim there are none.
  EXPECT_EQ(rig.c().bodyState(), "loading");
  rig.c().setIndex(FilesIndex::build("[]", {}));
  EXPECT_EQ(rig.c().bodyState(), "noFiles");
  rig.c().setIndex(folderIndex());
  EXPECT_EQ(rig.c().bodyState(), "list");
  // Folders come before files. f1 is missing because it lies in 2024, two levels down.
  EXPECT_EQ(rig.keys(), (Ids{"dir:a", "dir:c", "f2"}));
  rig.c().go("c");
  // An empty folder is told apart from an empty index: other files exist, just not here.
  EXPECT_EQ(rig.c().bodyState(), "folderEmpty");
  rig.c().openSearch("nothing like it");
  EXPECT_EQ(rig.c().bodyState(), "noMatch");
  // Spaces only list the folder, not "no match".
  rig.c().setQuery("   ");
  EXPECT_EQ(rig.c().bodyState(), "folderEmpty");
  rig.c().closeSearch();
  rig.c().go("");
  // An error shows the error state; the last index still gives the rows and keys.
  rig.c().setIndexError(std::make_exception_ptr(FilesIndexError("an id is not text")));
  EXPECT_EQ(rig.c().bodyState(), "error");
  EXPECT_EQ(rig.keys(), (Ids{"dir:a", "dir:c", "f2"}));
  // A good index clears the error by itself; no separate reset is needed.
  rig.c().setIndex(folderIndex());
  EXPECT_EQ(rig.c().bodyState(), "list");
}

TEST(FilesScreenController, NavigationPathAndArrival) {
  Rig rig;
  QSignalSpy arrivals(&rig.c(), &FilesScreenController::arrive);
  rig.c().setIndex(folderIndex());
  // The first index counts as an arrival too, with an offset of 0, as there is no direction to
  // come from.
  ASSERT_EQ(arrivals.count(), 1);
  EXPECT_EQ(arrivals.takeFirst().at(0).toInt(), 0);
  rig.c().go("b");
  // The sign gives the direction: positive going down, negative going up. The size stays 24
  // although this step skips Taxes and goes down two levels at once.
  EXPECT_EQ(arrivals.takeFirst().at(0).toInt(), 24);
  const auto crumbs = rig.c().crumbs();
  // The path is built from the parents in the index, so jumping straight to b still yields Files,
  // Taxes, 2024.
  ASSERT_EQ(crumbs.size(), 3);
  EXPECT_EQ(crumbs[0].toMap()["name"].toString(), "Files");
  EXPECT_EQ(crumbs[2].toMap()["name"].toString(), "2024");
  EXPECT_EQ(rig.keys(), (Ids{"f1"}));
  rig.c().goUp();
  EXPECT_EQ(rig.c().folder(), "a");
  EXPECT_EQ(arrivals.takeFirst().at(0).toInt(), -24);
  // The service hears of both moves but not of the first index, which changed no folder.
  EXPECT_EQ(rig.folders, (std::vector<FolderKey>{"b", "a"}));
  // The folder shown is deleted on another device: back to the top level once the index says so.
  auto without = FilesIndex::build("[]", {});
  // This index no longer has folder a, so the controller must leave it, or it would list a folder
  // that does not exist.
  rig.c().setIndex(without);
  EXPECT_EQ(rig.c().folder(), std::nullopt);
  // The forced move is reported through the same service as a move by the user, with nullopt for
  // the top level.
  EXPECT_EQ(rig.folders.back(), std::nullopt);
}

TEST(FilesScreenController, ClicksAndKeysOpenRows) {
  Rig rig;
  rig.c().setIndex(folderIndex({{"c", 2, 100, 1}}));
  // No files wait at the top level, so there is nothing to read and the key is empty. It changes
  // once the shown folder has a waiting group.
  EXPECT_EQ(rig.c().waitingKey(), "");
  QSignalSpy members(&rig.c(), &FilesScreenController::waitingKeyChanged);
  rig.c().go("c");
  EXPECT_EQ(members.count(), 1);
  // The key is text that carries folder ids; waitingIdsOf gets them back out, here just c.
  EXPECT_EQ(waitingIdsOf(rig.c().waitingKey()), Ids{"c"});
  // Rows of another member are not this folder's.
  rig.c().setWaiting("[\"x\"]", std::vector<WaitingPlainFile>{{9, "x", 1, false}});
  // Waiting rows are handed over with the key they were read for. A key other than the current one
  // means a late answer for another folder, and its rows are dropped.
  EXPECT_EQ(rig.keys(), Ids{});
  rig.c().setWaiting(rig.c().waitingKey(),
                     std::vector<WaitingPlainFile>{{5, "up.pdf", 10, false}, {6, "bad.pdf", 10, true}});
  // Waiting files get "queue:" and their queue id as key, which keeps them apart from folders
  // ("dir:") and plain file ids.
  EXPECT_EQ(rig.keys(), (Ids{"queue:5", "queue:6"}));
  // A waiting file that has not failed opens nothing; a failed one the failed uploads.
  rig.c().click(0, false, false);
  rig.clock.advance(std::chrono::milliseconds(100));
  // 100 ms after the first click, so this pair is a double click. It still calls nothing, because
  // the file in row 0 has not failed.
  rig.c().click(0, false, false);
  EXPECT_EQ(rig.calls, Ids{});
  // The clicks left the cursor on row 0, so Down goes to the failed file in row 1, and Return
  // opens that one.
  EXPECT_TRUE(rig.c().key(kDown, 0, "", false, false));
  EXPECT_TRUE(rig.c().key(kReturn, 0, "", false, false));
  EXPECT_EQ(rig.calls, (Ids{"push /diagnostics/uploads"}));

  rig.c().go("");
  rig.calls.clear();
  rig.c().click(1, false, false);  // Work
  // One millisecond inside the limit: clicks 399 ms apart open the folder, clicks 400 ms apart,
  // tried below, are two single clicks.
  rig.clock.advance(std::chrono::milliseconds(399));
  rig.c().click(1, false, false);
  EXPECT_EQ(rig.c().folder(), "c");
  rig.c().go("");
  rig.c().click(2, false, false);  // top.txt
  rig.clock.advance(std::chrono::milliseconds(400));
  rig.c().click(2, false, false);
  // The late second click opened nothing but left the cursor on the row, which is why Return below
  // opens f2 without a Down first.
  EXPECT_EQ(rig.calls, Ids{});
  EXPECT_TRUE(rig.c().key(kReturn, 0, "", false, false));
  EXPECT_EQ(rig.calls, (Ids{"open f2"}));
}

TEST(FilesScreenController, SummaryOfManyWaitingFiles) {
  Rig rig;
  rig.c().setIndex(folderIndex({{"c", 51, 5000, 2}}));
  rig.c().go("c");
  // One row stands ahead of the rows with keys. Row numbers passed to click() and openMenu()
  // include it, so code that maps a row to a key must take leading() off.
  EXPECT_EQ(rig.c().leading(), 1);
  EXPECT_EQ(rig.keys(), Ids{});
  const auto& rows = rig.c().rowsModel();
  ASSERT_EQ(rows.count(), 1);
  EXPECT_EQ(rows.row(0)["title"].toString(), "51 files waiting to upload");
  EXPECT_EQ(rows.row(0)["statusText"].toString(), "2 failed");
  // One click is enough here, unlike file and folder rows, which need two.
  rig.c().click(0, false, false);
  EXPECT_EQ(rig.calls, (Ids{"push /uploads"}));
  // Its menu moves every waiting file of the folder.
  const auto menu = rig.c().openMenu(0);
  ASSERT_EQ(menu.size(), 1);
  EXPECT_EQ(menu[0].toMap()["shortcut"].toString(), "");
  rig.c().menuAction("move");
  ASSERT_EQ(rig.picked.size(), 1u);
  // These ids come from the queuedIds fake, asked for folder c when the menu action ran, since the
  // summary row itself has no ids to offer.
  EXPECT_EQ(rig.picked[0].queueIds, (std::vector<int64_t>{11, 12}));
  EXPECT_EQ(rig.picked[0].sources, (std::set<FolderKey>{"c"}));
  EXPECT_EQ(rig.asked.size(), 0u);
}

TEST(FilesScreenController, NewFolderAndRenames) {
  Rig rig;
  rig.c().setIndex(folderIndex());
  rig.c().go("a");
  rig.typedName = "Receipts";
  (void)rig.c().runNewFolder();
  // The new folder's parent is the folder shown, a. The empty part after the last slash is the
  // dialog's starting text.
  EXPECT_EQ(rig.calls, (Ids{"ask New folder/Create/", "create Receipts in a"}));
  rig.calls.clear();
  rig.typedName.reset();
  (void)rig.c().runNewFolder();
  // A cancelled dialog leaves the question as the only call; nothing is created.
  EXPECT_EQ(rig.calls, (Ids{"ask New folder/Create/"}));

  // A folder's rename is written even when the name stays.
  rig.calls.clear();
  rig.typedName = "2024";
  (void)rig.c().runRename("dir:b");
  EXPECT_EQ(rig.calls, (Ids{"ask Rename folder/Rename/2024", "rename folder b 2024"}));

  // What the user types and what the write answers, followed by the calls and the last toast they
  // should lead to.
  struct Case {
    std::optional<std::string> typed;
    MetadataWriteResult result;
    Ids calls;
    std::string toast;
  };
  // A cancel, an unchanged name and a name that comes down to ".." write nothing and stay silent.
  // A slash becomes a dash, so "a/b.pdf" is written as "a-b.pdf". The last two cases reach the
  // write, which refuses, and each refusal has its own text.
  const std::vector<Case> cases = {
      {std::nullopt, MetadataWriteResult::written, {"ask file Report.pdf"}, ""},
      {"Report.pdf", MetadataWriteResult::written, {"ask file Report.pdf"}, ""},
      {" .. ", MetadataWriteResult::written, {"ask file Report.pdf"}, ""},
      {"a/b.pdf", MetadataWriteResult::written, {"ask file Report.pdf", "rename file f1 a-b.pdf"}, ""},
      {"New.pdf",
       MetadataWriteResult::tooNew,
       {"ask file Report.pdf", "rename file f1 New.pdf"},
       "A newer app version wrote this file. Update the app to rename it."},
      {"New.pdf",
       MetadataWriteResult::unavailable,
       {"ask file Report.pdf", "rename file f1 New.pdf"},
       "This file is not available yet."},
  };
  // Calls and toasts are emptied first because the cases share one rig; without that a toast of an
  // earlier case would be taken for this one's.
  for (const auto& c : cases) {
    rig.calls.clear();
    rig.toasts.clear();
    rig.typedFile = c.typed;
    rig.renameResult = c.result;
    (void)rig.c().runRename("f1");
    EXPECT_EQ(rig.calls, c.calls) << c.typed.value_or("cancelled");
    EXPECT_EQ(rig.lastToast(), c.toast) << c.typed.value_or("cancelled");
  }
  // A waiting file has nothing to rename.
  rig.calls.clear();
  (void)rig.c().runRename("queue:4");
  // Not even the dialog is asked.
  EXPECT_EQ(rig.calls, Ids{});
}

TEST(FilesScreenController, DeletingFoldersFilesAndWaitingFiles) {
  Rig rig;
  rig.c().setIndex(folderIndex({{"c", 2, 100, 0}}));

  // Only waiting files, all of them uploading right now.
  (void)rig.c().runTrash({"queue:1", "queue:2"});
  // No question comes first for waiting files alone. Two rows were asked for and the fake took out
  // none, which leads to the toast below.
  EXPECT_EQ(rig.calls, (Ids{"unqueue 2"}));
  EXPECT_EQ(rig.lastToast(), "These files are uploading right now.");

  // A folder that holds files below it: its files go to the trash, no folder is deleted outright.
  rig.calls.clear();
  rig.toasts.clear();
  (void)rig.c().runTrash({"dir:a"});
  // The folder question is recorded in asked and not in calls, so its texts are checked apart from
  // the writes.
  ASSERT_EQ(rig.asked.size(), 1u);
  EXPECT_EQ(rig.asked[0].confirmLabel, "Move to trash");
  // The counts take in the whole tree: Taxes and 2024 make two folders, and f1 with its 1300000
  // bytes gives the one file and 1.3 MB.
  EXPECT_EQ(rig.asked[0].text, "1 file in 2 folders, 1.3 MB. You can restore it from the trash.");
  // Nothing follows "deleting", so neither folder is deleted outright. The folder write goes ahead
  // of the trash write.
  EXPECT_EQ(rig.calls, (Ids{"remove 2 deleting", "trash f1"}));

  // A folder with nothing in it but waiting files: deleted outright, its queue rows out.
  rig.calls.clear();
  (void)rig.c().runTrash({"dir:c"});
  // The group of c has two files and 100 bytes, shown as 1 kB and not as zero.
  EXPECT_EQ(rig.asked.back().text, "2 files waiting to upload, 1 kB, are not uploaded.");
  // There is no separate unqueue call: the plan given to removeFolders is the single write for
  // this folder.
  EXPECT_EQ(rig.calls, (Ids{"remove 1 deleting c"}));
  EXPECT_EQ(rig.lastToast(), "Folder deleted.");

  // A no writes nothing; files alone ask the trash question.
  rig.calls.clear();
  rig.answer = false;
  (void)rig.c().runTrash({"dir:c", "f2"});
  (void)rig.c().runTrash({"f2"});
  // Both calls were answered with no. The first had a folder in it and used the folder question,
  // which leaves no line here, so the one line belongs to the second call.
  EXPECT_EQ(rig.calls, (Ids{"confirm trash 1"}));
  rig.answer = true;
  rig.calls.clear();
  (void)rig.c().runTrash({"f2", "queue:9"});
  // The trash question counts f2 alone, not the waiting file beside it. After the yes, the waiting
  // file leaves the queue before the file is trashed.
  EXPECT_EQ(rig.calls, (Ids{"confirm trash 1", "unqueue 1", "trash f2"}));
}

// The rows of a search point into the index that found them: a new index while the search is shown must
// take their place whole, with the matches it no longer has gone from the rows and the selection, and the
// index before let go (ASan reads every row after).
TEST(FilesScreenController, ASearchShownFollowsEveryNewIndex) {
  // Every index made here has the one folder "Taxes", so the differences between two of them lie
  // in the files.
  auto indexOf = [](const std::string& json) {
    sync::db::CollectionRow::Fields fields;
    fields.id = "a";
    fields.kind = kFileFolderKind;
    fields.name = "Taxes";
    fields.createdHlc = "c";
    return FilesIndex::build(json, {sync::db::CollectionRow(fields)});
  };
  Rig rig;
  auto first = indexOf(R"([["t1", "Tax b.pdf", 1, 0, 0, ["a"]], ["t2", "Tax c.pdf", 2, 0, 0, []],
                           ["t3", "tax d.pdf", 3, 0, 0, ["a"]], ["o", "other.txt", 4, 0, 0, []]])");
  // Watches the index without keeping it alive. The move on the next line gives up the test's own
  // pointer, so what remains is held by the controller and its rows.
  std::weak_ptr<const FilesIndex> firstGone = first;
  rig.c().setIndex(std::move(first));
  rig.c().openSearch("TAX");
  // The search ignores case and looks through all folders: it finds the folder Taxes, files inside
  // it and t2 at the top level. "other.txt" does not match.
  EXPECT_EQ(rig.keys(), (Ids{"dir:a", "t1", "t2", "t3"}));
  // With the last argument true, a click adds the row to the selection instead of replacing it, so
  // rows 2 and 3, t2 and t3, end up selected together.
  rig.c().click(2, false, true);
  rig.c().click(3, false, true);
  EXPECT_EQ(rig.c().kernel().selection().ids(), (Ids{"t2", "t3"}));

  const auto& rows = rig.c().rowsModel();
  // The spies are set up after the first rows are in place, so they count just the changes made by
  // the second index.
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
  // t2 is trashed, t3 renamed, t0 arrives; the folder is renamed too.
  rig.c().setIndex(indexOf(R"([["t0", "Tax a.pdf", 5, 0, 0, []], ["t1", "Tax b.pdf", 1, 0, 0, ["a"]],
                               ["t2", "Tax c.pdf", 2, 0, 1, []], ["t3", "tax e.pdf", 3, 0, 0, ["a"]]])"));
  // Fails if any row, match or cached value still shares ownership of the first index.
  EXPECT_TRUE(firstGone.expired()) << "the rows hold the index before";
  EXPECT_EQ(rig.keys(), (Ids{"dir:a", "t0", "t1", "t3"}));
  // The selection goes by id: t3 stays selected under its new name, while t2 leaves with its row.
  EXPECT_EQ(rig.c().kernel().selection().ids(), (Ids{"t3"}));
  ASSERT_EQ(rows.count(), 4);
  // Titles and paths are read from the rows after the old index is gone, so they must come from
  // the new one.
  std::vector<std::string> titles, paths;
  for (int i = 0; i < rows.count(); ++i) {
    titles.push_back(rows.row(i)["title"].toString().toStdString());
    paths.push_back(rows.row(i)["path"].toString().toStdString());
  }
  EXPECT_EQ(titles, (Ids{"Taxes", "Tax a.pdf", "Tax b.pdf", "tax e.pdf"}));
  // The path names the folder that holds a match. The folder Taxes and t0 lie at the top level and
  // have none.
  EXPECT_EQ(paths, (Ids{"", "", "Taxes", "Taxes"}));
  EXPECT_TRUE(rows.row(3)["selected"].toBool());
  EXPECT_FALSE(rows.row(2)["selected"].toBool());
  // The rows that stayed kept their places in the list: one row out, one in, no fresh start.
  EXPECT_EQ(resets.size(), 0);
  // A row signal carries the parent, the first and the last row. Out goes t2 at row 2, leaving
  // dir:a, t1, t3; then t0 comes in at row 1, which gives dir:a, t0, t1, t3. The renamed t3 counts
  // as the same row.
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 2);
  EXPECT_EQ(removed[0][2].toInt(), 2);
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 1);
  EXPECT_EQ(inserted[0][2].toInt(), 1);

  // Closing the search lists the top level of the same index.
  rig.c().closeSearch();
  // t1 and t3 lie in Taxes and t2 is trashed, so t0 is the one file left at the top level.
  EXPECT_EQ(rig.keys(), (Ids{"dir:a", "t0"}));
  EXPECT_EQ(rows.row(1)["title"].toString(), "Tax a.pdf");
}

TEST(FilesScreenController, CopyCutPasteAndMove) {
  Rig rig;
  rig.c().setIndex(folderIndex());
  // One folder among the ids stops the whole copy: f2 is not copied either, as the single "copy 1"
  // further down shows.
  rig.c().copy({"f2", "dir:a"});
  EXPECT_EQ(rig.lastToast(), "Folders cannot be copied, only the files in them.");
  rig.c().copy({"f2"});
  EXPECT_EQ(rig.calls, (Ids{"copy 1"}));

  // With no cursor yet, the first Down lands on row 0, so three of them reach row 2.
  rig.c().key(kDown, 0, "", false, false);
  rig.c().key(kDown, 0, "", false, false);
  rig.c().key(kDown, 0, "", false, false);  // top.txt
  // 0x58 and, below, 0x56 and 0x4d are the codes of X, V and M. The cut moves nothing yet; it
  // marks the row and waits for a paste.
  EXPECT_TRUE(rig.c().key(0x58, kControl, "", false, false));
  EXPECT_EQ(rig.lastToast(), "Cut top.txt. Paste with Ctrl+V.");
  const auto& rows = rig.c().rowsModel();
  EXPECT_TRUE(rows.row(2)["cut"].toBool());
  // Pasting where the file already lies is handled and answered with a toast, but it does not use
  // up the cut: the paste into c still works.
  EXPECT_TRUE(rig.c().key(0x56, kControl, "", false, false));
  EXPECT_EQ(rig.lastToast(), "Already here.");
  rig.c().go("c");
  EXPECT_TRUE(rig.c().key(0x56, kControl, "", false, false));
  ASSERT_EQ(rig.moved.size(), 1u);
  EXPECT_EQ(rig.moved[0].second, "c");
  // A moved file is a pair of the folder it leaves and its id; nullopt says that f2 leaves the top
  // level.
  EXPECT_EQ(rig.moved[0].first.files, (std::vector<MovedFile>{{std::nullopt, "f2"}}));
  // The cut is gone: a second paste goes on to the rest of the app.
  EXPECT_FALSE(rig.c().key(0x56, kControl, "", false, false));

  rig.c().go("a");
  rig.c().key(kDown, 0, "", false, false);
  // M without a modifier opens the target picker for the row under the cursor, here folder b, the
  // single row in Taxes.
  EXPECT_TRUE(rig.c().key(0x4d, 0, "m", false, false));
  ASSERT_EQ(rig.picked.size(), 1u);
  EXPECT_EQ(rig.picked[0].folderIds, Ids{"b"});
  EXPECT_EQ(rig.picked[0].label, "2024");
  EXPECT_TRUE(rig.c().key(kF2, 0, "", false, false));
  // typedName is empty, so the rename ends with the question.
  EXPECT_EQ(rig.calls.back(), "ask Rename folder/Rename/2024");
  EXPECT_TRUE(rig.c().key(kDelete, 0, "", false, false));
  EXPECT_EQ(rig.asked.size(), 1u);
}

TEST(FilesScreenController, SelectionBarFollowsTheSelection) {
  Rig rig;
  rig.c().setIndex(folderIndex());
  QSignalSpy changes(&rig.c(), &FilesScreenController::selectionChanged);
  EXPECT_FALSE(rig.c().selectionActive());
  rig.c().click(2, false, true);
  EXPECT_TRUE(rig.c().selectionActive());
  // At least one signal is required, not an exact number, so the controller may signal more than
  // once for one click.
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(rig.c().barTitle(), "1 selected");
  EXPECT_EQ(rig.c().barActions().size(), 5);
  rig.c().setCompact(true);
  EXPECT_EQ(rig.c().barTitle(), "1");
  // Compact form splits the same five actions: two stay in the bar and three go behind its "more"
  // button.
  EXPECT_EQ(rig.c().barActions().size(), 2);
  EXPECT_EQ(rig.c().barMore().size(), 3);
  // The first step back clears the selection and reports that it was used. The second finds
  // nothing to undo and returns false, leaving the step to the caller.
  EXPECT_TRUE(rig.c().backStep());
  EXPECT_FALSE(rig.c().selectionActive());
  EXPECT_FALSE(rig.c().backStep());
}

TEST(FilesScreenController, ContextMenus) {
  Rig rig;
  rig.c().setIndex(folderIndex({{"c", 1, 10, 0}}));
  // Reduces a menu to the ids of its entries, so that content and order are checked in one
  // comparison.
  auto ids = [](const QVariantList& menu) {
    Ids out;
    for (const auto& entry : menu)
      out.push_back(entry.toMap()["id"].toString().toStdString());
    return out;
  };
  // An unselected row replaces the selection and shows its ring while the menu is open.
  rig.c().click(0, false, true);
  EXPECT_EQ(ids(rig.c().openMenu(2)),
            (Ids{"openElsewhere", "copy", "save", "divider", "rename", "move", "trash"}));
  EXPECT_FALSE(rig.c().selectionActive());
  EXPECT_TRUE(rig.c().kernel().selection().cursorVisible());
  rig.c().menuClosed();
  EXPECT_FALSE(rig.c().kernel().selection().cursorVisible());
  // The target outlives the closing of the menu. The action is called after menuClosed() here and
  // must still know its row.
  EXPECT_EQ(rig.c().targets(), Ids{"f2"});
  rig.c().menuAction("copy");
  EXPECT_EQ(rig.calls, (Ids{"copy 1"}));
  // A selected row acts on the whole selection, with the count in front.
  rig.c().click(0, false, true);
  rig.c().click(1, false, true);
  const auto menu = rig.c().openMenu(1);
  // The first entry is a heading with the count, so the actions start one place later than in the
  // menu of a single row.
  EXPECT_EQ(menu.front().toMap()["label"].toString(), "2 selected");
  rig.answer = false;
  rig.c().menuAction("trash");
  EXPECT_EQ(rig.asked.size(), 1u);
  // Row 1 was clicked for the menu, yet the question speaks of both selected folders.
  EXPECT_EQ(rig.asked[0].title, "Delete 2 folders?");
  // One waiting file that is not selected has its own menu.
  rig.c().go("c");
  rig.c().setWaiting(rig.c().waitingKey(), std::vector<WaitingPlainFile>{{7, "up.pdf", 10, false}});
  EXPECT_EQ(ids(rig.c().openMenu(0)), (Ids{"move", "unqueue"}));
  rig.calls.clear();
  rig.c().menuAction("unqueue");
  EXPECT_EQ(rig.calls, (Ids{"unqueue 1"}));
  // The fake took out 0 of 1, and the text now uses the singular.
  EXPECT_EQ(rig.lastToast(), "This file is uploading right now.");
}

TEST(FilesScreenController, AsksThePageWithoutDialogsOfItsOwn) {
  std::vector<std::string> created;
  // With askFolderName left unset, the controller sends the question out as a signal and waits for
  // answer().
  FilesScreenServices s;
  s.createFolder = [&](std::string name, FolderKey) -> QCoro::Task<> {
    created.push_back(name);
    co_return;
  };
  FilesScreenController controller(std::move(s));
  controller.setIndex(folderIndex());
  QSignalSpy questions(&controller, &FilesScreenController::questionAsked);
  (void)controller.runNewFolder();
  // The signal carries the number of the question, its kind and a map of texts. The number must
  // come back with the answer to find the task that waits for it.
  ASSERT_EQ(questions.count(), 1);
  EXPECT_EQ(questions[0].at(1).toString(), "folderName");
  EXPECT_EQ(questions[0].at(2).toMap()["title"].toString(), "New folder");
  // Resumes the task that was dropped above; the folder is created before answer() returns. Spaces
  // around the name are cut off.
  controller.answer(questions[0].at(0).toInt(), QStringLiteral("  Receipts "));
  EXPECT_EQ(created, Ids{"Receipts"});
  EXPECT_TRUE(controller.acceptsFileName("a.pdf"));
  EXPECT_FALSE(controller.acceptsFileName(".."));
  // The selection ends before the last dot: "report.final" has 12 characters, so typing replaces
  // the name and keeps ".pdf".
  EXPECT_EQ(controller.fileNameSelectionEnd("report.final.pdf"), 12);
}

TEST(FilesScreenController, RowDragsMoveIntoTheFolderTheyAreDroppedOn) {
  Rig rig;
  rig.c().setIndex(folderIndex());
  ASSERT_EQ(rig.keys(), (Ids{"dir:a", "dir:c", "f2"}));
  // startDrag returns a general object, so the cast doubles as a check that row 2 gave a real
  // payload and not null.
  auto* drag = qobject_cast<FilesDragPayload*>(rig.c().startDrag(2));
  ASSERT_NE(drag, nullptr);
  EXPECT_TRUE(rig.c().dragging());
  EXPECT_EQ(rig.c().dragLabel(), "top.txt");
  // The folder row's target takes it; the folder's own row would not take a drag of that folder.
  FilesDropTargetState work;
  work.setFolderId(QString("c"));
  // enter() decides whether this folder can take the payload; drop() then marks the payload as
  // dropped.
  ASSERT_TRUE(work.enter(drag));
  work.drop(drag);
  EXPECT_TRUE(drag->dropped());
  // This call makes the move. endDrag(true) after it must not make another, which the count of one
  // below proves.
  rig.c().dropped(drag, QString("c"));
  rig.c().endDrag(true);
  EXPECT_FALSE(rig.c().dragging());
  ASSERT_EQ(rig.moved.size(), 1u);
  EXPECT_EQ(rig.moved[0].first.files, (std::vector<MovedFile>{{std::nullopt, "f2"}}));
  EXPECT_EQ(rig.moved[0].second, FolderKey("c"));
  // A drop onto a folder row moves the file but does not open the folder.
  EXPECT_EQ(rig.c().folder(), FolderKey());

  auto* folder = qobject_cast<FilesDragPayload*>(rig.c().startDrag(0));
  ASSERT_NE(folder, nullptr);
  FilesDropTargetState itself;
  itself.setFolderId(QString("a"));
  // A folder cannot be moved into itself, so its own row does not light up as a target.
  EXPECT_FALSE(itself.enter(folder));
  // Let go over the top level it is listed under: the body refuses it, nothing moves.
  rig.c().dropped(folder, QVariant());
  rig.c().endDrag(false);
  EXPECT_EQ(rig.moved.size(), 1u);
}

TEST(FilesScreenController, ADragCarriesTheSelectionAndTheSummaryRowIsNotDragged) {
  Rig rig;
  rig.c().setIndex(folderIndex());
  rig.c().click(1, false, true);
  rig.c().click(2, false, true);
  auto* drag = qobject_cast<FilesDragPayload*>(rig.c().startDrag(2));
  ASSERT_NE(drag, nullptr);
  // The drag began on row 2, which is part of the selection, so it carries folder c as well as f2.
  EXPECT_EQ(drag->request().count(), 2);
  EXPECT_EQ(rig.c().dragLabel(), "2 items");
  // While dragging, the bar keeps its path form.
  EXPECT_TRUE(rig.c().selectionActive());
  rig.c().dropped(drag, QString("a"));
  rig.c().endDrag(true);
  ASSERT_EQ(rig.moved.size(), 1u);
  EXPECT_EQ(rig.moved[0].second, FolderKey("a"));
  // The drop clears the selection.
  EXPECT_FALSE(rig.c().selectionActive());
  // The rows are numbered 0 to 2, so -1 and 3 lie just outside and must yield no drag.
  EXPECT_EQ(rig.c().startDrag(-1), nullptr);
  EXPECT_EQ(rig.c().startDrag(3), nullptr);
}

TEST(FilesScreenController, AHoverOpenedFolderTakesAnUnclaimedDropAndACancelledDragGoesBack) {
  Rig rig;
  rig.c().setIndex(folderIndex());
  auto* drag = qobject_cast<FilesDragPayload*>(rig.c().startDrag(2));
  ASSERT_NE(drag, nullptr);
  // Marks on the payload that a hover opened a folder during this drag, as the page would before
  // calling openDuringDrag().
  drag->markOpened();
  rig.c().openDuringDrag("a");
  EXPECT_EQ(rig.c().folder(), FolderKey("a"));
  // False means nobody took the drag. The folder opened on the way is left again, and the list is
  // back where the drag began.
  rig.c().endDrag(false);
  EXPECT_EQ(rig.c().folder(), FolderKey());
  EXPECT_TRUE(rig.moved.empty());

  drag = qobject_cast<FilesDragPayload*>(rig.c().startDrag(2));
  ASSERT_NE(drag, nullptr);
  drag->markOpened();
  // Opening a folder by hovering must also end the search, or the matches would hide the folder's
  // rows.
  rig.c().openSearch("top");
  rig.c().openDuringDrag("c");
  EXPECT_FALSE(rig.c().searching());
  EXPECT_EQ(rig.c().folder(), FolderKey("c"));
  // Taken, but by no target of the screen: it goes into the folder the hover opened.
  rig.c().endDrag(true);
  ASSERT_EQ(rig.moved.size(), 1u);
  EXPECT_EQ(rig.moved[0].second, FolderKey("c"));
  // After a drop that was taken, the screen stays in the opened folder, where the moved file will
  // be.
  EXPECT_EQ(rig.c().folder(), FolderKey("c"));
}

TEST(FilesScreenController, TheSidebarsFilesItemTakesADropToTheTopLevelEvenAfterAHoverOpenedAFolder) {
  Rig rig;
  rig.c().setIndex(folderIndex());
  rig.c().go("b");
  auto* drag = qobject_cast<FilesDragPayload*>(rig.c().startDrag(0));
  ASSERT_NE(drag, nullptr);
  // On the way to the sidebar a hover opened another folder.
  drag->markOpened();
  rig.c().openDuringDrag("c");
  // No folder id is set, so this target stands for the top level, as the sidebar item does.
  FilesDropTargetState sidebar;
  ASSERT_TRUE(sidebar.enter(drag));
  EXPECT_TRUE(sidebar.lit());
  sidebar.drop(drag);
  rig.c().dropped(drag, QVariant());
  rig.c().endDrag(true);
  // One move, to the top level, not a second into the folder the hover opened.
  ASSERT_EQ(rig.moved.size(), 1u);
  // The source is b, where the drag began, and not c, which was merely shown when the drop came.
  EXPECT_EQ(rig.moved[0].first.files, (std::vector<MovedFile>{{FolderKey("b"), "f1"}}));
  EXPECT_EQ(rig.moved[0].second, FolderKey());

  // Rows already at the top level: the item does not light, and a drop there moves nothing.
  rig.c().go("");
  auto* top = qobject_cast<FilesDragPayload*>(rig.c().startDrag(2));
  ASSERT_NE(top, nullptr);
  // f2 already lies at the top level, so the move would change nothing and the target refuses it.
  EXPECT_FALSE(sidebar.enter(top));
  EXPECT_FALSE(sidebar.lit());
  rig.c().dropped(top, QVariant());
  rig.c().endDrag(false);
  EXPECT_EQ(rig.moved.size(), 1u);
}

}  // namespace ombrel::files::controller_test

/*
 * Checks the plain functions behind the Files commands: reading row keys, cleaning file names,
 * matching icons, and planning deletions and moves. The name checks are tables of inputs with the
 * expected result. The two planning tests build a small index from keysRows and a JSON list of
 * files, ask for a plan by ids or row keys, and compare its parts one by one.
 */
#include "features/files/commands/files_keys.h"

#include <gtest/gtest.h>

#include "core_base/src/utf16.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/files/commands/file_icon.h"
#include "features/files/commands/file_name_rule.h"

namespace ombrel::files {
namespace {

using Ids = std::vector<std::string>;

// Each row is named after its id and shares one creation stamp, so an entry needs just id, kind
// and parent. A null parent puts the row at the top level.
std::vector<sync::db::CollectionRow> keysRows(
    const std::vector<std::tuple<std::string, std::string, FolderKey>>& list) {
  std::vector<sync::db::CollectionRow> rows;
  for (const auto& [id, kind, parent] : list) {
    sync::db::CollectionRow::Fields fields;
    fields.id = id;
    fields.kind = kind;
    fields.name = id;
    fields.parentId = parent;
    fields.createdHlc = "c";
    rows.emplace_back(fields);
  }
  return rows;
}

TEST(FilesKeys, KeyHelpers) {
  EXPECT_FALSE(isQueueKey("queue"));
  EXPECT_EQ(queueIdOf("queue:17"), 17);
  EXPECT_EQ(queueIdOf(queueKey(17)), 17);
  // The number must fill the whole rest of the key: "queue:1x" is refused, not read as 1.
  for (const char* bad : {"queue:", "queue:1x", "queue:-", "queue"})
    EXPECT_EQ(queueIdOf(bad), std::nullopt) << bad;
  EXPECT_TRUE(isFolderKey("dir:"));
  EXPECT_EQ(folderIdOf("dir:"), "");
  EXPECT_EQ(folderIdOf(folderKey("abc")), "abc");
  // Only keys with a "dir:" or "queue:" prefix are left out. The summary row's bare "queue" has
  // neither and comes through like a file id.
  EXPECT_EQ(fileIdsOf({"dir:a", "f1", "queue:3", "queue", "f2"}), (Ids{"f1", "queue", "f2"}));
  EXPECT_EQ(fileNamePatch("a.pdf"), (Json{{"fileName", "a.pdf"}}));
}

TEST(FilesKeys, CleanFileNameTable) {
  // An ordinary extension survives the cut: 196 letters plus ".pdf" make 200 bytes. The next two
  // tails, one 17 letters long and one with a space in it, do not count as extensions, so those
  // names are simply cut at 200.
  const std::string pdf300 = std::string(300, 'a') + ".pdf";
  const std::string longTail = std::string(250, 'b') + "." + std::string(17, 'x');
  const std::string spacedTail = std::string(250, 'b') + ".ab cd";
  // 100 signs of 3 bytes are 300 bytes. The cut falls back to 198, the last whole character within
  // 200, instead of splitting one.
  std::string threeBytes;
  for (int i = 0; i < 100; ++i)
    threeBytes += "\xe2\x82\xac";  // €
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // The last entry fixes the order of steps: spaces are trimmed before the cut, so "x" and 199
  // letters remain. Cutting first would leave only "x". The control character entry is split in
  // two literals because "\x7f" followed by "b" would be read as one longer hex escape.
  for (const auto& c : std::vector<Case>{
           {"a/b", "a-b"},
           {"a\\b", "a-b"},
           {"  report.pdf  ", "report.pdf"},
           {"   ", std::nullopt},
           {".", std::nullopt},
           {"..", std::nullopt},
           {" .. ", std::nullopt},
           {"/", "-"},
           {"a\x01\x1f\x7f"
            "b\n",
            "ab"},
           {pdf300, std::string(196, 'a') + ".pdf"},
           {longTail, longTail.substr(0, 200)},
           {spacedTail, spacedTail.substr(0, 200)},
           {threeBytes, threeBytes.substr(0, 198)},
           {std::string(199, ' ') + "x" + std::string(300, 'y'), "x" + std::string(199, 'y')},
       }) {
    EXPECT_EQ(cleanFileName(c.in), c.out) << c.in.substr(0, 40);
    if (c.out) EXPECT_LE(c.out->size(), kFileNameBytes);
  }
  // Whatever comes in, what goes out is valid UTF-8.
  for (const char* bad : {"bad\xff\xfe name", "past\xf6\xb6\xb6\xb6 the last", "surrogate\xed\xa0\x80",
                          "overlong\xc0\xaf", "overlong\xe0\x80\xaf"}) {
    auto cleaned = cleanFileName(bad);
    ASSERT_TRUE(cleaned) << bad;
    EXPECT_TRUE(isValidUtf8(*cleaned)) << bad;
    // The overlong sequences encode a slash in too many bytes; repairing them must not turn them
    // into a real one.
    EXPECT_EQ(cleaned->find('/'), std::string::npos) << bad;
  }
}

TEST(FilesKeys, AFilesIconFollowsTheExtensionOfItsName) {
  for (auto [name, icon] : std::vector<std::pair<std::string, std::string>>{
           {"Report.PDF", "picture_as_pdf"},
           {"archive.tar.gz", "folder_zip"},
           {"budget.xlsx", "table_chart"},
           {"talk.key", "slideshow"},
           {"notes.md", "description"},
           {"main.dart", "code"},
           {"scan.HEIC", "image"},
           {"song.flac", "audiotrack"},
           {"clip.webm", "movie"},
           {".env", "insert_drive_file"},
           {"Makefile", "insert_drive_file"},
           {"odd.", "insert_drive_file"},
           {"pdf", "insert_drive_file"},
       })
    EXPECT_EQ(fileIconFor(name), icon) << name;
}

TEST(FilesKeys, RenameSelectsTheNameWithoutItsExtension) {
  EXPECT_EQ(renameSelectionEnd("report.final.pdf"), 12u);
  EXPECT_EQ(renameSelectionEnd(".env"), 4u);
  EXPECT_EQ(renameSelectionEnd("README"), 6u);
  // The emoji is 4 bytes in UTF-8 but a surrogate pair, so 2 units, in UTF-16.
  EXPECT_EQ(renameSelectionEnd("\xf0\x9f\x98\x80.txt"), 2u);  // UTF-16 units, as the field counts
}

TEST(FilesKeys, DeletionPlanTrashesWhatNothingElseHolds) {
  auto rows = keysRows({{"A", kFileFolderKind, std::nullopt},
                        {"B", kFileFolderKind, "A"},
                        {"C", kFileFolderKind, std::nullopt},
                        {"R", kFileRootKind, std::nullopt}});
  // Deleting A takes B along. "ab" lies only in those two and goes to the trash with "b", 10 + 40
  // = 50 bytes. "ac" and "ar" are also held by C and the root R, so they only leave A.
  Json files = Json::array(
      {Json::array({"ab", "ab", 10, 0, 0, {"A", "B"}}), Json::array({"ac", "ac", 20, 0, 0, {"A", "C"}}),
       Json::array({"ar", "ar", 30, 0, 0, {"A", "R"}}), Json::array({"b", "b", 40, 0, 0, {"B"}})});
  auto index = FilesIndex::build(files.dump(), rows)->withQueued({{"B", 2, 50, 0}, {"C", 1, 1, 0}});
  auto plan = deletionPlanFor(*index, {"A"});
  EXPECT_EQ(plan.folderCount, 2);
  EXPECT_EQ(plan.folderSet, (std::set<std::string>{"A", "B"}));
  EXPECT_EQ(plan.trashIds, (Ids{"ab", "b"}));
  EXPECT_EQ(plan.trashBytes, 50);
  EXPECT_EQ(plan.removals.at("A"), (Ids{"ac", "ar"}));
  EXPECT_EQ(plan.staying(), 2);
  EXPECT_EQ(plan.queuedCount, 2);
  EXPECT_EQ(plan.queuedBytes, 50);
}

TEST(FilesKeys, MoveRequestsFromRows) {
  auto rows = keysRows({{"A", kFileFolderKind, std::nullopt},
                        {"B", kFileFolderKind, "A"},
                        {"X", kFileFolderKind, std::nullopt}});
  auto index = FilesIndex::build("[]", rows);
  // The listing's rows point at the folder, the file and x, so these must outlive it.
  FilesListing shown(index);
  shown.add(FolderRowItem{&index->folders().at("A"), nullptr});
  PlainFileRow file;
  file.id = "f";
  file.name = "f.pdf";
  const FolderKey x = std::string("X");
  shown.add(PlainRowItem{&file, &x, nullptr});
  WaitingPlainFile waiting;
  waiting.id = 4;
  waiting.name = "w.txt";
  shown.add(WaitingRowItem{waiting});
  shown.add(WaitingCountItem{3, 30, 0});

  // The summary key and the unknown key add nothing, which leaves 1 + 1 + 1 = 3. B is blocked as a
  // target because it lies inside A.
  auto all = moveRequestFor({"dir:A", "f", "queue:4", "queue", "missing"}, shown, *index, std::string("X"));
  EXPECT_EQ(all.folderIds, (Ids{"A"}));
  EXPECT_EQ(all.files, (std::vector<MovedFile>{{std::string("X"), "f"}}));
  EXPECT_EQ(all.queueIds, (std::vector<int64_t>{4}));
  EXPECT_EQ(all.blocked, (std::set<std::string>{"A", "B"}));
  EXPECT_EQ(all.sources, (std::set<FolderKey>{std::nullopt, std::string("X")}));
  EXPECT_EQ(all.label, std::nullopt);
  EXPECT_EQ(all.count(), 3);

  // The file's source is the folder its row names, X, not the top level passed as the folder
  // shown.
  auto one = moveRequestFor({"f"}, shown, *index, std::nullopt);
  EXPECT_EQ(one.label, "f.pdf");
  auto gone = moveRequestFor({"missing"}, shown, *index, std::nullopt);
  EXPECT_EQ(gone.count(), 0);
  EXPECT_EQ(gone.label, std::nullopt);

  struct Case {
    FilesMoveRequest request;
    FolderKey into;
    bool can;
  };
  auto folderA = moveRequestFor({"dir:A"}, shown, *index, std::nullopt);
  // A mixed request may go into X although its file is already there, since folder A still has to
  // move. An empty request can go nowhere.
  for (const auto& c : std::vector<Case>{{folderA, std::string("A"), false},
                                         {folderA, std::string("B"), false},
                                         {folderA, std::nullopt, false},  // already at the top
                                         {folderA, std::string("X"), true},
                                         {one, std::string("X"), false},
                                         {one, std::nullopt, true},
                                         {all, std::string("X"), true},
                                         {gone, std::nullopt, false}})
    EXPECT_EQ(c.request.canMoveInto(c.into), c.can) << c.into.value_or("top");
}

}  // namespace
}  // namespace ombrel::files

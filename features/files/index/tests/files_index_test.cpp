/*
 * Checks the files index from its two inputs, a JSON text of files and a list of collection rows,
 * through to listings, counts, paths, queue merges and searches, with no database involved. Small
 * helper types let each test write its files and folders as short literals, which are turned into
 * those inputs. Results are reduced to lists of names or ids in the order the index gave them, so
 * the comparisons check the order as well as the content.
 */
#include "features/files/index/files_index.h"
#include "core_sync/src/db/tables/collections_g.h"

#include <gtest/gtest.h>

#include <thread>

namespace ombrel::files {
namespace {

// One collection row in short form; with only an id it is a live folder at the top level.
struct Coll {
  Coll(std::string id, std::string kind = kFileFolderKind, std::optional<std::string> name = std::nullopt,
       std::optional<std::string> parent = std::nullopt, bool deleted = false)
      : id(std::move(id)),
        kind(std::move(kind)),
        name(std::move(name)),
        parent(std::move(parent)),
        deleted(deleted) {}
  std::string id;
  std::string kind;
  std::optional<std::string> name;
  std::optional<std::string> parent;
  bool deleted;
};

std::vector<sync::db::CollectionRow> rowsOf(const std::vector<Coll>& list) {
  std::vector<sync::db::CollectionRow> rows;
  for (const auto& c : list) {
    sync::db::CollectionRow::Fields fields;
    fields.id = c.id;
    fields.kind = c.kind;
    // A missing name becomes the id, so {"P"} is a folder named "P". A row with no name at all
    // can't be made this way and has to be built by hand.
    fields.name = c.name ? c.name : std::optional<std::string>(c.id);
    fields.parentId = c.parent;
    // Each row gets the same creation stamp, so no expected order can rest on it.
    fields.createdHlc = "c";
    if (c.deleted) fields.deletedHlc = "d";
    rows.emplace_back(fields);
  }
  return rows;
}

// One file in short form; the order of `in` is the order its collection ids have in the JSON.
struct File {
  File(std::string id, std::string name, std::vector<std::string> in, bool trashed = false)
      : id(std::move(id)), name(std::move(name)), in(std::move(in)), trashed(trashed) {}
  std::string id;
  std::string name;
  std::vector<std::string> in;
  bool trashed;
  int64_t size = 1;
};

// Each element has the six places of the plain-file statement: id, name, size, capture time,
// trashed as 1 or 0, and the list of collection ids. The places are positional, so a change to the
// statement's columns has to be made here too.
std::string jsonOf(const std::vector<File>& files) {
  Json list = Json::array();
  for (const auto& f : files)
    list.push_back(Json::array({f.id, f.name, f.size, 5, f.trashed ? 1 : 0, f.in}));
  return list.dump();
}

std::vector<std::string> namesOf(const std::vector<FilesFolder>& folders) {
  std::vector<std::string> names;
  for (const auto& f : folders)
    names.push_back(f.name);
  return names;
}

std::vector<std::string> idsOf(const std::vector<const PlainFileRow*>& files) {
  std::vector<std::string> ids;
  for (const PlainFileRow* f : files)
    ids.push_back(f->id);
  return ids;
}

using Ids = std::vector<std::string>;

TEST(FilesIndex, NothingBuildsAnEmptyIndexAndTheSharedEmptyOneStaysItself) {
  auto built = FilesIndex::build("[]", {});
  // Compares the pointers, not the contents: a build gives an index of its own even when there is
  // nothing in it.
  EXPECT_NE(built, FilesIndex::empty());
  EXPECT_EQ(FilesIndex::empty(), FilesIndex::empty());
  EXPECT_TRUE(built->subfolders(std::nullopt).empty());
  EXPECT_TRUE(built->filesIn(std::nullopt).empty());
  EXPECT_TRUE(built->folders().empty());
  EXPECT_EQ(built->withQueued({}), built);  // nothing to merge: the same index
}

TEST(FilesIndex, WhereFilesAreListedAndHowFoldersCount) {
  // P holds X and Y; R is a root; D is deleted.
  auto rows = rowsOf({{"P"},
                      {"X", kFileFolderKind, "X", "P"},
                      {"Y", kFileFolderKind, "Y", "P"},
                      {"R", kFileRootKind, "Files"},
                      {"D", kFileFolderKind, "D", std::nullopt, true}});
  auto index = FilesIndex::build(jsonOf({{"both", "both.pdf", {"X", "Y"}},
                                         {"rootAndX", "r.pdf", {"R", "X"}},
                                         {"orphan", "o.pdf", {"D"}},
                                         {"none", "n.pdf", {}},
                                         {"gone", "g.pdf", {"X"}, true},
                                         {"album", "a.pdf", {"someAlbum"}}}),
                                 rows);
  struct Case {
    // No value stands for the top level.
    FolderKey folder;
    Ids listed;
  };
  // The top level lists what no live folder holds, plus what lies in a root: "orphan" has only the
  // deleted D, "album" only an id that is no folder, "none" nothing, and "rootAndX" is in R while
  // also being listed in X. P holds no file itself, so its own list is empty although its
  // subfolders have files. The ids follow the file names a.pdf, n.pdf, o.pdf, r.pdf.
  for (const auto& c : std::vector<Case>{{std::nullopt, {"album", "none", "orphan", "rootAndX"}},
                                         {"X", {"both", "rootAndX"}},
                                         {"Y", {"both"}},
                                         {"P", {}},
                                         {"D", {}}})
    EXPECT_EQ(idsOf(index->filesIn(c.folder)), c.listed) << c.folder.value_or("top");
  EXPECT_EQ(index->folders().at("P").fileCount, 2);  // "both" counts once
  // "gone" lies in X and counts for the parent as well.
  EXPECT_EQ(index->folders().at("P").trashedCount, 1);
  EXPECT_EQ(index->folders().at("X").fileCount, 2);
  EXPECT_EQ(index->folders().at("X").trashedCount, 1);
  EXPECT_FALSE(index->folders().count("D"));
  // A trashed file adds to its folder's trashed count but can't be looked up by id.
  EXPECT_EQ(index->fileById("gone"), nullptr);
  ASSERT_NE(index->fileById("both"), nullptr);
  EXPECT_EQ(index->fileById("both")->collectionIds, (Ids{"X", "Y"}));
  EXPECT_EQ(index->roots(), (std::set<std::string>{"R"}));
  EXPECT_EQ(index->folders().at("X").parentId, "P");
}

TEST(FilesIndex, FoldersOfTrashedFilesHideUntilOneComesBackOrSomethingWaits) {
  auto rows = rowsOf({{"T"}, {"E"}, {"Q"}});
  struct Case {
    std::vector<File> files;
    std::vector<QueuedPlainFiles> queued;
    Ids shown;
  };
  // E never held a file and shows in each case. T and Q hold one trashed file each and are hidden,
  // until T's file is live again in the second case and one upload waits for Q in the third.
  for (const auto& c : std::vector<Case>{
           {{{"a", "a", {"T"}, true}, {"b", "b", {"Q"}, true}}, {}, {"E"}},
           {{{"a", "a", {"T"}, false}, {"b", "b", {"Q"}, true}}, {}, {"E", "T"}},
           {{{"a", "a", {"T"}, true}, {"b", "b", {"Q"}, true}}, {{"Q", 1, 10, 0}}, {"E", "Q"}},
       }) {
    auto index = FilesIndex::build(jsonOf(c.files), rows)->withQueued(c.queued);
    EXPECT_EQ(namesOf(index->subfolders(std::nullopt)), c.shown);
  }
}

TEST(FilesIndex, NamesAreTrimmedAndSortWithoutALocale) {
  auto rows = rowsOf({{"2", kFileFolderKind, "b"},
                      {"1", kFileFolderKind, "a"},
                      {"0", kFileFolderKind, "A"},
                      {"3", kFileFolderKind, "   "},
                      {"4", kFileFolderKind, "  Zed "},
                      {"5", kFileFolderKind, "Éclair"}});
  auto index = FilesIndex::build("[]", rows);
  // Lower-cased code units: "folder" < "zed" < "éclair"; "A" and "a" by id.
  EXPECT_EQ(namesOf(index->subfolders(std::nullopt)), (Ids{"A", "a", "b", "Folder", "Zed", "Éclair"}));
  // Built by hand because rowsOf would put the id in place of the missing name; a null name must
  // read like the blank one above.
  sync::db::CollectionRow::Fields unnamed;
  unnamed.id = "n";
  unnamed.kind = kFileFolderKind;
  unnamed.createdHlc = "c";
  EXPECT_EQ(FilesIndex::build("[]", {sync::db::CollectionRow(unnamed)})->folders().at("n").name, "Folder");
}

TEST(FilesIndex, QueuedGroupsGoUnderLiveFoldersAndAddUpTheTree) {
  auto rows = rowsOf({{"P"},
                      {"X", kFileFolderKind, "X", "P"},
                      {"R", kFileRootKind, "Files"},
                      {"D", kFileFolderKind, "D", std::nullopt, true}});
  // Each group is the collection id, the number of files, their bytes and how many failed.
  auto index = FilesIndex::build("[]", rows)
                   ->withQueued({{"X", 3, 300, 1}, {"R", 2, 20, 0}, {"D", 4, 40, 2}, {"album", 1, 1, 0}});
  EXPECT_EQ(index->queuedCount("X"), 3);
  EXPECT_EQ(index->queuedBytes("X"), 300);
  EXPECT_EQ(index->queuedFailed("X"), 1);
  EXPECT_EQ(index->queuedDeep("X"), 3);
  // The three files waiting in X count for P in the deep number only; P's own count stays 0.
  EXPECT_EQ(index->queuedDeep("P"), 3);
  EXPECT_EQ(index->queuedCount("P"), 0);
  // The top level gathers the groups that have no live folder to go under: R, the deleted D and
  // the unknown "album" give 2 + 4 + 1 = 7 files, of which 0 + 2 + 0 = 2 failed. Their ids come in
  // the order the groups were passed.
  EXPECT_EQ(index->queuedCount(std::nullopt), 7);
  EXPECT_EQ(index->queuedFailed(std::nullopt), 2);
  EXPECT_EQ(index->queuedCollections(std::nullopt), (Ids{"R", "D", "album"}));
  // A later merge starts afresh and shares the built part.
  auto later = index->withQueued({});
  EXPECT_EQ(later->queuedCount(std::nullopt), 0);
  // The same address shows that the merge reuses the folder map and doesn't copy it.
  EXPECT_EQ(&later->folders(), &index->folders());
}

TEST(FilesIndex, PathsListOnlyLiveFolders) {
  auto rows = rowsOf({{"R", kFileRootKind, "Files"},
                      {"A", kFileFolderKind, "Tax", "R"},
                      {"B", kFileFolderKind, "2024", "A"},
                      {"G", kFileFolderKind, "Gone", "B", true},
                      {"C", kFileFolderKind, "Receipts", "G"}});
  auto index = FilesIndex::build("[]", rows);
  // The chain upwards is C, G, B, A, R. The deleted G is stepped over without ending the path, and
  // the root's name "Files" is left out.
  EXPECT_EQ(namesOf(index->pathOf("C")), (Ids{"Tax", "2024", "Receipts"}));
  EXPECT_EQ(index->pathText("B"), "Tax / 2024");
  // The top level has no path text, which differs from an empty one.
  EXPECT_EQ(index->pathText(std::nullopt), std::nullopt);
  EXPECT_TRUE(index->pathOf("nowhere").empty());
}

TEST(FilesIndex, BadElementsFailTheBuildAndOddValuesReadAsNothing) {
  // The whole text must be one complete JSON list, and each element a list that starts with a text
  // id. Cut-off text and anything after the closing bracket fail too, even when the elements
  // before it are good.
  for (const char* bad : {"{}", "not json", "true", "[[1, \"a\"]]", "[[null]]", "[5]", "[[]]", "[[[\"f\"]]]",
                          "[[{\"f\": 1}]]", "[[\"f\"]] trailing", "[[\"f\"]"})
    EXPECT_THROW(FilesIndex::build(bad, {}), FilesIndexError) << bad;
  // Names with commas or markup stay whole; odd types read as empty or 0.
  auto index = FilesIndex::build(
      R"([["f", 7, "big", null, "1", ["a,b", 5, null]], ["g", "<img src=x>", 9.7, 3, 1, "[\"x\"]"]])",
      rowsOf({{"a,b"}, {"x"}}));
  // In "f" the number 7 is no name, "big" no size and the text "1" no trashed mark, and from its
  // collection list only the text entry is kept.
  const auto* f = index->fileById("f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->name, "");
  EXPECT_EQ(f->sizeBytes, 0);
  EXPECT_FALSE(f->trashed);
  EXPECT_EQ(f->collectionIds, (Ids{"a,b"}));
  EXPECT_EQ(idsOf(index->filesIn("a,b")), (Ids{"f"}));
  // The list of "g" arrives as a text holding JSON, and that text is read as a list too; otherwise
  // x would have no trashed file.
  EXPECT_EQ(index->folders().at("x").trashedCount, 1);

  // Lists and objects inside an element take their place and are not read.
  index = FilesIndex::build(R"([["h", {"n": "x"}, [1, 2], 4, 0, ["x", ["a,b"], {"z": "a,b"}, "x"], "more"]])",
                            rowsOf({{"a,b"}, {"x"}}));
  // The capture time 4 comes out right only if the object and the list before it each take up
  // exactly one place. The repeated "x" counts once, and the seventh item is ignored.
  const auto* h = index->fileById("h");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->name, "");
  EXPECT_EQ(h->sizeBytes, 0);
  EXPECT_EQ(h->captureMs, 4);
  EXPECT_EQ(h->collectionIds, (Ids{"x"}));
  // A bare null is accepted as a list of no files, unlike the other non-lists above.
  EXPECT_TRUE(FilesIndex::build("null", {})->folders().empty());
}

TEST(FilesIndex, LargeTextsBuildOnTheWorkerToTheSameIndex) {
  // One file whose name pads the text to an exact length.
  auto textOf = [](size_t length) {
    // With an empty name the text has 22 characters, and each 'n' adds one more, so a name of
    // length - 22 letters gives exactly the length asked for.
    std::string text = jsonOf({{"f", "", {"A"}}});
    std::string name(length - text.size(), 'n');
    return jsonOf({{"f", name, {"A"}}});
  };
  auto rows = rowsOf({{"A"}});
  // The two sides of the threshold: one character below it the build runs inline, at the threshold
  // it goes to the runner.
  for (size_t length : {kWorkerBuildChars - 1, kWorkerBuildChars}) {
    std::string text = textOf(length);
    ASSERT_EQ(text.size(), length);
    // A default id belongs to no thread, so it stays that way if the runner is never called.
    std::thread::id ranOn;
    FilesBuildRunner recording = [&](std::function<FilesIndexPtr()> work) {
      return std::async(std::launch::async, [&ranOn, work = std::move(work)] {
        ranOn = std::this_thread::get_id();
        return work();
      });
    };
    // The get() returns only after the worker has finished, so ranOn can be read below without a
    // lock.
    auto index = startFilesIndexBuild(text, rows, recording).get();
    EXPECT_EQ(ranOn != std::thread::id(), length >= kWorkerBuildChars) << length;
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(idsOf(index->filesIn("A")), (Ids{"f"}));
    EXPECT_EQ(index->folders().at("A").fileCount, 1);
  }
  // A failure on the worker reaches the caller.
  std::string bad = "[[1" + std::string(kWorkerBuildChars, ' ') + "]]";
  // The spaces keep the JSON well formed and only make it long enough for the worker; the build
  // fails because the id is the number 1. The exception comes out of get().
  EXPECT_THROW(startFilesIndexBuild(bad, {}).get(), FilesIndexError);
}

TEST(FilesSearch, EveryWordInTheItemsOwnName) {
  auto rows = rowsOf({{"t", kFileFolderKind, "Tax 2024"},
                      {"ts", kFileFolderKind, "Taxes"},
                      {"y", kFileFolderKind, "2024", "ts"},
                      {"h", kFileFolderKind, "Tax 2024 old"},
                      {"other", kFileFolderKind, "Other"}});
  auto index = FilesIndex::build(jsonOf({{"r", "2024 Tax return.pdf", {"y", "other"}},
                                         {"x", "tax-return.pdf", {"y"}},
                                         {"p", "Report.docx", {}},
                                         {"gone", "Tax 2024 old.pdf", {"h"}, true}}),
                                 rows);
  auto folders = index->searchFolders("tax 2024");
  // Only a folder's own name counts: "2024" inside "Taxes" isn't found, although its path holds
  // both words.
  ASSERT_EQ(folders.size(), 1u);  // the hidden folder of trashed files is not found
  EXPECT_EQ(folders[0].item->name, "Tax 2024");
  // No path means the match lies at the top level, and the folder id beside it then holds no
  // value.
  EXPECT_EQ(folders[0].path, nullptr);
  EXPECT_EQ(*folders[0].folderId, std::nullopt);
  // Case, the tab and the trailing space make no difference. "tax-return.pdf" isn't found although
  // its folder is named 2024, and neither is the trashed "Tax 2024 old.pdf".
  auto files = index->searchFiles("TAX\t 2024 ");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].item->id, "r");
  ASSERT_NE(files[0].path, nullptr);
  EXPECT_EQ(*files[0].path, "Taxes / 2024");  // the first folder listing it
  EXPECT_EQ(*files[0].folderId, "y");
  // The match is the index's own row, not a copy of it.
  EXPECT_EQ(files[0].item, index->fileById("r"));
  // A word may match inside a longer one: "port" is found in "Report.docx".
  auto port = index->searchFiles("port");
  ASSERT_EQ(port.size(), 1u);
  EXPECT_EQ(port[0].item->id, "p");
  EXPECT_EQ(port[0].path, nullptr);
  EXPECT_EQ(*port[0].folderId, std::nullopt);
  EXPECT_TRUE(index->searchFiles("  ").empty());
  // Every word, in any order and however often; each file once, by name.
  std::vector<std::string> both;
  for (const auto& match : index->searchFiles("re TAX re"))
    both.push_back(match.item->id);
  // The report has "re" but no "tax", so it stays out.
  EXPECT_EQ(both, (Ids{"r", "x"}));
  // A line break separates words too, and no single name holds both of these.
  EXPECT_TRUE(index->searchFiles("return.pdf\nreport").empty());
  // U+3000, the ideographic space, separates words like a plain one, and lower-casing reaches
  // beyond ASCII.
  EXPECT_EQ(filesQueryWords(" Ünïcode\u3000Words "), (Ids{"ünïcode", "words"}));
}

// The search answers in the order the index keeps, so it sorts nothing itself: the order must hold for
// names that only a lower-casing, an id or a code unit beyond the first byte tells apart, whatever order
// the list and the folders arrive in.
TEST(FilesSearch, MatchesComeByLowerCasedNameThenId) {
  auto rows = rowsOf({{"z", kFileFolderKind, "Zed notes"},
                      {"a", kFileFolderKind, "notes"},
                      {"b", kFileFolderKind, "Notes", "z"},
                      {"c", kFileFolderKind, "Éclair notes"}});
  auto index = FilesIndex::build(jsonOf({{"9", "notes \u00e9t\u00e9.txt", {"z"}},
                                         {"5", "Notes B.txt", {"a"}},
                                         {"2", "notes b.txt", {"b", "a"}},
                                         {"7", "NOTES a.txt", {}},
                                         {"4", "notes \U0001F600.txt", {"c"}},
                                         {"3", "notes \uFFFD.txt", {"c"}},
                                         {"1", "notes b.txt", {"z"}}}),
                                 rows);
  std::vector<std::string> files;
  for (const auto& match : index->searchFiles("NOTES"))
    files.push_back(match.item->id);
  // By code units: U+1F600 is a surrogate pair (D83D), below U+FFFD, though its UTF-8 sorts above.
  EXPECT_EQ(files, (Ids{"7", "1", "2", "5", "9", "4", "3"}));
  std::vector<std::string> folders;
  for (const auto& match : index->searchFolders("notes"))
    folders.push_back(match.item->id);
  // "notes" and "Notes" are alike once lower-cased, so the ids a and b decide. That b lies inside
  // z has no effect on its place.
  EXPECT_EQ(folders, (Ids{"a", "b", "z", "c"}));
  // The folder lists keep the same order.
  EXPECT_EQ(idsOf(index->filesIn(std::string("c"))), (Ids{"4", "3"}));
  EXPECT_EQ(idsOf(index->filesIn(std::string("z"))), (Ids{"1", "9"}));
}

}  // namespace
}  // namespace ombrel::files

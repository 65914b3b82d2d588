/*
 * Checks the folder comparison against real files in temporary directories. The first two tests
 * hand walkComparison a hand-built CompareInput and read classes, counts and child order off the
 * returned tree. The index test goes through compareWatchedFolder instead, with a PipelineRig
 * database holding queue rows, a recorded item and a freed-file key, and then moves and deletes
 * the folder to see it refused. The remaining test pins the text order of naturalLess.
 */
#include "features/folder_import/compare/folder_comparison.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "core_base/src/base64.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;
using C = CompareClass;

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Builds the signature from size and modification time in whole milliseconds: 1700000000 s and
// 250000000 ns give 1700000000250. A test that expects a file to count as unchanged must store
// this form in the stamps.
std::string stampOf(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return fileSignature(status.st_size,
                       int64_t(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000);
}

// The file id comes from the last path component alone, so Trip/IMG_2.jpg and Copy/IMG_2.jpg both
// get "file:IMG_2.jpg". Without a size the item carries no recorded length.
CompareItem item(const fs::path& path, ItemPresence presence = ItemPresence::live,
                 std::optional<int64_t> size = std::nullopt) {
  CompareItem out;
  out.sourceId = path.string();
  out.fileId = "file:" + path.filename().string();
  out.presence = presence;
  out.sizeBytes = size;
  out.fileName = path.filename().string();
  return out;
}

// Looks at direct children only, by their path relative to the root, and returns null when none
// matches. The callers below dereference the result at once.
const CompareNode* childNamed(const CompareNode& node, const std::string& dir) {
  for (const auto& child : node.children)
    if (child->dir == dir) return child.get();
  return nullptr;
}

TEST(FolderComparison, FilesEveryFileUnderItsClassWithCountsUpTheTree) {
  testing::TempDir dir;
  const fs::path root = dir / "Photos";
  CompareInput input;
  input.root = root.string();
  for (const char* name :
       {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg", "notes.txt", ".hidden.jpg",
        "Trip/IMG_10.jpg", "Trip/IMG_2.jpg", "Copy/IMG_2.jpg", "Lib.photoslibrary/z.jpg"})
    writeText(root / name, name);
  // a.jpg also stands in the items as live, yet it is expected under waiting: the unfinished
  // upload outranks the backed-up item.
  input.rows = {{(root / "a.jpg").string(), "pending", std::nullopt},
                {(root / "b.jpg").string(), "failed", std::string("The store did not answer.")}};
  // Names on disk here test presence, size and stamp. x.jpg, y.jpg and old.jpg were not written,
  // so they test what becomes of library files missing from the folder; old.jpg, gone on both
  // sides, is expected in no class.
  input.items = {item(root / "a.jpg"),
                 item(root / "d.jpg", ItemPresence::gone),
                 item(root / "e.jpg", ItemPresence::trashed),
                 item(root / "f.jpg", ItemPresence::live, 5),
                 item(root / "g.jpg"),
                 item(root / "h.jpg", ItemPresence::live, 0),
                 item(root / "x.jpg"),
                 item(root / "y.jpg"),
                 item(root / "old.jpg", ItemPresence::gone),
                 item(root / "Trip/IMG_2.jpg"),
                 item(root / "Copy/IMG_2.jpg")};
  // The same library file under two paths.
  input.items[10].fileId = input.items[9].fileId;
  // f.jpg matches in both ways, since its five-character name is its content and its recorded size
  // is 5. g.jpg gets a stamp that cannot match and must come out as changed. h.jpg has a recorded
  // size of 0 and no stamp, and still counts as in the library.
  input.stamps["f.jpg"] = stampOf(root / "f.jpg");
  input.stamps["g.jpg"] = "1:1";
  input.freed = {(root / "x.jpg").string()};

  auto comparison = walkComparison(input);
  const CompareNode& tree = *comparison.tree;
  // Flattens one class of one node into "path (note)" strings, in the node's own order. A class
  // without files gives an empty vector, not an error.
  auto files = [&](const CompareNode& node, C value) {
    std::vector<std::string> out;
    if (auto it = node.filesByClass.find(value); it != node.filesByClass.end())
      for (const auto& file : it->second)
        out.push_back(file.path + (file.note ? " (" + *file.note + ")" : ""));
    return out;
  };
  struct Case {
    C value;
    std::vector<std::string> files;
  };
  for (const auto& each : std::vector<Case>{
           {C::inLibrary, {"f.jpg", "h.jpg"}},
           {C::notImported, {"c.jpg"}},
           {C::waiting, {"a.jpg"}},
           {C::failed, {"b.jpg (The store did not answer.)"}},
           {C::changed, {"g.jpg"}},
           {C::trashed, {"e.jpg"}},
           {C::removed, {"d.jpg"}},
           {C::freed, {"x.jpg"}},
           {C::gone, {"y.jpg"}},
           {C::ignored, {".hidden.jpg", "notes.txt"}},
       })
    EXPECT_EQ(files(tree, each.value), each.files) << compareClassName(each.value);

  // Counts include the subfolders: f.jpg and h.jpg here plus one IMG_2.jpg each in Trip and Copy
  // make 4. The 11 present files are a to h, two in Trip and one in Copy; the ignored files and
  // the package's z.jpg stay out.
  EXPECT_EQ(tree.count(C::inLibrary), 4);
  EXPECT_EQ(tree.count(C::notImported), 2);
  EXPECT_EQ(tree.presentTotal(), 11);
  EXPECT_EQ(tree.sameContent, 1);
  EXPECT_FALSE(tree.isComplete());
  // Incomplete folders first, then by name in natural order; packages are never entered.
  ASSERT_EQ(tree.children.size(), 2u);
  // By name Copy would come first, but Trip holds IMG_10.jpg, which is not imported, and so moves
  // ahead.
  EXPECT_EQ(tree.children[0]->dir, "Trip");
  EXPECT_EQ(tree.children[1]->dir, "Copy");
  EXPECT_TRUE(tree.children[1]->isComplete());
  EXPECT_EQ(files(*childNamed(tree, "Trip"), C::notImported), std::vector<std::string>{"Trip/IMG_10.jpg"});
  EXPECT_EQ(files(*childNamed(tree, "Copy"), C::inLibrary), std::vector<std::string>{"Copy/IMG_2.jpg"});
  EXPECT_EQ(files(*childNamed(tree, "Trip"), C::inLibrary),
            std::vector<std::string>{"Trip/IMG_2.jpg (IMG_2.jpg)"});
}

TEST(FolderComparison, FilesFoldersIgnoreOnlyClutterAndUnreadableFoldersHideNothingAsGone) {
  testing::TempDir dir;
  const fs::path root = dir / "Docs";
  for (const char* name : {"report.pdf", ".DS_Store", "._report.pdf", "Locked/secret.txt"})
    writeText(root / name, name);
  CompareInput input;
  input.root = root.string();
  input.isFiles = true;
  input.items = {item(root / "Locked/secret.txt"), item(root / "report.pdf")};
  // With the folder closed, its library file cannot be seen on disk. It must add to unreadable and
  // not to gone, because nothing shows that it was deleted.
  fs::permissions(root / "Locked", fs::perms::none);
  auto comparison = walkComparison(input);
  // Access comes back right after the walk, since an ordinary user cannot list or empty a
  // directory without permissions.
  fs::permissions(root / "Locked", fs::perms::owner_all);
  const CompareNode& tree = *comparison.tree;
  EXPECT_EQ(tree.count(C::ignored), 2);
  EXPECT_EQ(tree.count(C::gone), 0);
  // Root reads every folder whatever its permissions.
  const bool locked = ::geteuid() != 0;
  EXPECT_EQ(tree.unreadable, locked ? 1 : 0);
  EXPECT_EQ(tree.count(C::inLibrary), locked ? 1 : 2);
}

// Plain character order would put "IMG_10" before "IMG_2", as '1' sorts before '2'. In "day 9/x"
// and "day 10/a" the number decides before the letters are reached, and equal texts must give
// false, as a sort's comparison requires.
TEST(FolderComparison, NaturalOrderComparesRunsOfDigitsByValue) {
  EXPECT_TRUE(naturalLess("IMG_2.jpg", "IMG_10.jpg"));
  EXPECT_FALSE(naturalLess("IMG_10.jpg", "IMG_2.jpg"));
  EXPECT_TRUE(naturalLess("a", "b"));
  EXPECT_TRUE(naturalLess("day 9/x", "day 10/a"));
  EXPECT_FALSE(naturalLess("same", "same"));
  EXPECT_TRUE(naturalLess("x", "x1"));
}

TEST(FolderComparison, ReadsTheIndexAndCountsCancelledUploadsAsNotImported) {
  ombrel::testing::PipelineRig rig;
  testing::TempDir dir;
  const fs::path root = dir / "Camera";
  for (const char* name : {"queued.jpg", "cancelled.jpg", "stored.jpg"})
    writeText(root / name, name);
  // The sibling's path begins with the same letters as the folder's. Its queued row must not be
  // counted, which holds because the prefix ends in "/".
  writeText(dir / "Camera 2" / "beside.jpg", "x");
  rig.queue(root / "queued.jpg", "macos_file");
  auto cancelled = rig.queue(root / "cancelled.jpg", "macos_file");
  rig.queue(dir / "Camera 2" / "beside.jpg", "macos_file");
  int64_t operation = sync::db::operationFor(*rig.db, "watched", "Camera", 1);
  rig.db->call([&](sync::db::DbContext& context) {
    context.execute("UPDATE upload_queue SET operation_id = ? WHERE id = ?",
                    {sync::db::DbValue(operation), sync::db::DbValue(cancelled.id())});
  });
  sync::db::setOperationCancelled(*rig.db, operation, 2, false);
  rig.db->recordSourceItem("macos_file", (root / "stored.jpg").string(), std::string("h"), 5,
                           std::string("nofile"));
  // The path follows the key's "freedFile:" part, and freedSourceIds is expected to give back the
  // bare path.
  rig.db->putKv("freedFile:" + (root / "freed.jpg").string(), "1");

  WatchedFolder folder;
  folder.id = "cam";
  folder.path = root.string();
  folder.displayName = "Camera";
  folder.bookmark = base64Encode(mintFolderBookmark(folder.path));
  ScanIndexStore index(dir / "support");
  FolderAccess access;
  auto comparison = compareWatchedFolder(*rig.db, folder, index, access);
  const CompareNode& tree = *comparison.tree;
  EXPECT_EQ(tree.count(C::waiting), 1);
  EXPECT_EQ(tree.count(C::notImported), 1);
  ASSERT_EQ(tree.filesByClass.at(C::notImported).size(), 1u);
  EXPECT_EQ(tree.filesByClass.at(C::notImported)[0].path, "cancelled.jpg");
  // Its library file is gone from the index: deleted for good.
  EXPECT_EQ(tree.count(C::removed), 1);
  // The folder access taken for the comparison must be given back, after a success here and after
  // the refusals below.
  EXPECT_EQ(access.held("compare:cam"), 0);
  EXPECT_EQ(freedSourceIds(*rig.db, root.string() + "/"),
            std::set<std::string>{(root / "freed.jpg").string()});

  // A folder moved since its last scan, or gone, is refused with a sentence.
  fs::rename(root, dir / "Moved");
  try {
    compareWatchedFolder(*rig.db, folder, index, access);
    ADD_FAILURE();
  } catch (const CompareFailure& failure) {
    EXPECT_STREQ(
        failure.what(),
        "This folder moved since its last scan, and the records still name the old place. Rescan it first.");
  }
  fs::remove_all(dir / "Moved");
  folder.bookmark.reset();
  EXPECT_THROW(compareWatchedFolder(*rig.db, folder, index, access), CompareFailure);
  EXPECT_EQ(access.held("compare:cam"), 0);
}

}  // namespace
}  // namespace ombrel::folder_import

/*
 * Fills a library through the rig, partly with direct SQL, then compares what the loaded index and
 * the two queue loaders return. The index tests load only after their last write. The queue tests
 * set rows of different states side by side, so that a filter that lets one state too many through
 * changes a count or a list.
 */
#include "features/files/index/files_queries.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/upload_tables.h"
#include "features/files/tests/files_rig.h"

namespace ombrel::files {
namespace {

using testing::FilesRig;
using Ids = std::vector<std::string>;

std::vector<std::string> idsIn(const FilesIndex& index, const FolderKey& folder) {
  std::vector<std::string> ids;
  for (const PlainFileRow* f : index.filesIn(folder))
    ids.push_back(f->id);
  return ids;
}

TEST(FilesQueries, TheIndexFollowsTheLibrary) {
  FilesRig rig;
  const std::string root = rig.root();
  const std::string tax = rig.folder("Tax");
  const std::string y2024 = rig.folder("2024", tax);
  const std::string old = rig.folder("Old");
  rig.addFile("f1", "return.pdf", y2024, 1000);
  rig.addFile("f2", "notes.txt", root);
  rig.addFile("f3", "scan.pdf", old);
  rig.addTo("f2", tax);
  rig.trash("f3");
  rig.deleteFolder(old);
  // A photo is not a plain file.
  rig.index.exec("UPDATE files SET kind = 'photo' WHERE id = 'f2'");
  // f4 is the one plain file left at the top level, so a photo or a trashed file that leaked in
  // would show beside it.
  rig.addFile("f4", "manual.pdf", root);

  auto index = rig.load();
  EXPECT_EQ(idsIn(*index, std::nullopt), (Ids{"f4"}));
  EXPECT_EQ(idsIn(*index, y2024), (Ids{"f1"}));
  // The one file counted is f1 in the subfolder 2024, so the count covers what lies below Tax. f2
  // is linked to Tax itself but is a photo by now.
  EXPECT_EQ(index->folders().at(tax).fileCount, 1);
  EXPECT_FALSE(index->folders().count(old));
  EXPECT_EQ(index->fileById("f1")->sizeBytes, 1000);
  EXPECT_EQ(index->fileById("f1")->name, "return.pdf");
  EXPECT_EQ(index->roots(), (std::set<std::string>{root}));
}

TEST(FilesQueries, QueuedRowsCountUnlessFinishedOrCancelled) {
  FilesRig rig;
  const std::string root = rig.root();
  const std::string docs = rig.folder("Docs");
  const int64_t live = rig.operation();
  const int64_t cancelled = rig.operation(true);
  rig.queue("a", docs, "pending", live, 10);
  rig.queue("b", docs, "failed", std::nullopt, 20);
  rig.queue("c", docs, "done");
  rig.queue("d", docs, "duplicate");
  rig.queue("e", docs, "pending", cancelled);
  rig.queue("f", root, "pending");
  auto index = rig.load();
  // Only a and b count: c and d are finished and e belongs to a cancelled operation. The bytes are
  // 10 + 20 = 30.
  EXPECT_EQ(index->queuedCount(docs), 2);
  EXPECT_EQ(index->queuedBytes(docs), 30);
  EXPECT_EQ(index->queuedFailed(docs), 1);
  // Row f was queued under the root's id and is found under the empty folder key.
  EXPECT_EQ(index->queuedCount(std::nullopt), 1);
  auto waiting = loadWaitingPlainFiles(*rig.index, {docs});
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].name, "a");
  EXPECT_TRUE(waiting[1].failed);
}

TEST(FilesQueries, WaitingRowsAreTheFiftyLowestAndNoneWithoutCollections) {
  FilesRig rig;
  const std::string docs = rig.folder("Docs");
  const std::string other = rig.folder("Other");
  std::vector<int64_t> ids;
  // Odd numbers go to docs and even ones to other, so the fifty lowest ids come from both folders
  // in turn and a limit applied per folder would give a different list.
  for (int i = 0; i < 80; ++i)
    ids.push_back(rig.queue("n" + std::to_string(i), i % 2 ? docs : other));
  auto waiting = loadWaitingPlainFiles(*rig.index, {docs, other});
  ASSERT_EQ(waiting.size(), 50u);
  EXPECT_EQ(waiting.front().id, ids.front());
  EXPECT_EQ(waiting.back().id, ids[49]);
  EXPECT_TRUE(loadWaitingPlainFiles(*rig.index, {}).empty());
}

TEST(FilesQueries, CollectionIdsWithCommasStayWhole) {
  FilesRig rig;
  // Ids come from other devices: one with a comma must not split into two.
  const std::string odd = rig.folder("Odd");
  rig.index.exec("UPDATE collections SET id = 'a,b' WHERE id = ?", {sync::db::DbValue(odd)});
  rig.index.exec("UPDATE file_collections SET collection_id = 'a,b' WHERE collection_id = ?",
                 {sync::db::DbValue(odd)});
  rig.addFile("f", "x.pdf", "a,b");
  auto index = rig.load();
  EXPECT_EQ(idsIn(*index, std::string("a,b")), (Ids{"f"}));
  EXPECT_TRUE(idsIn(*index, std::nullopt).empty());
}

TEST(FilesQueries, QueuedIdsOfFoldersHaveNoLimit) {
  FilesRig rig;
  const std::string tax = rig.folder("Tax");
  const std::string other = rig.folder("Other");
  std::vector<int64_t> expected;
  // Sixty rows are more than the fifty loadWaitingPlainFiles returns, so the same limit here would
  // show.
  for (int i = 0; i < 60; ++i)
    expected.push_back(rig.queue("w" + std::to_string(i), tax));
  rig.queue("done.pdf", tax, "done");
  rig.queue("gone.pdf", tax, "pending", rig.operation(true));
  rig.queue("elsewhere.pdf", other);
  EXPECT_EQ(loadQueuedIds(*rig.index, {tax}), expected);
  EXPECT_EQ(loadQueuedIds(*rig.index, {}), std::vector<int64_t>{});
}

}  // namespace
}  // namespace ombrel::files

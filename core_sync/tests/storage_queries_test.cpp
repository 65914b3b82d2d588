/*
 * Checks the smaller storage queries, one theme per test: plain files waiting in the upload queue,
 * overall usage with the capture edges and the largest files, and what deleting a set of
 * collections would take with it. Rows are written straight into a fresh TestIndex and sizes are
 * chosen so that the sums tell which rows were counted.
 */
#include "core_sync/src/db/storage_queries.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::addFile;
using fixtures::TestIndex;

void member(TestIndex& index, const std::string& fileId, const std::string& collectionId, int removed = 0) {
  index.exec("INSERT INTO file_collections (file_id, collection_id, removed) VALUES (?, ?, ?)",
             {DbValue(fileId), DbValue(collectionId), DbValue(int64_t{removed})});
}

TEST(StorageQueries, PlainFileFoldersAndQueue) {
  TestIndex index;
  index.exec(
      "INSERT INTO collections (id, kind, deleted_hlc) VALUES ('root', 'file_root', NULL), "
      "('gone', 'file_folder', 'd'), ('album', 'album', NULL)");
  // The deleted folder is still returned beside the root; the album is not.
  auto folders = fileFolders(*index);
  EXPECT_EQ(folders.size(), 2u);
  index.exec(
      "INSERT INTO upload_operations (kind, name, created_ms, cancelled_ms) VALUES ('files', 'x', 1, 2)");
  // Adds one queue row and returns its id. An op of 1 refers to the cancelled operation inserted
  // above, the first in its table.
  auto queue = [&](const char* kind, const char* collection, const char* status, int64_t size,
                   std::optional<int64_t> op = std::nullopt) {
    auto row = UploadQueueCompanion::insert(kind, "s", collection, 1, 1);
    row.status = std::string(status);
    row.sizeBytes = size;
    row.operationId = op;
    return index->call([&](DbContext& context) { return context.insert(index->uploadQueue(), row); });
  };
  int64_t a = queue("plain_file", "root", "pending", 5);
  int64_t b = queue("folder_file", "root", "failed", 7);
  queue("folder_file", "root", "done", 100);
  queue("plain_file", "root", "pending", 100, 1);
  queue("drop", "root", "pending", 100);
  // Rows a and b count: 2 files, 5 + 7 = 12 bytes, 1 of them failed. The finished row, the one of
  // the cancelled operation and the one of kind drop would each add 100.
  EXPECT_EQ(queuedPlainFiles(*index), (std::vector<QueuedPlainFiles>{{"root", 2, 12, 1}}));
  // An id that matches no row, 999 here, is passed over without an error.
  auto rows = queueRowsByIds(*index, {b, a, 999});
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(queueRowsByIds(*index, {}).empty());

  index.exec("INSERT INTO collections (id, kind) VALUES ('folder', 'file_folder')");
  member(index, "doc", "folder");
  member(index, "doc", "album");
  member(index, "old", "folder", 1);
  // The album is no folder, and old was removed from its folder, so one id remains.
  EXPECT_EQ(folderIdsOfFiles(*index, {"doc", "old"}), (std::set<std::string>{"folder"}));
}

TEST(StorageQueries, UsageEdgesAndLargest) {
  TestIndex index;
  EXPECT_EQ(storageUsage(*index), StorageUsage{});
  EXPECT_FALSE(edge(*index, SortOrder::ascending).has_value());
  addFile(index, "a", "original_bytes = 100, thumb_s_bytes = 1, thumb_l_bytes = 2, capture_ms = 500");
  addFile(index, "b", "original_bytes = 300, archived = 1, capture_ms = 100, tz_offset_min = 60");
  addFile(index, "c", "original_bytes = 300, capture_ms = 900, kind = 'video'");
  addFile(index, "hidden", "original_bytes = 999, hidden = 1, capture_ms = 1");
  addFile(index, "doc", "original_bytes = 50, kind = 'file', capture_ms = 5000");
  addFile(index, "gone", "original_bytes = 7, deleted_hlc = 'd'");
  addFile(index, "t", "original_bytes = 10, trashed_ms = 3, capture_ms = 9999");
  // Usage takes in archived, hidden, trashed and plain files: 100 + 300 + 300 + 999 + 50 + 10 =
  // 1759. The deleted row's 7 bytes are out.
  EXPECT_EQ(storageUsage(*index), (StorageUsage{1759, 3}));
  // The hidden file's stamp of 1 is passed over, but an archived file can be the oldest, and a
  // trashed one the newest below.
  EXPECT_EQ(edge(*index, SortOrder::ascending), (CaptureEdge{100, 60}));
  EXPECT_EQ(edge(*index, SortOrder::descending), (CaptureEdge{9999, std::nullopt}));
  auto largest = largestFiles(*index);
  std::vector<std::string> ids;
  for (const auto& file : largest)
    ids.push_back(file.id);
  // b is as large as c but archived, so it is not offered.
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a"}));
  EXPECT_TRUE(largest[0].isVideo());
}

TEST(StorageQueries, AlbumContentsKeepFilesHeldElsewhere) {
  TestIndex index;
  EXPECT_EQ(albumContents(*index, {}), AlbumContents{});
  index.exec(
      "INSERT INTO collections (id, kind) VALUES ('A', 'album'), ('B', 'album'), ('S1', 'source'), "
      "('S2', 'source')");
  addFile(index, "only", "original_bytes = 10");
  addFile(index, "alsoB", "original_bytes = 20");
  addFile(index, "twoSources", "original_bytes = 40");
  addFile(index, "oneSource", "original_bytes = 80");
  addFile(index, "trashed", "original_bytes = 160, trashed_ms = 1");
  addFile(index, "removedB", "original_bytes = 320");
  for (const char* file : {"only", "alsoB", "trashed", "removedB"})
    member(index, file, "A");
  member(index, "alsoB", "B");
  member(index, "removedB", "B", 1);
  member(index, "twoSources", "S1");
  member(index, "twoSources", "S2");
  member(index, "oneSource", "S1");
  // alsoB is still in B and twoSources in S2, so those two are kept. A removed membership holds
  // nothing, so removedB goes: 10 + 80 + 320 = 410 bytes. The trashed file is in neither figure.
  auto contents = albumContents(*index, {"A", "S1"});
  std::sort(contents.fileIds.begin(), contents.fileIds.end());
  EXPECT_EQ(contents.fileIds, (std::vector<std::string>{"oneSource", "only", "removedB"}));
  EXPECT_EQ(contents.keptCount, 2);
  EXPECT_EQ(contents.bytes, 410);
}

}  // namespace
}  // namespace ombrel::sync::db

// The counts kept beside the placement rows stay equal to the counts summed again from those rows, after
// each kind of writer: this device's op writer, a peer's ops applied one by one and in a batch, moves
// between stores, removals and a move between folders taken back.

#include "core_sync/src/db/placement_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_sync/src/op_writer.h"
#include "core_sync/tests/replicator_fixtures.h"

namespace ombrel::sync {
namespace {

using db::DbContext;
using fixtures::at;
using fixtures::stamped;

// The kept counts, then the same summed again from every row.
void expectKeptRight(db::LibraryDb& index, const std::string& step) {
  EXPECT_EQ(fixtures::placementCountsDifference(index), "") << "after " << step;
}

// Whether a count row holds these figures; a failure lists every row.
::testing::AssertionResult hasCount(db::LibraryDb& index, const std::string& row) {
  const std::string all = fixtures::keptPlacementCounts(index);
  if (("\n" + all).find("\n" + row + "\n") != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no " << row << " among\n" << all;
}

struct PlacementCountsTest : ::testing::Test {
  fixtures::TestLibrary library;
  fixtures::Replica replica{library};
  int64_t nowMs = 1'700'000'000'000;
  HlcClock clock{"dev-a", [this] { return nowMs; }};
  OpWriter writer{*replica.index, replica.replicator, clock, "dev-a"};

  // A file of 1,000 bytes whose metadata is not opened yet: it counts as a photo.
  std::shared_ptr<FileAdded> added(const std::string& fileId, const std::string& collectionId) {
    return std::make_shared<FileAdded>(library.fileAdded(fileId, collectionId, R"({"kind":"image"})"));
  }
  std::shared_ptr<FileAddedToCollection> joined(const std::string& fileId, const std::string& collectionId) {
    auto op = std::make_shared<FileAddedToCollection>();
    op->fileId = fileId;
    op->collectionId = collectionId;
    op->fileKeyByCollectionKey = library.fileKeyWrapped(fileId, collectionId);
    return op;
  }
  OpPtr member(const std::string& fileId, const std::string& collectionId, bool in) {
    if (in) return joined(fileId, collectionId);
    auto op = std::make_shared<FileRemovedFromCollection>();
    op->fileId = fileId;
    op->collectionId = collectionId;
    return op;
  }
  std::shared_ptr<FileStored> stored(const std::string& fileId, const std::string& storeId, bool present) {
    auto op = std::make_shared<FileStored>();
    op->fileId = fileId;
    op->storeId = storeId;
    op->present = present;
    return op;
  }
  // Written here, each later than the last.
  void write(std::vector<OpPtr> ops) {
    nowMs += 1000;
    writer.writeAll(std::move(ops));
  }
};

TEST_F(PlacementCountsTest, EachWriterKeepsTheCountsRight) {
  write({added("f1", "c1"), added("f2", "c1"), added("f3", "c2")});
  expectKeptRight(*replica.index, "files added");
  EXPECT_TRUE(hasCount(*replica.index, "s||2|3,0,0,3000"));

  write({stored("f1", "st", true), stored("f2", "st", true), stored("f3", "lib", false)});
  expectKeptRight(*replica.index, "copies placed");
  EXPECT_TRUE(hasCount(*replica.index, "s|st|1|2,0,0,2000"));
  EXPECT_TRUE(hasCount(*replica.index, "c|c1|st|1|2,0,0,2000"));

  // A move writes the new copy and the old one's leaving together.
  write({stored("f1", "st2", true), stored("f1", "st", false)});
  expectKeptRight(*replica.index, "a move between stores");
  EXPECT_TRUE(hasCount(*replica.index, "s|st|1|1,0,0,1000"));
  EXPECT_TRUE(hasCount(*replica.index, "s|st|0|1,0,0,1000"));
  EXPECT_TRUE(hasCount(*replica.index, "s|st2|1|1,0,0,1000"));

  write({member("f1", "c2", true)});
  expectKeptRight(*replica.index, "a second album");
  EXPECT_TRUE(hasCount(*replica.index, "m|f1"));

  write({member("f1", "c2", false), stored("f2", "st", false)});
  expectKeptRight(*replica.index, "a membership and a copy taken away");
  EXPECT_FALSE(hasCount(*replica.index, "m|f1"));

  // A move between folders, then its undo: the same ops the other way.
  write({member("f3", "c2", false), member("f3", "c3", true)});
  expectKeptRight(*replica.index, "a move between folders");
  write({member("f3", "c3", false), member("f3", "c2", true)});
  expectKeptRight(*replica.index, "its undo");
  EXPECT_TRUE(hasCount(*replica.index, "c|c2||2|1,0,0,1000"));
  EXPECT_FALSE(hasCount(*replica.index, "c|c3||2|1,0,0,1000"));

  auto deleted = std::make_shared<FileDeleted>();
  deleted->fileId = "f2";
  write({deleted});
  expectKeptRight(*replica.index, "a file deleted");
  EXPECT_TRUE(hasCount(*replica.index, "s||2|2,0,0,2000"));
}

TEST_F(PlacementCountsTest, APeersOpsKeepTheCountsRightInAnyOrder) {
  // A copy's row and a membership arrive before the file they are of; an older row loses.
  auto early = stamped<FileStored>(at(3000, "dev-b"));
  early->fileId = "p1";
  early->storeId = "st";
  early->present = true;
  EXPECT_TRUE(replica.apply(early));
  auto arrived = joined("p1", "c9");
  arrived->hlc = at(3100, "dev-b");
  EXPECT_TRUE(replica.apply(arrived));
  expectKeptRight(*replica.index, "rows of a file not yet known");

  auto file = added("p1", "c8");
  file->hlc = at(2000, "dev-b");
  EXPECT_TRUE(replica.apply(file));
  expectKeptRight(*replica.index, "the file arrived");
  EXPECT_TRUE(hasCount(*replica.index, "s|st|1|1,0,0,1000"));
  EXPECT_TRUE(hasCount(*replica.index, "m|p1"));

  auto older = stamped<FileStored>(at(1000, "dev-b"));
  older->fileId = "p1";
  older->storeId = "st";
  older->present = false;
  EXPECT_FALSE(replica.apply(older));
  expectKeptRight(*replica.index, "an older row");

  // A batch as a sync round hands it over.
  std::vector<OpPtr> batch;
  for (int i = 0; i < 5; ++i) {
    auto op = added("b" + std::to_string(i), "c8");
    op->hlc = at(4000 + i, "dev-b");
    batch.push_back(op);
    auto copy = stored("b" + std::to_string(i), i % 2 ? "st" : "lib", i % 2 == 1);
    copy->hlc = at(4100 + i, "dev-b");
    batch.push_back(copy);
  }
  auto gone = stamped<FileDeleted>(at(5000, "dev-b"));
  gone->fileId = "p1";
  batch.push_back(gone);
  replica.index->call([&](DbContext& context) { replica.replicator.applyAll(context, batch); });
  expectKeptRight(*replica.index, "a peer's batch");
  EXPECT_TRUE(hasCount(*replica.index, "s|st|1|2,0,0,2000"));
}

// An index written before the counts existed gets them summed once as it opens.
TEST(PlacementCountsRebuild, SumsEveryRowForAnIndexWithoutThem) {
  db::fixtures::TestIndex index;
  db::fixtures::addFile(index, "a", "original_bytes = 10");
  db::fixtures::addFile(index, "b", "original_bytes = 20, kind = 'video'");
  index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES ('a', 'st', 1), ('b', 'lib', 0)");
  index.exec(
      "INSERT INTO file_collections (file_id, collection_id) VALUES ('a', 'x'), ('a', 'y'), ('b', 'x')");
  const auto kept = fixtures::keptPlacementCounts(*index);
  index->call([](DbContext& context) {
    for (const char* table : {"store_counts", "collection_counts", "shared_members"})
      context.execute(std::string("DELETE FROM ") + table);
  });
  EXPECT_EQ(fixtures::keptPlacementCounts(*index), "");
  index->call([](DbContext& context) { db::rebuildPlacementCounts(context); });
  EXPECT_EQ(fixtures::keptPlacementCounts(*index), kept);
  EXPECT_EQ(
      kept,
      "c|x|lib|0|0,1,0,20\nc|x|st|1|1,0,0,10\nc|x||2|1,1,0,30\nc|y|st|1|1,0,0,10\nc|y||2|1,0,0,10\nm|a\n"
      "s|lib|0|0,1,0,20\ns|st|1|1,0,0,10\ns||2|1,1,0,30\n");
}

// Files of every kind and state, each with copies and memberships of every state: the counts summed again
// equal the ones the triggers kept row by row, and summing leaves nothing behind on the connection.
TEST(PlacementCountsRebuild, SumsWhatTheTriggersKeptForFilesOfEveryKindAndState) {
  struct File {
    const char* id;
    const char* assignments;
  };
  const std::vector<File> files = {
      {"photo", "original_bytes = 10"},
      {"video", "original_bytes = 20, kind = 'video'"},
      {"video-by-type", "original_bytes = 30, kind = NULL, mime = 'video/mp4'"},
      {"no-kind", "original_bytes = 40, kind = NULL, mime = NULL"},
      {"raw", "original_bytes = 50, kind = 'raw'"},
      {"document", "original_bytes = 60, kind = 'file'"},
      {"other-kind", "original_bytes = 70, kind = 'other'"},
      {"paired", "original_bytes = 80, pair_role = 'video'"},
      {"deleted", "original_bytes = 90, deleted_hlc = 'h2'"},
      {"bare", "original_bytes = 100, created_hlc = ''"},
      {"empty", "original_bytes = 0"},
  };
  db::fixtures::TestIndex index;
  int n = 0;
  for (const auto& file : files) {
    db::fixtures::addFile(index, file.id, file.assignments);
    const DbValue id(std::string(file.id));
    // Present or absent; in one album, in two, or in one and out of another.
    index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES (?, 'st', ?)",
               {id, DbValue(int64_t{n % 2})});
    if (n % 2 == 0)
      index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES (?, 'lib', 1)", {id});
    index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES (?, 'a')", {id});
    if (n % 3 != 1)
      index.exec("INSERT INTO file_collections (file_id, collection_id, removed) VALUES (?, 'b', ?)",
                 {id, DbValue(int64_t{n % 3 == 2})});
    ++n;
  }
  // Rows of a file this index does not hold.
  index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES ('ghost', 'st', 1)");
  index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('ghost', 'a'), ('ghost', 'b')");

  EXPECT_TRUE(hasCount(*index, "s||2|3,2,1,360"));
  EXPECT_TRUE(hasCount(*index, "m|ghost"));
  EXPECT_EQ(fixtures::placementCountsDifference(*index), "");
  // Again, as a load that resumes twice sums them.
  index->call([](DbContext& context) {
    db::resumePlacementCounts(context);
    db::resumePlacementCounts(context);
  });
  EXPECT_EQ(fixtures::placementCountsDifference(*index), "");
  index->call(
      [](DbContext& context) { EXPECT_TRUE(context.select("SELECT name FROM temp.sqlite_master").empty()); });
}

}  // namespace
}  // namespace ombrel::sync

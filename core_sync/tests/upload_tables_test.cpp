/*
 * Checks the helpers around the queue table: finishing a row, clearing its resume state, finding
 * the collection for the files area, and reading the stored list of uploaded parts. The database
 * tests write their state through SQL or kv and read it back, while the part tests feed text or
 * numbers straight to the functions. FakeSourceCollections stands in for the collection service
 * and keeps its memory in the same index, so a test can delete a collection and see the next call
 * react.
 */
#include "core_sync/src/db/upload_tables.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::TestIndex;
using storage::PartEtag;

// Finds the recorded collection of a source again while it is live, else makes a plain row and records it.
class FakeSourceCollections : public SourceCollections {
 public:
  explicit FakeSourceCollections(LibraryDb& db) : db_(db) {}
  std::string ensureSourceCollection(const std::string& name, const std::string& sourceKey,
                                     const std::string& kind) override {
    // Logged before the lookup, so calls that find a known collection are recorded too.
    calls.push_back(name + "|" + sourceKey + "|" + kind);
    auto known = getKv(db_, "sourceCollection:" + sourceKey);
    if (known) {
      auto row = collectionById(db_, *known);
      // A row with deletedHlc set does not count as live, so control falls through and a new
      // collection replaces the recorded one.
      if (row && !row->deletedHlc()) return *known;
    }
    // Numbered by calls and not by collections, so an id is not used twice: if the first call
    // makes col1 and the second finds it again, a third that has to create makes col3.
    std::string id = "col" + std::to_string(calls.size());
    db_.call([&](DbContext& context) {
      context.execute("INSERT INTO collections (id, kind, created_hlc) VALUES (?, ?, 'h')",
                      {DbValue(id), DbValue(kind)});
    });
    db_.putKv("sourceCollection:" + sourceKey, id);
    return id;
  }
  std::vector<std::string> calls;

 private:
  LibraryDb& db_;
};

// Fills each column that an upload in progress uses, so a finishing call that forgets to clear one
// of them is noticed.
int64_t uploadingRow(TestIndex& index) {
  int64_t id = index->call([&](DbContext& context) {
    return context.insert(index->uploadQueue(), UploadQueueCompanion::insert("drop", "s", "c1", 1, 1));
  });
  index.exec(
      "UPDATE upload_queue SET status = 'uploading', file_id = 'mine', temp_path = '/tmp/t.bin', "
      "multipart_upload_id = 'up1', parts_json = '[{\"n\":1,\"e\":\"x\",\"s\":8}]' WHERE id = ?",
      {DbValue(id)});
  return id;
}

// Both ways of finishing must replace the file id "mine" and clear the temp path, the multipart id
// and the parts. Two rows are used so that each call can also be seen to leave the other row
// alone.
TEST(UploadTables, FinishingARowClearsItsUploadInProgress) {
  TestIndex index;
  int64_t done = uploadingRow(index);
  int64_t duplicate = uploadingRow(index);
  EXPECT_EQ(markQueueDone(*index, done, "F1", 70), 1);
  EXPECT_EQ(markQueueDuplicate(*index, duplicate, "existing", 80), 1);
  struct Case {
    int64_t id;
    const char* status;
    const char* fileId;
    int64_t updatedMs;
  };
  for (Case c : {Case{done, "done", "F1", 70}, Case{duplicate, "duplicate", "existing", 80}}) {
    auto row = queueRowById(*index, c.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status(), c.status);
    EXPECT_EQ(row->fileId(), c.fileId);
    EXPECT_EQ(row->updatedMs(), c.updatedMs);
    EXPECT_FALSE(row->tempPath());
    EXPECT_FALSE(row->multipartUploadId());
    EXPECT_FALSE(row->partsJson());
  }
}

// The key with 70 guards against matching by prefix, since "uploadState:7" is the start of it.
// Clearing a second time finds nothing and answers 0.
TEST(UploadTables, ClearingTheResumeStateTouchesOnlyItsKey) {
  TestIndex index;
  index->putKv("uploadState:7", R"({"f":"x"})");
  index->putKv("uploadState:70", "{}");
  index->putKv("uploadExplicit:7", "1");
  EXPECT_EQ(clearUploadState(*index, 7), 1);
  EXPECT_FALSE(getKv(*index, "uploadState:7"));
  EXPECT_TRUE(getKv(*index, "uploadState:70"));
  EXPECT_TRUE(getKv(*index, "uploadExplicit:7"));
  EXPECT_EQ(clearUploadState(*index, 7), 0);
}

TEST(UploadTables, FilesRootIsTheFilesAreaSourceCollection) {
  TestIndex index;
  FakeSourceCollections sources(*index);
  std::string root = ensureFilesRoot(sources);
  EXPECT_EQ(ensureFilesRoot(sources), root);
  EXPECT_EQ(sources.calls, (std::vector<std::string>(2, "Files|files:root|file_root")));
  EXPECT_EQ(getKv(*index, "sourceCollection:files:root"), root);
  // With the root marked as deleted, the next call must answer a different collection instead of
  // handing out the dead one.
  index.exec("UPDATE collections SET deleted_hlc = 'h2' WHERE id = ?", {DbValue(root)});
  EXPECT_NE(ensureFilesRoot(sources), root);
}

// Text that is missing, broken or not an array gives an empty list and no error. Good elements
// keep their stored order, here 2 before 1. The part number 99999999999 is an integer but does not
// fit a 32-bit int, so it is dropped as well.
TEST(UploadTables, StoredPartsDecodeLeniently) {
  using Decoded = std::vector<std::pair<PartEtag, std::optional<int64_t>>>;
  struct Case {
    std::optional<std::string> text;
    Decoded expected;
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, {}},
           {"", {}},
           {"[", {}},
           {R"({"n":1,"e":"a"})", {}},
           {"[]", {}},
           {R"([{"n":2,"e":"b","s":5},{"n":1,"e":"a"}])",
            {{PartEtag{2, "b"}, 5}, {PartEtag{1, "a"}, std::nullopt}}},
           // Elements without an integer "n" and a text "e" are skipped; a size that is no integer is none.
           {R"([{"n":1.5,"e":"a"},{"n":"1","e":"a"},{"n":1,"e":3},{"e":"a"},7,null,{"n":3,"e":"c","s":"9"},)"
            R"({"n":4,"e":"d","s":2.5},{"n":99999999999,"e":"big"}])",
            {{PartEtag{3, "c"}, std::nullopt}, {PartEtag{4, "d"}, std::nullopt}}},
       }) {
    EXPECT_EQ(decodeStoredParts(c.text), c.expected) << c.text.value_or("(none)");
  }
}

// Sorting happens here and not in the decoder, and the sizes are dropped on the way. Text that
// cannot be read gives an empty list.
TEST(UploadTables, PartEtagsComeSortedByPartNumber) {
  EXPECT_EQ(sortedPartEtags(std::string(R"([{"n":3,"e":"c"},{"n":1,"e":"a","s":8},{"n":2,"e":"b"}])")),
            (std::vector<PartEtag>{{1, "a"}, {2, "b"}, {3, "c"}}));
  EXPECT_TRUE(sortedPartEtags(std::string("")).empty());
  EXPECT_TRUE(sortedPartEtags(std::nullopt).empty());
  EXPECT_TRUE(sortedPartEtags(std::string("not json")).empty());
}

// A part holds 8,388,608 bytes except the last, which holds the rest: 20,000,000 - 2 * 8,388,608 =
// 3,222,784 for part 3. In the case with the largest int as part number, the part starts near 2 to
// the power of 54, so its offset has to be worked out in 64 bits.
TEST(UploadTables, BytesInPartsOfAnObjectCutInEightMebibyteParts) {
  constexpr int64_t size = 20'000'000;
  struct Case {
    std::vector<int> parts;
    int64_t size;
    int64_t expected;
  };
  for (const auto& c : std::vector<Case>{
           {{1, 3}, size, 8'388'608 + 3'222'784},
           {{}, size, 0},
           {{1, 2, 3}, size, size},
           {{3}, 16'777'216, 0},  // a part past the end holds nothing
           {{1}, 100, 100},
           // Part numbers outside the object, and a part listed twice, count nothing more.
           {{0, -4, 4, 2, 2}, size, 8'388'608},
           {{1}, 0, 0},
           {{1}, -5, 0},
           {{2'147'483'647}, INT64_MAX, 8'388'608},
       }) {
    std::vector<PartEtag> parts;
    for (int n : c.parts)
      parts.push_back(PartEtag{n, "e"});
    EXPECT_EQ(bytesInParts(parts, c.size), c.expected);
  }
}

}  // namespace
}  // namespace ombrel::sync::db

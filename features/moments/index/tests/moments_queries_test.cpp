// The moments' queries on a real encrypted index.
#include "features/moments/index/moments_queries.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/moments/clustering/moment_keys.h"

namespace ombrel::moments_index_test {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

// The ids "b" and "a" share capture time 2000 and are added in reverse, so only the id tie-break
// puts "a" first. The time of -5 shows that captures before 1970 are kept and sort ahead of the
// rest.
TEST(MomentStampsQuery, VisibleFilesInCaptureOrderWithUsablePositions) {
  TestIndex index;
  addFile(index, "b", "capture_ms = 2000, lat = 48.1, lon = 11.5, tz_offset_min = 60");
  addFile(index, "a", "capture_ms = 2000");
  addFile(index, "early", "capture_ms = -5, lat = 0, lon = 0");
  addFile(index, "video", "capture_ms = 3000, kind = 'video'");
  // From here on each file has one property that must keep it out: its kind, being the video half
  // of a pair, trashed, hidden, archived, deleted, an empty created_hlc, no metadata or no capture
  // time.
  addFile(index, "doc", "capture_ms = 3000, kind = 'document'");
  addFile(index, "pair", "capture_ms = 3000, pair_role = 'video'");
  addFile(index, "trashed", "trashed_ms = 5");
  addFile(index, "hidden", "hidden = 1");
  addFile(index, "archived", "archived = 1");
  addFile(index, "deleted", "deleted_hlc = 'h2'");
  addFile(index, "pending", "created_hlc = ''");
  addFile(index, "nometa", "meta_json = NULL");
  addFile(index, "undated", "capture_ms = NULL");
  const auto stamps = index->call([](DbContext& context) { return loadStamps(context); });
  std::vector<std::string> ids;
  for (const auto& s : stamps)
    ids.push_back(s.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"early", "a", "b", "video"}));
  // The stamps are early, a, b and video in that order. The first was stored at latitude 0,
  // longitude 0, which counts as having no position.
  EXPECT_FALSE(stamps[0].hasPoint());
  EXPECT_TRUE(stamps[2].hasPoint());
  EXPECT_EQ(stamps[2].tzOffsetMin(), 60);
  EXPECT_FALSE(stamps[1].tzOffsetMin());
}

// One membership is valid per collection type, both for f1. The others fail for one reason each: a
// removed row, a deleted collection, a folder, and a file id given as a blob instead of text.
TEST(MomentCoverageQuery, AlbumsAndSourcesOnlyLiveMemberships) {
  TestIndex index;
  index.exec(
      "INSERT INTO collections (id, kind) VALUES ('album', 'album'), ('source', 'source'), ('gone', "
      "'album'), "
      "('folder', 'folder')");
  index.exec("UPDATE collections SET deleted_hlc = 'h' WHERE id = 'gone'");
  index.exec(
      "INSERT INTO file_collections (file_id, collection_id, removed) VALUES ('f1', 'album', 0), "
      "('f2', 'album', 1), ('f1', 'source', 0), ('f3', 'gone', 0), ('f4', 'folder', 0), (X'6637', 'album', "
      "0)");
  const auto coverage = index->call([](DbContext& context) { return loadAlbumCoverage(context); });
  // Coverage offers a visitor rather than a count, so the helper tallies the calls; a file without
  // live memberships gives 0.
  const auto collectionsOf = [&](std::string_view fileId) {
    size_t count = 0;
    coverage.forEachCollectionOf(fileId, [&](int32_t) { ++count; });
    return count;
  };
  EXPECT_EQ(collectionsOf("f1"), 2u);
  EXPECT_EQ(collectionsOf("f2"), 0u);
  EXPECT_EQ(collectionsOf("f3"), 0u);
  EXPECT_EQ(collectionsOf("f4"), 0u);
  EXPECT_EQ(collectionsOf("f7"), 0u);
  // Only "album" and "source" get a number. The loop then checks both numbers by their id, so the
  // test doesn't depend on which was numbered first.
  EXPECT_EQ(coverage.collectionCount(), 2u);
  for (int32_t c = 0; c < 2; ++c)
    EXPECT_EQ(coverage.isSource(c), coverage.collectionId(c) == "source");
}

// Keys here have the form start time, dash, file count, and the list holds at most 500 of them.
// The steps build on one another's stored state, so their order matters.
TEST(DismissedMoments, CapUndoAndDamagedEntries) {
  TestIndex index;
  const auto dismiss = [&](const std::string& key) {
    return index->call([&](DbContext& context) { return dismissMoment(context, key); });
  };
  const auto undo = [&](const std::string& key) {
    return index->call([&](DbContext& context) { return undismissMoment(context, key); });
  };
  const auto stored = [&] { return sync::db::getKv(*index, kDismissedMomentsKey); };

  // Undoing with nothing stored must not create an entry, which the next check confirms.
  EXPECT_FALSE(undo("1-8"));
  EXPECT_FALSE(stored());
  // Fills the list exactly to its cap with "0-8" to "499-8", each call reporting a write.
  for (int i = 0; i < 500; ++i)
    ASSERT_TRUE(dismiss(std::to_string(i) + "-8"));
  // Twice writes once.
  EXPECT_FALSE(dismiss("499-8"));
  EXPECT_TRUE(dismiss("500-8"));
  auto keys = decodeKeyList(stored());
  ASSERT_EQ(keys.size(), 500u);
  EXPECT_EQ(keys.front(), "1-8");
  // The oldest key went with the 501st; undoing it writes nothing.
  EXPECT_FALSE(undo("0-8"));
  // A key from the middle can be undone as well, taking the list from 500 to 499.
  EXPECT_TRUE(undo("250-8"));
  keys = index->call([](DbContext& context) { return loadDismissedKeys(context); });
  EXPECT_EQ(keys.size(), 499u);

  // A damaged entry reads as none, and the next dismissal replaces it.
  index->putKv(kDismissedMomentsKey, R"({"not": "a list"})");
  EXPECT_TRUE(index->call([](DbContext& context) { return loadDismissedKeys(context); }).empty());
  // A negative start time gives a key with two dashes, and it must be stored unchanged as the only
  // element of a fresh list.
  EXPECT_TRUE(dismiss("-86400000-12"));
  EXPECT_EQ(stored(), R"(["-86400000-12"])");
}

}  // namespace ombrel::moments_index_test

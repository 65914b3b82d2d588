/*
 * Checks the read-only queries behind library views, and the comparison functions that sort their
 * lists. Each database test fills files, devices and collections so that one property decides
 * whether a row counts, then changes a single column and reads again to show that the result
 * follows it. The ordering test needs no database and sorts small lists by hand.
 */
#include "core_sync/src/db/view_queries.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::addFile;
using fixtures::TestIndex;

TEST(ViewQueries, ReviewCountsByFiling) {
  TestIndex index;
  EXPECT_EQ(reviewCounts(*index), ReviewCounts{});
  index.exec("INSERT INTO devices (id, platform) VALUES ('mac', 'macos'), ('phone', 'android')");
  index.exec(
      "INSERT INTO collections (id, kind, source_device_id) VALUES ('A', 'album', NULL), "
      "('SM', 'source', 'mac'), ('SP', 'source', 'phone'), ('SX', 'source', 'unknown')");
  addFile(index, "inAlbum", "capture_source = 'exif', lat = 1");
  addFile(index, "fromMac", "capture_source = 'exif', lat = 1");
  addFile(index, "fromPhone", "capture_source = 'exif', lat = 1");
  addFile(index, "unknownDevice", "capture_source = 'fileMtime', lat = 1");
  addFile(index, "noLat", "capture_source = 'exif'");
  addFile(index, "hidden", "hidden = 1, capture_source = 'estimated'");
  index.exec(
      "INSERT INTO file_collections (file_id, collection_id) VALUES ('inAlbum', 'A'), ('fromMac', 'SM'), "
      "('fromPhone', 'SP'), ('unknownDevice', 'SX'), ('noLat', 'A')");
  // unknownDevice has a date taken from the file time, noLat has no position, and fromPhone and
  // unknownDevice count as being in no album. A collection fed by a Mac is enough filing for
  // fromMac. The hidden file would raise the counts if it were not left out.
  EXPECT_EQ(reviewCounts(*index), (ReviewCounts{1, 1, 2}));
  // A device's platform alone changes the counts, so streams of them watch devices too.
  index.exec("UPDATE devices SET platform = 'linux' WHERE id = 'phone'");
  // With the phone now a Linux machine, fromPhone counts as filed and unknownDevice alone remains.
  EXPECT_EQ(reviewCounts(*index).noAlbum, 1);
  EXPECT_TRUE(kReviewCountTables.count("devices"));
}

TEST(ViewQueries, TrashNewestTurnsAndCovers) {
  TestIndex index;
  EXPECT_EQ(trashCount(*index), 0);
  EXPECT_EQ(newestPhotoId(*index), std::nullopt);
  addFile(index, "b", "capture_ms = 50");
  addFile(index, "a", "capture_ms = 50, quarter_turns = 1");
  addFile(index, "old", "capture_ms = 1");
  addFile(index, "trashedDoc", "trashed_ms = 1, kind = 'file', meta_json = NULL");
  addFile(index, "trashedClip", "trashed_ms = 1, pair_role = 'clip'");
  addFile(index, "purged", "deleted_hlc = 'd', quarter_turns = 3");
  // The clip half of a pair is not counted, so of the two trashed files the document makes the 1.
  EXPECT_EQ(trashCount(*index), 1);
  // a and b share the capture time 50, and the tie goes to a.
  EXPECT_EQ(newestPhotoId(*index), "a");
  // Files without a turn are left out, but a deleted file keeps its entry.
  EXPECT_EQ(quarterTurnsMap(*index), (std::map<std::string, int64_t>{{"a", 1}, {"purged", 3}}));

  index.exec(
      "INSERT INTO collections (id, kind, cover_file_id) VALUES ('A', 'album', 'a'), ('B', 'album', 'b'), "
      "('C', 'album', 'old')");
  index.exec(
      "INSERT INTO file_collections (file_id, collection_id, removed) VALUES ('a', 'A', 0), ('b', 'B', 0), "
      "('old', 'C', 1)");
  // C is missing because its cover was removed from the collection. Hiding b below drops B in the
  // same way.
  EXPECT_EQ(chosenCovers(*index), (std::map<std::string, std::string>{{"A", "a"}, {"B", "b"}}));
  index.exec("UPDATE files SET hidden = 1 WHERE id = 'b'");
  EXPECT_EQ(chosenCovers(*index), (std::map<std::string, std::string>{{"A", "a"}}));
}

// Tags go by count, highest first, and then by name. Among the sources, s1 and s2 both add up to
// 15 and s1 comes first. The two INT64_MAX values of "big" would overflow in a plain int64_t sum,
// yet it has to stay at the top.
TEST(ViewQueries, Orderings) {
  std::vector<std::pair<std::string, int64_t>> tags{{"b", 2}, {"z", 3}, {"a", 2}};
  std::sort(tags.begin(), tags.end(), tagCountOrder);
  EXPECT_EQ(tags, (std::vector<std::pair<std::string, int64_t>>{{"z", 3}, {"a", 2}, {"b", 2}}));
  std::vector<SourceUsage> sources{{"s2", "", {1, 10, 5}, 0},
                                   {"s1", "", {1, 14, 1}, 0},
                                   {"s3", "", {1, 20, 0}, 0},
                                   {"big", "", {1, INT64_MAX, INT64_MAX}, 0}};
  std::sort(sources.begin(), sources.end(), sourceOrder);
  std::vector<std::string> ids;
  for (const auto& s : sources)
    ids.push_back(s.collectionId);
  EXPECT_EQ(ids, (std::vector<std::string>{"big", "s3", "s1", "s2"}));
}

}  // namespace
}  // namespace ombrel::sync::db

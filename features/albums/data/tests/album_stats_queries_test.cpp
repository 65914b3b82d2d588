/*
 * Runs the statistics, summary, chosen cover and watched album queries against a test index. The
 * first test surrounds three visible files with others that each fail one condition, the second
 * checks how capture times become local wall-clock times, and the third checks which kv keys lead
 * to a watched album. Files come from addFile, whose last argument is a list of SQL column
 * assignments, and memberships come from Album::member.
 */
#include "features/albums/data/album_stats_queries.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/view_queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/albums/data/album_span.h"
#include "features/albums/data/watched_album_ids.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel {
namespace {

using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

// A test index plus a shortcut for adding memberships; removed = 1 writes one that must no longer
// count.
struct Album {
  TestIndex index;
  void member(const std::string& file, const std::string& album, int removed = 0) {
    index.exec("INSERT INTO file_collections (file_id, collection_id, removed) VALUES (?, ?, ?)",
               {DbValue(file), DbValue(album), DbValue(int64_t(removed))});
  }
};

TEST(CollectionStats, CountOnlyVisibleMembers) {
  Album album;
  addFile(album.index, "shown", "capture_ms = 2000");
  addFile(album.index, "undated", "capture_ms = NULL");
  addFile(album.index, "video", "kind = 'video', capture_ms = 500");
  // Each of these would be the newest at 9000 if it slipped through, so a leak would show in the
  // time as well as in the count.
  const std::vector<std::pair<std::string, std::string>> hidden = {
      {"trashed", "trashed_ms = 1"},      {"archived", "archived = 1"},   {"hiddenFile", "hidden = 1"},
      {"unopened", "meta_json = NULL"},   {"clip", "pair_role = 'clip'"}, {"deleted", "deleted_hlc = 'x'"},
      {"notCreated", "created_hlc = ''"}, {"plainFile", "kind = 'file'"}, {"later", "capture_ms = 9000"},
  };
  for (const auto& [id, assignments] : hidden) {
    // 'later' already sets capture_ms, so it is not added a second time.
    addFile(album.index, id, assignments + (id == "later" ? "" : ", capture_ms = 9000"));
    album.member(id, "a", id == "later" ? 1 : 0);  // "later" is a removed membership
  }
  for (const char* id : {"shown", "undated", "video"})
    album.member(id, "a");
  // The chosen cover is the archived file, which the cover query must leave out until the choice
  // is changed below.
  album.index.exec(
      "INSERT INTO collections (id, kind, created_hlc, cover_file_id) VALUES ('a', 'album', 'h', "
      "'archived')");

  const auto stats = collectionStats(*album.index);
  ASSERT_EQ(stats.size(), 1u);
  // shown, undated and video count; the undated one adds nothing to the newest time.
  EXPECT_EQ(stats.at("a").count, 3);
  EXPECT_EQ(stats.at("a").newestMs, 2000);
  const auto summaries = collectionSummaries(*album.index);
  EXPECT_EQ(summaries.at("a"), (AlbumSummary{3, "shown"}));
  // A chosen cover that is no longer visible is no cover.
  EXPECT_TRUE(sync::db::chosenCovers(*album.index).empty());
  // 'video' is older than 'shown' but visible, so it is accepted as the chosen cover.
  album.index.exec("UPDATE collections SET cover_file_id = 'video'");
  EXPECT_EQ(sync::db::chosenCovers(*album.index), (std::map<std::string, std::string>{{"a", "video"}}));
}

// 23:30 on 31 December in UTC+2 is 21:30 UTC: the span reads the photo's own wall clock, whatever
// this device's zone; a photo without an offset reads this device's zone.
TEST(CollectionStats, LocalTimesFollowTheStoredOffsetElseTheDevicesZone) {
  testing::ScopedTimeZone zone("America/New_York");
  Album album;
  const int64_t utc2130 = 1735680600000;  // 2024-12-31T21:30:00Z
  // The 250 ms must survive the shift: 21:30:00.250 UTC plus 120 minutes is 23:30:00.250.
  addFile(album.index, "offset", "capture_ms = " + std::to_string(utc2130 + 250) + ", tz_offset_min = 120");
  album.member("offset", "a");
  // No offset is set here, so New York applies: 01:30 UTC on 1 January becomes 20:30 on 31
  // December.
  addFile(album.index, "device", "capture_ms = " + std::to_string(utc2130 + 4 * 3600000));  // 01:30Z, 1 Jan
  album.member("device", "b");
  const auto stats = collectionStats(*album.index);
  EXPECT_EQ(stats.at("a").firstLocalMs, utc2130 + 250 + 2 * 3600000);
  EXPECT_EQ(spanTexts(*stats.at("a").firstLocalMs, *stats.at("a").lastLocalMs),
            (std::vector<std::string>{"31 Dec 2024", "Dec 2024"}));
  EXPECT_EQ(stats.at("b").firstLocalMs, utc2130 + 4 * 3600000 - 5 * 3600000);  // New York, UTC-5
  EXPECT_EQ(spanTexts(*stats.at("b").firstLocalMs, *stats.at("b").lastLocalMs).front(), "31 Dec 2024");
}

TEST(WatchedAlbumIds, StandingPhotoFoldersAndTheirSubFoldersOnly) {
  Album album;
  // 'missing', the album that the f1/Gone key points to, gets no row, so that key must add
  // nothing.
  for (const char* id : {"top", "sub", "other", "once", "files"})
    album.index.exec("INSERT INTO collections (id, kind, created_hlc) VALUES (?, 'source', 'h')",
                     {DbValue(id)});
  album.index->putKv("sourceCollection:macos:f1", "top");
  album.index->putKv("sourceCollection:macos:f1/Trips", "sub");
  album.index->putKv("sourceCollection:macos:f10", "other");  // another folder whose id starts alike
  album.index->putKv("sourceCollection:macos:f1/Gone", "missing");
  // The files folder and the drop use key forms of their own, and neither of their albums belongs
  // in the expected set.
  album.index->putKv("sourceCollection:filesFolder:f2", "files");
  album.index->putKv("sourceCollection:drop:/tmp/once", "once");

  auto folder = [](const std::string& id, bool oneTime, folder_import::FolderContent content) {
    folder_import::WatchedFolder f;
    f.id = id;
    f.oneTime = oneTime;
    f.content = content;
    return f;
  };
  using folder_import::FolderContent;
  // f1 yields its own album and that of f1/Trips; f2 holds files and f3 is one-time, so they add
  // nothing.
  EXPECT_EQ(watchedAlbumIdsFor(*album.index, {folder("f1", false, FolderContent::photos),
                                              folder("f2", false, FolderContent::files),
                                              folder("f3", true, FolderContent::photos)}),
            (std::set<std::string>{"sub", "top"}));
  // The kv rows alone are not enough: without folders nothing is watched.
  EXPECT_TRUE(watchedAlbumIdsFor(*album.index, {}).empty());
}

}  // namespace
}  // namespace ombrel

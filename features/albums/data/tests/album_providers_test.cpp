#include "features/albums/data/album_providers.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/tags/data/tag_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

TEST(AlbumProviders, FollowTheIndex) {
  testing::ScopedTimeZone zone("UTC");
  TestIndex index;
  index.exec(
      "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('a', 'album', 'Trip', 'h'), "
      "('f', 'folder', 'Files', 'h'), ('b', 'album', 'Inside', 'h')");
  index.exec("UPDATE collections SET parent_id = 'a', cover_file_id = 'p' WHERE id = 'b'");
  addFile(index, "p", R"(meta_json = '{"tags":["beach"]}')");
  index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('p', 'b')");
  ProviderContainer container(
      {databaseProvider.overrideWithValue(std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {})),
       drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>())});
  CollectionRows rows;
  CollectionTreePtr tree;
  CollectionStatsMap stats;
  AlbumSummaries summaries;
  ChosenCovers covers;
  TagCounts tags;
  auto keep = [](auto& target) {
    return [&target](const auto& value) {
      if (value.hasData()) target = *value.value();
    };
  };
  auto s1 = container.listen(allCollectionsProvider, keep(rows), true);
  auto s2 = container.listen(collectionTreeProvider, keep(tree), true);
  auto s3 = container.listen(collectionStatsProvider, keep(stats), true);
  auto s4 = container.listen(collectionSummariesProvider, keep(summaries), true);
  auto s5 = container.listen(chosenCoversProvider, keep(covers), true);
  auto s6 = container.listen(libraryTagsProvider, keep(tags), true);
  ASSERT_TRUE(testing::spinUntil([&] { return rows && tree && stats && summaries && covers && tags; }));
  EXPECT_EQ(rows->size(), 2u);  // the folder is no album
  EXPECT_EQ(tree->pathTo("b"), std::vector<std::string>{"a"});
  EXPECT_EQ(stats->at("b").count, 1);
  EXPECT_EQ(summaries->at("b").newestFileId, "p");
  EXPECT_EQ(covers->at("b"), "p");
  EXPECT_EQ(tags->front().name, "beach");

  index.exec("UPDATE collections SET name = 'Renamed' WHERE id = 'a'");
  ASSERT_TRUE(testing::spinUntil([&] { return rows->at(0).name() == "Renamed"; }));

  EXPECT_EQ(container.read(collectionPathProvider("b")), "Renamed");
  EXPECT_EQ(container.read(collectionPathProvider("a")), std::nullopt);
  EXPECT_EQ(container.read(albumTotalCountProvider("a")), 1);  // through its sub-album
  EXPECT_EQ(container.read(albumDisplayCoverProvider("a")), "p");
  ASSERT_TRUE(container.read(albumSpanProvider("a")));  // from its sub-album's photo
  EXPECT_EQ(container.read(albumSpanProvider("a"))->texts.back(), "Jan 1970");
  EXPECT_EQ(container.read(albumSummaryProvider("a")).value()->count, 0);
  const auto sorted = container.read(sortedCollectionsProvider);
  ASSERT_TRUE(sorted.hasData());
  EXPECT_EQ((*sorted.value())->front().id(), "b");  // "Inside" before "Renamed"

  auto& sort = container.notifier(albumSortProvider);
  sort.set(AlbumSort::newest);
  EXPECT_EQ(container.read(albumSortProvider), AlbumSort::newest);
  addFile(index, "later", "capture_ms = 2000");  // "a" now holds the newest photo
  index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('later', 'a')");
  {
    AsyncValue<CollectionRows> newest = AsyncValue<CollectionRows>::loading();
    auto s7 = container.listen(
        sortedCollectionsProvider, [&](const auto& value) { newest = value; }, true);
    ASSERT_TRUE(
        testing::spinUntil([&] { return newest.hasData() && (*newest.value())->front().id() == "a"; }));
  }
  auto& picks = container.notifier(recentAlbumPicksProvider);
  picks.remember("a");
  picks.remember("b");
  EXPECT_EQ(container.read(recentAlbumPicksProvider), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace ombrel

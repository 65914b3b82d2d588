#include "features/albums/data/album_providers.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/tags/data/tag_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

TEST(AlbumProviders, FollowTheIndex) {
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

  auto& sort = container.notifier(albumSortProvider);
  sort.set(AlbumSort::newest);
  EXPECT_EQ(container.read(albumSortProvider), AlbumSort::newest);
  auto& picks = container.notifier(recentAlbumPicksProvider);
  picks.remember("a");
  picks.remember("b");
  EXPECT_EQ(container.read(recentAlbumPicksProvider), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace ombrel

/*
 * Checks that the album providers deliver the right values from a test index, and new ones after
 * the index changes. Each test fills the index with SQL, builds a ProviderContainer whose database
 * provider is overridden with that index, and subscribes listeners that copy arriving data into
 * local variables. Since values arrive later, spinUntil waits for a condition before the
 * expectations run. The first test then goes through the derived providers, the sort order and the
 * recent picks; the second covers lookups by id, devices and the albums of watched folders.
 */
#include "features/albums/data/album_providers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/providers/core_providers.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/control/watched_folders.h"
#include "features/tags/data/tag_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

TEST(AlbumProviders, FollowTheIndex) {
  // With the zone fixed, the photo's near-epoch time reads as January 1970 further down; west of
  // UTC it could fall in December 1969.
  testing::ScopedTimeZone zone("UTC");
  TestIndex index;
  index.exec(
      "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('a', 'album', 'Trip', 'h'), "
      "('f', 'folder', 'Files', 'h'), ('b', 'album', 'Inside', 'h')");
  // The sole photo sits in 'b', inside 'a', so the photo figures 'a' reports before "later" is
  // added must have come through the tree.
  index.exec("UPDATE collections SET parent_id = 'a', cover_file_id = 'p' WHERE id = 'b'");
  addFile(index, "p", R"(meta_json = '{"tags":["beach"]}')");
  index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('p', 'b')");
  // The deleter does nothing because the index still owns the database; the index is declared
  // first and so outlives the container.
  ProviderContainer container(
      {databaseProvider.overrideWithValue(std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {})),
       drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>())});
  CollectionRows rows;
  CollectionTreePtr tree;
  CollectionStatsMap stats;
  AlbumSummaries summaries;
  ChosenCovers covers;
  TagCounts tags;
  // States without data are skipped, so a target keeps its last data. It is held by reference,
  // which is why the targets are declared before the subscriptions that write to them.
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
  // All six are null until their first data, and the expectations below dereference them, so a
  // timeout must end the test here.
  ASSERT_TRUE(testing::spinUntil([&] { return rows && tree && stats && summaries && covers && tags; }));
  EXPECT_EQ(rows->size(), 2u);  // the folder is no album
  EXPECT_EQ(tree->pathTo("b"), std::vector<std::string>{"a"});
  EXPECT_EQ(stats->at("b").count, 1);
  EXPECT_EQ(summaries->at("b").newestFileId, "p");
  EXPECT_EQ(covers->at("b"), "p");
  EXPECT_EQ(tags->front().name, "beach");

  index.exec("UPDATE collections SET name = 'Renamed' WHERE id = 'a'");
  ASSERT_TRUE(testing::spinUntil([&] { return rows->at(0).name() == "Renamed"; }));

  // The path of 'b' is the title of its parent, so it shows the new name; top-level 'a' has no
  // path.
  EXPECT_EQ(container.read(collectionPathProvider("b")), "Renamed");
  EXPECT_EQ(container.read(collectionPathProvider("a")), std::nullopt);
  EXPECT_EQ(container.read(albumTotalCountProvider("a")), 1);  // through its sub-album
  EXPECT_EQ(container.read(albumDisplayCoverProvider("a")), "p");
  EXPECT_EQ(container.read(albumTotalCountProvider("b")), 1);  // an album with none inside
  EXPECT_EQ(container.read(albumDisplayCoverProvider("b")), "p");
  ASSERT_TRUE(container.read(albumSpanProvider("a")));  // from its sub-album's photo
  // The last text is the least detailed; for a span within one month that is month and year.
  EXPECT_EQ(container.read(albumSpanProvider("a"))->texts.back(), "Jan 1970");
  // The summary counts direct members alone: 0 here, against the total of 1 above.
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
    // Declared before s7, whose callback writes to it; the end of the block drops the subscription
    // before the picks are tested.
    AsyncValue<CollectionRows> newest = AsyncValue<CollectionRows>::loading();
    auto s7 = container.listen(
        sortedCollectionsProvider, [&](const auto& value) { newest = value; }, true);
    // Until the new membership is in, both albums have p as their newest photo, so the order has
    // to be waited for.
    ASSERT_TRUE(
        testing::spinUntil([&] { return newest.hasData() && (*newest.value())->front().id() == "a"; }));
  }
  auto& picks = container.notifier(recentAlbumPicksProvider);
  picks.remember("a");
  picks.remember("b");
  EXPECT_EQ(container.read(recentAlbumPicksProvider), (std::vector<std::string>{"b", "a"}));
}

TEST(AlbumProviders, OneCollectionDevicesAndWatchedAlbumsFollowTheIndex) {
  TestIndex index;
  // One live album, one deleted album and three source albums; 'missing', which a kv row below
  // points to, has no row.
  index.exec(
      "INSERT INTO collections (id, kind, name, created_hlc, deleted_hlc) VALUES ('a', 'album', 'Trip', 'h', "
      "NULL), ('gone', 'album', 'Old', 'h', 'd'), ('w', 'source', 'Mac', 'h', NULL), ('sub', 'source', "
      "'Sub', 'h', NULL), ('once', 'source', 'Once', 'h', NULL)");
  // Each key ends in a folder id, with a sub-folder path after a slash if there is one, and its
  // value is an album id. f10 begins like f1 but is a different folder.
  index.exec(
      "INSERT INTO kv (key, value) VALUES ('sourceCollection:macos:f1', 'w'), "
      "('sourceCollection:macos:f1/Inner', 'sub'), ('sourceCollection:macos:f10', 'a'), "
      "('sourceCollection:macos:f2', 'once'), ('sourceCollection:macos:f1/Lost', 'missing')");
  // The device with the higher time is added first, so the order checked below cannot come from
  // insertion.
  sync::db::upsertDevice(*index.db, "later", "Laptop", "linux", 200, 0, false);
  sync::db::upsertDevice(*index.db, "first", "Desk", "linux", 100, 0, true);
  QTemporaryDir dir;
  auto folders = std::make_shared<folder_import::WatchedFolders>(
      folder_import::WatchedFoldersStore(dir.filePath("folders.json").toStdString()));
  ProviderContainer container(
      {databaseProvider.overrideWithValue(std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {})),
       drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()),
       folder_import::watchedFoldersProvider.overrideWithValue(folders)});

  // The outer optional tells whether a value has arrived, the inner one whether a row exists:
  // 'nothing' gets an entry that holds no collection.
  std::map<std::string, std::optional<OptionalCollection>> rows;
  std::vector<Subscription> held;
  // Each callback copies its id, as the loop variable is gone when later values arrive.
  for (const std::string id : {"a", "gone", "nothing"})
    held.push_back(container.listen(
        collectionProvider(id),
        [&rows, id](const auto& value) {
          if (value.hasData()) rows[id] = *value.value();
        },
        true));
  DevicesByIdPtr devices;
  held.push_back(container.listen(
      devicesByIdProvider,
      [&](const auto& value) {
        if (value.hasData()) devices = *value.value();
      },
      true));
  WatchedAlbumIds watched;
  held.push_back(container.listen(
      watchedAlbumIdsProvider,
      [&](const auto& value) {
        if (value.hasData()) watched = *value.value();
      },
      true));
  // Three entries mean that each of the three lookups has answered, the one without a row
  // included.
  ASSERT_TRUE(testing::spinUntil([&] { return rows.size() == 3 && devices && watched; }));
  EXPECT_EQ(rows["a"].value()->name(), "Trip");
  EXPECT_EQ(rows["gone"].value()->id(), "gone");  // deleted rows are still yielded
  EXPECT_FALSE(rows["nothing"].value());
  ASSERT_EQ(devices->rows.size(), 2u);
  EXPECT_EQ(devices->rows.front().id(), "first");  // oldest first
  ASSERT_TRUE(devices->find("later"));
  EXPECT_EQ(devices->find("later")->name(), "Laptop");
  EXPECT_FALSE(devices->find("other"));
  EXPECT_TRUE(watched->empty());  // no watched folder yet

  // A standing photo folder and a one-time import: the standing one's album and its sub-folder's album.
  folder_import::WatchedFolder standing{.id = "f1", .path = "/p/1"};
  folder_import::WatchedFolder once{.id = "f2", .path = "/p/2", .oneTime = true};
  folders->put(standing);
  folders->put(once);
  // f1 gives 'w' and, through f1/Inner, 'sub'; the one-time f2, the unrelated f10 and the rowless
  // 'missing' add nothing.
  ASSERT_TRUE(testing::spinUntil([&] { return !watched->empty(); }));
  EXPECT_EQ(*watched, (std::set<std::string>{"sub", "w"}));

  index.exec("UPDATE collections SET name = 'Renamed' WHERE id = 'a'");
  ASSERT_TRUE(testing::spinUntil([&] { return rows["a"].value()->name() == "Renamed"; }));
  // So far 'a' was named by the key of f10 alone; a key under f1 brings it into the set without
  // any change to the folders.
  index.exec("INSERT INTO kv (key, value) VALUES ('sourceCollection:macos:f1/More', 'a')");
  ASSERT_TRUE(testing::spinUntil([&] { return watched->count("a") == 1; }));
  EXPECT_EQ(*watched, (std::set<std::string>{"a", "sub", "w"}));
}

}  // namespace
}  // namespace ombrel

// The storage page's watched values over a real index: they follow the index and the folder list.
#include "features/settings/storage/storage_providers.h"

#include <gtest/gtest.h>

#include "core/throttled_query/throttle_clock.h"
#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/control/watched_folders.h"
#include "features/library/cleanup/cleanup_providers.h"
#include "features/stores/records/tests/stores_session.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::settings::storage::providers_test {

using folder_import::WatchedFolder;
using stores::testing::Session;
using sync::db::fixtures::addFile;

// An index with the page's providers around it. The order of the fields matters: the folders need
// the directory, and the session is given the folders and both clocks. As the last field it is
// built last and destroyed first, so nothing it points to goes away before it.
struct StorageRig {
  ombrel::testing::TempDir dir;
  // Given to the counter of originals here. It is separate from the clock below, so waiting out a
  // view's pause doesn't move this one.
  ombrel::testing::FakeClock clock;
  // The views' pauses after a change pass as they are waited on.
  ombrel::testing::FakeClock coolDowns;
  // Shared with the session through the override, so a folder put here in a test is the one the
  // providers see.
  std::shared_ptr<folder_import::WatchedFolders> folders = std::make_shared<folder_import::WatchedFolders>(
      folder_import::WatchedFoldersStore(dir / "watched.json"));
  Session session{
      std::make_shared<::ombrel::storage::MemoryObjectStore>(),
      {folder_import::watchedFoldersProvider.overrideWithValue(folders),
       originalsHereChangedProvider.overrideWithValue(std::make_shared<library::OriginalsHereChanged>(clock)),
       throttleClockProvider.overrideWithValue(&coolDowns)}};
};

// The defaults describe a folder that qualifies for freeing space: watched for good and holding
// photos. A test changes one argument to make it drop out.
WatchedFolder folder(const std::string& id, const std::string& path, bool oneTime = false,
                     folder_import::FolderContent content = folder_import::FolderContent::photos) {
  WatchedFolder out;
  out.id = id;
  out.path = path;
  out.oneTime = oneTime;
  out.content = content;
  return out;
}

TEST(StorageProviders, TheViewFollowsTheIndexAndLabelsThePhotosLibraryByItsKey) {
  StorageRig rig;
  auto& index = rig.session.index;
  // Both sources carry the same name on purpose, so the name can't tell which of them is the
  // Photos library.
  index.exec(
      "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('lib', 'source', 'Photos', 'h'), "
      "('mine', 'source', 'Photos', 'h')");
  // A file is tied to its source twice, by its primary collection and by a membership row.
  addFile(index, "a", "original_bytes = 100, primary_collection_id = 'lib'");
  index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('a', 'lib')");
  addFile(index, "b", "original_bytes = 50, primary_collection_id = 'mine'");
  index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('b', 'mine')");
  auto listening = rig.session.container.listen(storageViewProvider, [](const AsyncValue<StorageView>&) {});
  // Gives an empty list while the view has no value yet, so it can be polled from the first moment
  // without reading a missing value.
  auto labels = [&]() -> std::vector<std::string> {
    auto value = rig.session.container.read(storageViewProvider).value();
    if (!value) return {};
    std::vector<std::string> out;
    for (const auto& rank : value->sources())
      out.push_back(rank.label);
    return out;
  };
  // Without the library's key both sources show their stored name. The assertion also guards the
  // next check, which reads through the value without testing for it.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return labels() == std::vector<std::string>{"Photos", "Photos"};
  }));
  // Largest first: 100 bytes before 50.
  EXPECT_EQ(rig.session.container.read(storageViewProvider).value()->largestIds(),
            (std::vector<std::string>{"a", "b"}));
  index.exec("INSERT INTO kv (key, value) VALUES ('sourceCollection:photos:library', 'lib')");
  // The kv table alone is not watched: the next change to the files shows the label.
  addFile(index, "c", "original_bytes = 1");
  // The third file has no source, so it makes a row of its own, and its single byte puts that row
  // last.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return labels() == std::vector<std::string>{"Apple Photos", "Photos", "Only in albums"};
  }));
}

// The value is optional twice over: the outer level is empty until the provider has loaded, the
// inner one when there is no figure to offer. The checks take the levels in that order.
TEST(StorageProviders, FreeableSpaceByQualifyingFolder) {
  StorageRig rig;
  auto& index = rig.session.index;
  auto freeable = [&]() { return rig.session.container.read(freeableSpaceProvider); };
  auto listening = rig.session.container.listen(freeableSpaceProvider,
                                                [](const AsyncValue<std::optional<FreeableSpace>>&) {});
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return freeable().value().has_value(); }));
  // Loaded, but no folder is watched yet, so there is nothing to offer.
  EXPECT_FALSE(freeable().value()->has_value());

  // The two sizes differ so that the result shows which one counts: the 70 expected below is
  // size_bytes, not the 9 of original_bytes.
  addFile(index, "a", "size_bytes = 70, original_bytes = 9, content_hash = 'h'");
  // The path ties the file to the folder at /pics, and the row carries a backup time.
  index.exec(
      "INSERT INTO source_items (source_kind, source_id, content_hash, file_id, backed_up_ms) VALUES "
      "('macos_file', '/pics/a.jpg', 'h', 'a', 1)");
  // Three folders share the path /pics, but the one-time import and the one holding files don't
  // qualify. If either did, the count of two folders below would not be met.
  rig.folders->put(folder("once", "/pics", true));
  rig.folders->put(folder("docs", "/pics", false, folder_import::FolderContent::files));
  rig.folders->put(folder("pics", "/pics"));
  // Qualifies without holding anything backed up, so it must be listed with 0 instead of being
  // left out.
  rig.folders->put(folder("empty", "/nothing"));
  // The tests run from left to right: loaded, then a figure present, then its folders. Swapping
  // them would read a value that may not be there.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    auto value = freeable().value();
    return value && *value && (*value)->folders.size() == 2;
  }));
  // A copy, so the checks below all look at one state even if the provider loads again.
  auto space = **freeable().value();
  EXPECT_EQ(space.bytes, 70);
  EXPECT_EQ(space.byFolder, (std::map<std::string, int64_t>{{"empty", 0}, {"pics", 70}}));
  EXPECT_EQ(space.folders[0].id, "pics");

  // A second original backed up from the folder counts once the count of originals here moves, as it does
  // after a cleanup run or a return to the front.
  addFile(index, "b", "size_bytes = 30, original_bytes = 3, content_hash = 'h2'");
  index.exec(
      "INSERT INTO source_items (source_kind, source_id, content_hash, file_id, backed_up_ms) VALUES "
      "('macos_file', '/pics/b.jpg', 'h2', 'b', 1)");
  rig.session.container.read(originalsHereChangedProvider)->bump();
  // 70 from the first file and 30 from the second, again taken from size_bytes.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    auto value = freeable().value();
    return value && *value && (*value)->bytes == 100;
  }));
}

TEST(StorageProviders, SizedItemsFollowTheIndex) {
  StorageRig rig;
  auto& index = rig.session.index;
  addFile(index, "a", "original_bytes = 10, content_hash = 'h'");
  auto listening = rig.session.container.listen(sizedItemsProvider, [](const AsyncValue<SizedItems>&) {});
  // Counts 0 both before loading and when the list is missing, so a wait for a number of rows
  // can't succeed too early.
  auto count = [&]() -> size_t {
    auto value = rig.session.container.read(sizedItemsProvider).value();
    return value && *value ? (*value)->size() : 0;
  };
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return count() == 1; }));
  EXPECT_FALSE((*rig.session.container.read(sizedItemsProvider).value())->front().onThisMac);
  // The row shares the file's hash and id, which is what makes the item count as present on this
  // computer.
  index.exec(
      "INSERT INTO source_items (source_kind, source_id, content_hash, file_id) VALUES "
      "('folder_file', '/x', 'h', 'a')");
  // The count is tested first because front() on an empty list is undefined.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return count() == 1 && (*rig.session.container.read(sizedItemsProvider).value())->front().onThisMac;
  }));
  // Freeing the copy here writes only its freed record, and the row stops saying it is on this computer.
  index.exec("INSERT INTO kv (key, value) VALUES ('freedFile:/x', '{}')");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return count() == 1 && !(*rig.session.container.read(sizedItemsProvider).value())->front().onThisMac;
  }));
  // The new file has no source row; it shows that the list still follows plain additions after the
  // changes to the first item.
  addFile(index, "b", "original_bytes = 20");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return count() == 2; }));
}

}  // namespace ombrel::settings::storage::providers_test

// The placement queries as watched values in the container: they follow the index, and those that need
// the library's stores answer with their fixed value while it is locked.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "features/stores/placement/placement_providers.h"
#include "features/stores/records/tests/stores_session.h"

namespace ombrel::stores {
namespace {

using sync::db::DbValue;
using testing::Session;

// Writes straight to the index tables, past the providers, so a later change in their values shows
// that they noticed the write.
void addPhoto(Session& session, const std::string& id) {
  sync::db::fixtures::addFile(session.index, id, "original_bytes = 10");
}

// The plain auto return type gives a copy, so a result stays usable after the container replaces
// the value. It tests false while the provider has no value, so callers check it before looking
// inside.
template <class P>
auto latest(Session& session, const P& provider) {
  const auto& value = session.container.read(provider);
  return value.value();
}

TEST(PlacementProviders, CountsFollowTheIndexAndLockingGivesTheEmptyValue) {
  Session session;
  addPhoto(session, "a");
  addPhoto(session, "b");
  // For the library's own store a row with present 0 says the file is gone from there. That leaves
  // one photo in lib while the whole library still counts two.
  session.index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES ('b', 'lib', 0)");
  auto contents = session.container.listen(storeContentsProvider, [](const AsyncValue<StoreCounts>&) {});
  auto library = session.container.listen(libraryContentsProvider, [](const AsyncValue<ContentCount>&) {});
  auto placement = session.container.listen(filePlacementProvider("a"),
                                            [](const AsyncValue<std::optional<FilePlacement>>&) {});
  // Values arrive asynchronously, so each expectation polls. The key is looked up before at(),
  // which throws on a missing one.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    auto counts = latest(session, storeContentsProvider);
    return counts && counts->count("lib") && counts->at("lib").photos == 1;
  }));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    auto count = latest(session, libraryContentsProvider);
    return count && count->photos == 2;
  }));
  // There are two layers to test: the outer one says that the provider has answered, the inner one
  // that the answer holds a placement.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    auto file = latest(session, filePlacementProvider("a"));
    return file && *file;
  }));
  // File a has neither a store row nor a rule: without a row it counts as present in the origin
  // store, and without a rule that store is also its only target.
  EXPECT_EQ((*latest(session, filePlacementProvider("a")))->present, (StoreIds{"lib"}));
  EXPECT_EQ((*latest(session, filePlacementProvider("a")))->targets, (StoreIds{"lib"}));

  addPhoto(session, "c");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    auto counts = latest(session, storeContentsProvider);
    return counts && counts->at("lib").photos == 2;
  }));

  // Taking the home store away stands for locking. The counts must then be an empty map; a
  // provider with no value at all would not end this wait.
  session.container.notifier(homeStoreProvider).set(std::nullopt);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    auto counts = latest(session, storeContentsProvider);
    return counts && counts->empty();
  }));
  // The inner optional must be empty while the outer one is set: the provider answers that there
  // is no placement.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    auto file = latest(session, filePlacementProvider("a"));
    return file && !*file;
  }));
}

// The page's counts come from the same reading as the section's and follow each change of the index.
TEST(PlacementProviders, APagesCountsFollowTheIndexWithTheSectionsCounts) {
  Session session;
  addPhoto(session, "a");
  session.index.exec("INSERT INTO collections (id, kind, created_hlc) VALUES ('al', 'album', 'h')");
  session.index.exec("INSERT INTO file_collections (file_id, collection_id, hlc) VALUES ('a', 'al', 'h')");
  // The rule names st before any copy is there, which keeps the count of files kept by hand apart
  // from the count of files the store holds.
  session.index.exec(
      "INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES ('file', 'a', 'st', 'h')");
  auto contents = session.container.listen(storeContentsProvider, [](const AsyncValue<StoreCounts>&) {});
  auto hand = session.container.listen(keptByHandProvider("st"), [](const AsyncValue<ContentCount>&) {});
  auto albums =
      session.container.listen(collectionsInStoreProvider("st"), [](const AsyncValue<CollectionCounts>&) {});
  // Gathers the three figures in one tuple, so a wait ends only when all of them agree. A -1 marks
  // a value or key that is not there, as distinct from a count of 0.
  auto figures = [&] {
    auto counts = latest(session, storeContentsProvider);
    auto kept = latest(session, keptByHandProvider("st"));
    auto inAlbums = latest(session, collectionsInStoreProvider("st"));
    return std::tuple(counts && counts->count("st") ? counts->at("st").photos : -1, kept ? kept->photos : -1,
                      inAlbums && inAlbums->count("al") ? inAlbums->at("al").here.photos : -1);
  };
  // No row puts a file in st, so the store has no entry (-1). The rule already counts (1), and the
  // album is listed with nothing of it in the store (0).
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return figures() == std::tuple(-1, 1, 0); }));

  session.index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES ('a', 'st', 1)");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return figures() == std::tuple(1, 1, 1); }));
  // Only the middle figure falls: dropping the rule leaves the copy in st, so the store and the
  // album still count it.
  session.index.exec("DELETE FROM placement_rules WHERE scope = 'file'");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return figures() == std::tuple(1, 0, 1); }));
}

// The ids are given as Desk, Home, Cellar but the names come out in the order of the entries:
// Home, Cellar, Desk. An empty set of ids gives an empty text.
TEST(PlacementProviders, KeptInNamesFollowTheListOrder) {
  LibraryStores stores{"lib", "lib", std::nullopt, {}};
  for (const char* name : {"Home", "Attic", "Cellar", "Desk"}) {
    StoreEntry entry;
    entry.id = std::string("id-") + name;
    entry.name = name;
    stores.entries.push_back(entry);
  }
  EXPECT_EQ(keptInNames(stores, {"id-Desk", "id-Home", "id-Cellar"}), "Home, Cellar and Desk");
  EXPECT_EQ(keptInNames(stores, {"id-Attic"}), "Attic");
  EXPECT_EQ(keptInNames(stores, {}), "");
}

}  // namespace
}  // namespace ombrel::stores

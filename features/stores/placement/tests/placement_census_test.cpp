// The counts kept beside the placement rows give every store's figures exactly as the one-store queries do,
// on libraries holding each kind of row.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core_sync/src/db/placement_counts.h"
#include "core_sync/src/db/table.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/stores/placement/placement_census.h"

namespace ombrel::stores {

// Failures name the counts, not their bytes.
void PrintTo(const ContentCount& c, std::ostream* out) {
  *out << "{" << c.photos << " photos, " << c.videos << " videos, " << c.files << " files, " << c.bytes
       << " bytes}";
}
void PrintTo(const CollectionInStore& c, std::ostream* out) {
  *out << "{total ";
  PrintTo(c.total, out);
  *out << ", here ";
  PrintTo(c.here, out);
  *out << "}";
}

namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::TestIndex;

constexpr const char* kCensusLibrary = "lib";

struct CensusLibrary {
  TestIndex index;
  // A live photo of 10 bytes; `assignments` change it.
  CensusLibrary& file(const std::string& id, const std::string& assignments = "") {
    sync::db::fixtures::addFile(index, id,
                                "original_bytes = 10" + (assignments.empty() ? "" : ", " + assignments));
    return *this;
  }
  CensusLibrary& stored(const std::string& fileId, const std::string& storeId, int64_t present) {
    index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES (?, ?, ?)",
               {DbValue(fileId), DbValue(storeId), DbValue(present)});
    return *this;
  }
  CensusLibrary& rule(const std::string& scope, const std::string& target, const std::string& stores) {
    index.exec("INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES (?, ?, ?, 'h')",
               {DbValue(scope), DbValue(target), DbValue(stores)});
    return *this;
  }
  CensusLibrary& album(const std::string& id, std::optional<std::string> parent = std::nullopt) {
    index.exec("INSERT INTO collections (id, kind, created_hlc, parent_id) VALUES (?, 'album', 'h', ?)",
               {DbValue(id), parent ? DbValue(*parent) : DbValue()});
    return *this;
  }
  CensusLibrary& member(const std::string& fileId, const std::string& albumId, bool removed = false) {
    index.exec("INSERT INTO file_collections (file_id, collection_id, hlc, removed) VALUES (?, ?, 'h', ?)",
               {DbValue(fileId), DbValue(albumId), DbValue(int64_t{removed})});
    return *this;
  }
};

// Every kind of row the counts read: placed, pending and gone copies, a copy of a deleted file, files
// kept by hand (one rule naming a store inside another's id), albums in two stores, nested albums that
// follow their parent or keep their own rule, a file in several albums and a membership taken back.
void fillEveryKind(CensusLibrary& l) {
  l.album("trip").album("day1", "trip").album("day2", "trip").album("ruled", "trip").album("solo");
  l.album("empty");
  l.rule("collection", "trip", "lib,st")
      .rule("collection", "ruled", "other")
      .rule("collection", "solo", "st");
  l.file("placed").stored("placed", "st", 1).member("placed", "trip").member("placed", "day1");
  l.file("pending", "kind = 'video', original_bytes = 40")
      .stored("pending", "st", 0)
      .member("pending", "day1");
  l.file("moved", "original_bytes = 20")
      .stored("moved", kCensusLibrary, 0)
      .stored("moved", "st", 1)
      .stored("moved", "other", 1)
      .member("moved", "day1")
      .member("moved", "day2")
      .member("moved", "solo");
  l.file("back", "original_bytes = 30").stored("back", kCensusLibrary, 1).member("back", "ruled");
  l.file("clip", "kind = NULL, mime = 'VIDEO/mp4', original_bytes = 50").stored("clip", "other", 1);
  l.file("still", "kind = NULL, mime = 'image/jpeg'").member("still", "solo");
  l.file("companion", "pair_role = 'video', kind = 'video', original_bytes = 5").member("companion", "trip");
  l.file("doc", "kind = 'file', original_bytes = 7").stored("doc", "st", 1).member("doc", "day2");
  l.file("odd", "kind = 'other', original_bytes = 3").stored("odd", "other", 0).member("odd", "solo");
  l.file("taken").member("taken", "day1").member("taken", "day2", true).member("taken", "empty", true);
  l.file("deleted", "deleted_hlc = 'x'").stored("deleted", "st", 1).member("deleted", "trip");
  l.file("unsent", "created_hlc = ''").stored("unsent", "st", 1).member("unsent", "solo");
  l.file("blank", "original_bytes = 0").member("blank", "solo");
  l.rule("file", "placed", "st_1").rule("file", "pending", "st").rule("file", "moved", "other,st");
  l.rule("file", "doc", "s%").rule("file", "still", "lib,,st").rule("file", "deleted", "st");
  l.rule("file", "clip", "");
}

struct CensusCase {
  const char* name;
  std::function<void(CensusLibrary&)> fill;
};

TEST(PlacementCensus, GivesWhatTheOneStoreQueriesGiveForEveryStore) {
  const std::vector<CensusCase> cases = {
      {"an empty library", [](CensusLibrary&) {}},
      {"files in no store or album", [](CensusLibrary& l) { l.file("a").file("b", "kind = 'video'"); }},
      {"every kind of row", fillEveryKind},
      {"a store with only pending copies",
       [](CensusLibrary& l) { l.file("a").stored("a", "st", 0).stored("a", kCensusLibrary, 0); }},
  };
  const std::vector<std::string> stores = {kCensusLibrary, "st", "other", "st_1", "s%", "", "never"};
  // Followers summed into the trip, or not once its sub-albums keep a usable store of their own.
  const std::vector<storage::StorePlan> plans = {
      storage::StorePlan(kCensusLibrary, {}, kCensusLibrary, {"st"}),
      storage::StorePlan(kCensusLibrary, {}, kCensusLibrary, {"st", "other"})};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CensusLibrary library;
    c.fill(library);
    library.index.db->call([&](DbContext& context) {
      const auto census = placementCensusIn(context, kCensusLibrary);
      EXPECT_EQ(census.stores, storeContentsIn(context, kCensusLibrary));
      const auto tree = ruleTreeIn(*library.index.db, context);
      for (const auto& store : stores) {
        SCOPED_TRACE("store \"" + store + "\"");
        EXPECT_EQ(keptByHandFrom(census, store), keptByHandIn(context, store));
        for (size_t p = 0; p < plans.size(); ++p) {
          SCOPED_TRACE("plan " + std::to_string(p));
          EXPECT_EQ(collectionsInStoreFrom(census, store, tree, plans[p]),
                    collectionsInStoreIn(context, store, kCensusLibrary, tree, plans[p]));
        }
      }
      // The counts kept as the rows were written equal those summed again from every row.
      sync::db::rebuildPlacementCounts(context);
      EXPECT_EQ(placementCensusIn(context, kCensusLibrary), census);
    });
  }
}

// The same figures, written out, for the library of every kind: the comparison above must not pass on
// two readings that are wrong alike.
TEST(PlacementCensus, CountsTheLibraryOfEveryKind) {
  CensusLibrary library;
  fillEveryKind(library);
  const auto tree =
      library.index.db->call([&](DbContext& context) { return ruleTreeIn(*library.index.db, context); });
  const auto census =
      library.index.db->call([&](DbContext& context) { return placementCensusIn(context, kCensusLibrary); });
  // placed, pending, back, clip, still, companion, doc, odd and taken; moved left the origin.
  EXPECT_EQ(census.stores.at(kCensusLibrary),
            (ContentCount{4, 2, 1, 10 + 40 + 30 + 50 + 10 + 5 + 7 + 3 + 10}));
  EXPECT_EQ(census.stores.at("st"), (ContentCount{2, 0, 1, 10 + 20 + 7}));
  EXPECT_EQ(census.stores.at("other"), (ContentCount{1, 1, 0, 20 + 50}));
  EXPECT_EQ(census.stores.size(), 3u);
  EXPECT_EQ(keptByHandFrom(census, "st"), (ContentCount{2, 1, 0, 40 + 20 + 10}));
  EXPECT_EQ(keptByHandFrom(census, "st_1"), (ContentCount{1, 0, 0, 10}));

  const auto plan = storage::StorePlan(kCensusLibrary, {}, kCensusLibrary, {"st"});
  auto counts = collectionsInStoreFrom(census, "st", tree, plan);
  // The trip with day1 and day2 (ruled keeps a store of its own, unusable here, so it follows too):
  // placed, companion, pending, moved, doc, taken and back, each once.
  EXPECT_EQ(counts["trip"].total, (ContentCount{4, 1, 1, 10 + 5 + 40 + 20 + 7 + 10 + 30}));
  EXPECT_EQ(counts["trip"].here, (ContentCount{2, 0, 1, 10 + 20 + 7}));
  EXPECT_EQ(counts["day1"].total, (ContentCount{3, 1, 0, 10 + 40 + 20 + 10}));
  EXPECT_EQ(counts["solo"].here, (ContentCount{1, 0, 0, 20}));
  EXPECT_EQ(counts.count("empty"), 0u);
}

}  // namespace
}  // namespace ombrel::stores

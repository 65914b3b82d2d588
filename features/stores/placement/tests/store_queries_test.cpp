// What the stores hold and should hold, counted on small fixtures in a real encrypted index, and the rule
// functions the store dialogs share.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/table.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/stores/placement/store_queries.h"

namespace ombrel::stores {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

// Serves both as the library id and as the id of its origin store, the one store whose files are
// counted without needing a row.
constexpr const char* kLibrary = "lib";

struct Fixture {
  TestIndex index;
  // A live photo of 10 bytes; `assignments` change it.
  void file(const std::string& id, const std::string& assignments = "") {
    addFile(index, id, "original_bytes = 10" + (assignments.empty() ? "" : ", " + assignments));
  }
  // What present = false means depends on the store: for the origin store the file is gone from
  // there, for another store the copy does not count yet.
  void stored(const std::string& fileId, const std::string& storeId, bool present) {
    index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES (?, ?, ?)",
               {DbValue(fileId), DbValue(storeId), DbValue(int64_t{present})});
  }
  // The stores go in as one comma-separated text, written as given, so a test can name stores that
  // no plan knows.
  void rule(const std::string& scope, const std::string& target, const std::string& stores) {
    index.exec("INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES (?, ?, ?, 'h')",
               {DbValue(scope), DbValue(target), DbValue(stores)});
  }
  // Without a parent the column is bound as null, which makes the album the top of its tree.
  void album(const std::string& id, std::optional<std::string> parent = std::nullopt) {
    index.exec("INSERT INTO collections (id, kind, created_hlc, parent_id) VALUES (?, 'album', 'h', ?)",
               {DbValue(id), parent ? DbValue(*parent) : DbValue()});
  }
  void member(const std::string& fileId, const std::string& albumId) {
    index.exec("INSERT INTO file_collections (file_id, collection_id, hlc) VALUES (?, ?, 'h')",
               {DbValue(fileId), DbValue(albumId)});
  }
  // The context is only handed out inside call, so the query runs there and its result is returned
  // from the lambda.
  template <class F>
  auto run(F work) {
    return index.db->call([&](DbContext& context) { return work(context); });
  }
  // Reads the albums and rules as they stand now, so call it after the rows a test needs are
  // written.
  sync::RuleTree tree() {
    return index.db->call([&](DbContext& context) { return ruleTreeIn(*index.db, context); });
  }
};

// Ids from both lists are usable in rules. An id in neither, such as gone, x or removed in the
// tests below, is dropped when a rule is limited to the plan.
storage::StorePlan planOf(const StoreIds& keepAll, const StoreIds& others) {
  return storage::StorePlan(kLibrary, keepAll, kLibrary, others);
}

// In an SQL LIKE pattern _ stands for one character and % for any run of them. Read that way st_1
// would also match stx1, and s% every id starting with s. The match must be on whole list entries:
// st_1 is named by a and d, but not by e, whose st_10 merely begins with it.
TEST(StoreQueries, AFileRuleCountsOnlyForTheStoreItNamesWhateverTheIdHolds) {
  Fixture f;
  for (const char* id : {"a", "b", "c", "d", "e"})
    f.file(id);
  f.rule("file", "a", "st_1");
  f.rule("file", "b", "stx1");
  f.rule("file", "c", "s%");
  f.rule("file", "d", "other,st_1");
  f.rule("file", "e", "st_10");
  struct Case {
    const char* store;
    int64_t photos;
  };
  for (const auto& c :
       std::vector<Case>{{"st_1", 2}, {"stx1", 1}, {"s%", 1}, {"st_", 0}, {"%", 0}, {"other", 1}}) {
    SCOPED_TRACE(c.store);
    EXPECT_EQ(f.run([&](DbContext& context) { return keptByHandIn(context, c.store); }).photos, c.photos);
  }
}

TEST(StoreQueries, TheOriginStoreHoldsWhatNoRowTakesAwayAndOtherStoresWhatARowGives) {
  Fixture f;
  f.file("plain");
  f.file("gone", "original_bytes = 20");
  f.stored("gone", kLibrary, false);
  f.stored("gone", "st", true);
  f.file("both", "original_bytes = 30");
  f.stored("both", "st", true);
  f.stored("both", "other", false);
  f.file("video", "kind = NULL, mime = 'video/mp4', original_bytes = 40");
  f.file("still", "kind = NULL, mime = 'image/jpeg'");
  f.file("companion", "pair_role = 'video', kind = 'video', original_bytes = 5");
  f.file("doc", "kind = 'file', original_bytes = 7");
  f.file("deleted", "deleted_hlc = 'x'");
  f.file("pending", "created_hlc = ''");
  f.file("empty", "original_bytes = 0");

  // The photos are plain, gone, both and still, the last known by its mime type as its kind is
  // null. The companion adds its 5 bytes but no video. The deleted file, the one with an empty
  // created_hlc and the one of 0 bytes add nothing.
  EXPECT_EQ(f.run([](DbContext& context) { return libraryContentsIn(context); }),
            (ContentCount{4, 1, 1, 10 + 20 + 30 + 40 + 10 + 5 + 7}));
  auto counts = f.run([](DbContext& context) { return storeContentsIn(context, kLibrary); });
  EXPECT_EQ(counts[kLibrary], (ContentCount{3, 1, 1, 10 + 30 + 40 + 10 + 5 + 7}));
  // Files gone and both, 20 + 30 bytes.
  EXPECT_EQ(counts["st"], (ContentCount{2, 0, 0, 50}));
  // A store whose only row has present 0 gets no entry at all. The test uses count() because
  // operator[] would insert a zero entry and hide the difference.
  EXPECT_EQ(counts.count("other"), 0u);
  // The same condition for a search filter.
  auto inStore = [&](bool origin, const std::string& store) {
    // The clause expects the files table under the alias f and takes the store id as its one bound
    // value. It holds for files the store has, and by itself does not leave out deleted, pending
    // or empty files, so its numbers differ from the counts above.
    return f.run([&](DbContext& context) {
      return sync::db::convertInteger(
          context
              .select("SELECT count(*) AS n FROM files f WHERE " + missingInStoreClause(origin),
                      {DbValue(store)})
              .at(0)["n"],
          "n");
    });
  };
  EXPECT_EQ(inStore(true, kLibrary), 9);  // every row but the one gone from there
  // Files gone and both; the row of both for the store other has no effect here.
  EXPECT_EQ(inStore(false, "st"), 2);
}

TEST(StoreQueries, AnAlbumCountsTheDistinctFilesOfTheSubAlbumsThatFollowItsRule) {
  Fixture f;
  f.album("top");
  f.album("ruled", "top");
  f.album("follows", "top");
  f.album("lone");
  f.album("ruledOnly", "lone");
  for (const char* id : {"t1", "r1", "f1", "shared", "l1", "ro1"})
    f.file(id);
  f.member("t1", "top");
  f.member("shared", "top");
  f.member("shared", "follows");
  f.member("f1", "follows");
  f.member("r1", "ruled");
  f.member("l1", "lone");
  f.member("ro1", "ruledOnly");
  // The plan below has st as a usable store, so this rule is live and cuts ruled off from top.
  // With an unusable store the album would go on following its parent.
  f.rule("collection", "ruled", "st");
  f.rule("collection", "ruledOnly", "st");
  f.stored("f1", "st", true);
  f.stored("t1", kLibrary, false);
  auto plan = planOf({}, {"st"});
  auto tree = f.tree();
  EXPECT_EQ(followingCollections(tree, plan, "top"), (std::vector<std::string>{"top", "follows"}));

  auto home = f.run(
      [&](DbContext& context) { return collectionsInStoreIn(context, kLibrary, kLibrary, tree, plan); });
  EXPECT_EQ(home["top"].total.photos, 3);  // t1, shared and f1, once each
  // Files shared and f1 remain. The copy of f1 in st does not take it out of the origin store.
  EXPECT_EQ(home["top"].here.photos, 2);   // t1 left the origin store
  EXPECT_EQ(home["ruled"].total.photos, 1);
  EXPECT_EQ(home["lone"].total.photos, 1);  // one follower: its own files only
  auto other =
      f.run([&](DbContext& context) { return collectionsInStoreIn(context, "st", kLibrary, tree, plan); });
  // Only f1 is in st, and it reaches top through the follower.
  EXPECT_EQ(other["top"].here.photos, 1);
  EXPECT_EQ(other["follows"].here, (ContentCount{1, 0, 0, 10}));
  // The rule of this album names st, but r1 has no copy there. The here counts come from copies,
  // not from rules.
  EXPECT_EQ(other["ruled"].here.photos, 0);
}

// The tree sums are built from each album's own counts; a file in several albums must still count once
// in every tree that holds it, and not at all through a membership taken back or once it is deleted.
TEST(StoreQueries, AFileInSeveralAlbumsCountsOnceInEachTreeHoldingIt) {
  Fixture f;
  f.album("a");
  f.album("a1", "a");
  f.album("a2", "a1");
  f.album("b");
  f.album("b1", "b");
  f.file("three");                       // in a, a1 and a2
  f.file("across");                      // in a2 and b1: one tree each
  f.file("taken", "kind = 'video'");     // in a1 and a2, taken back from a2
  f.file("gone", "deleted_hlc = 'h2'");  // deleted, in a and a1
  f.file("lone");
  // Adding up the own counts of a, a1 and a2 would give this file 30 bytes in the tree of a
  // instead of 10.
  for (const char* album : {"a", "a1", "a2"})
    f.member("three", album);
  f.member("across", "a2");
  f.member("across", "b1");
  f.member("taken", "a1");
  f.member("taken", "a2");
  // The membership row stays and only its flag changes, so the counts have to read the flag. The
  // video drops out of a2 but still reaches a through a1.
  f.index.exec("UPDATE file_collections SET removed = 1 WHERE file_id = 'taken' AND collection_id = 'a2'");
  f.member("gone", "a");
  f.member("gone", "a1");
  f.member("lone", "b");
  // Only these two files get a copy in st; taken and lone therefore show up in the totals but
  // never in here.
  f.stored("three", "st", true);
  f.stored("across", "st", true);
  auto tree = f.tree();
  // No album has a rule, so nothing stops the descent and both trees are summed whole.
  auto plan = planOf({}, {"st"});

  auto counts =
      f.run([&](DbContext& context) { return collectionsInStoreIn(context, "st", kLibrary, tree, plan); });
  struct Case {
    const char* album;
    ContentCount total, here;
  };
  const std::vector<Case> cases = {
      {"a", {2, 1, 0, 30}, {2, 0, 0, 20}},                                         // three, across and taken
      {"a1", {2, 1, 0, 30}, {2, 0, 0, 20}}, {"a2", {2, 0, 0, 20}, {2, 0, 0, 20}},  // taken was taken back
      {"b", {2, 0, 0, 20}, {1, 0, 0, 10}},                                         // lone and across
      {"b1", {1, 0, 0, 10}, {1, 0, 0, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.album);
    EXPECT_EQ(counts[c.album].total, c.total);
    EXPECT_EQ(counts[c.album].here, c.here);
  }
}

TEST(StoreQueries, TheRuleFunctions) {
  Fixture f;
  f.album("top");
  f.album("child", "top");
  f.album("grand", "child");
  f.rule("collection", "top", "a");
  f.rule("collection", "child", "gone,b");
  auto tree = f.tree();
  auto plan = planOf({"a"}, {"b", "c"});

  // The first set is empty once limited to usable stores, so the second one wins and loses its x.
  // The third is not reached, and sets are never merged.
  EXPECT_EQ(firstLiveRule(plan, {{"gone"}, {"x", "b"}, {"a"}}), std::optional<StoreIds>({"b"}));
  EXPECT_EQ(firstLiveRule(plan, {{"gone"}}), std::nullopt);
  // Matches the stored names without asking the plan, so child is found by a store that is no
  // longer usable.
  EXPECT_EQ(ownRuleCollections("gone", tree.rules()), (std::set<std::string>{"child"}));

  using Changes = std::vector<std::pair<std::string, std::optional<StoreIds>>>;
  // An album in current but not in ticked is being unticked. The expected list is compared in
  // order, so the order of the changes is tested too.
  struct Case {
    const char* name;
    std::set<std::string> ticked, current;
    std::string store;
    Changes expected;
  };
  // Child limits its rule to b, and grand inherits that. Ticking grand for b thus changes nothing,
  // and for c it writes b and c, without gone. In the last case child keeps its own rule between
  // the two, so c does not come down from top and grand needs its own change. A std::set yields
  // grand before top, so the order must come from the tree.
  const std::vector<Case> cases = {
      {"ticking under a parent that already keeps it", {"grand"}, {}, "b", {}},
      {"ticking adds the store to what it inherits", {"grand"}, {}, "c", {{"grand", StoreIds{"b", "c"}}}},
      {"ticking a ruled one adds to its own rule", {"child"}, {}, "c", {{"child", StoreIds{"b", "c"}}}},
      {"unticking the last store follows the parent", {}, {"top"}, "a", {{"top", std::nullopt}}},
      {"parents first",
       {"grand", "top"},
       {},
       "c",
       {{"top", StoreIds{"a", "c"}}, {"grand", StoreIds{"b", "c"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placementChanges(tree, plan, c.ticked, c.current, c.store), c.expected);
  }
}

// The file has a rule, but it names no usable store. The targets fall back to everything in the
// plan, while ownRule still reports that a rule is set.
TEST(StoreQueries, AFilesTargetsPassOverRulesThatNameNoUsableStore) {
  auto plan = planOf({"keep"}, {"photos"});
  sync::PlacedFile file;
  file.id = "x";
  // The origin store is not in this map, and its absence counts as present, just as in the SQL
  // counts. An entry with false, as for photos, does not.
  file.present = {{"keep", true}, {"photos", false}};
  file.rule = StoreIds{"removed"};
  file.leaving = {{"keep", 5}};
  auto placement = filePlacementOf(file, plan, kLibrary);
  EXPECT_EQ(placement.present, (StoreIds{kLibrary, "keep"}));
  EXPECT_EQ(placement.targets, plan.everything());
  EXPECT_TRUE(placement.ownRule);
  EXPECT_EQ(placement.leaving, (std::map<std::string, int64_t>{{"keep", 5}}));
  // An album's sets are tried in turn: removed is not usable, so photos decides. The file's own
  // dead rule does not block the album's.
  file.collectionRules = {{"al", {{"removed"}, {"photos"}}}};
  // An explicit false is what takes the file out of the origin store.
  file.present[kLibrary] = false;
  placement = filePlacementOf(file, plan, kLibrary);
  EXPECT_EQ(placement.targets, (StoreIds{"photos"}));
  EXPECT_EQ(placement.present, (StoreIds{"keep"}));
}

// Kinds with a count of zero are left out, one takes the singular, and bytes do not appear in the
// text. With no files of any kind the text passed in is used, or Nothing by default.
TEST(StoreTexts, CountsNamesAndKinds) {
  EXPECT_EQ((ContentCount{1, 2, 0, 99}).describe(), "1 photo and 2 videos");
  EXPECT_EQ((ContentCount{1'200, 1, 3, 0}).describe(), "1,200 photos, 1 video and 3 files");
  EXPECT_EQ(ContentCount{}.describe(), "Nothing");
  EXPECT_EQ(ContentCount{}.describe("None yet"), "None yet");
  EXPECT_EQ(joinNames({}), "");
  EXPECT_EQ(joinNames({"A"}), "A");
  EXPECT_EQ(joinNames({"A", "B", "C", "D"}), "A, B, C and D");
  EXPECT_EQ(storeKindLabel(storage::StoreKind::webdav), "WebDAV");
  EXPECT_EQ(storeKindLabel(std::nullopt), "Unknown kind");
}

}  // namespace
}  // namespace ombrel::stores

/*
 * Checks what the placement loader reads from an index: which files count, in what order, and with
 * which rules, copies and leaving marks. The fixture inserts rows straight into the tables, and
 * each test then loads them as seen from the store "home". Rules reach a file either directly or
 * through its collections, whose chains run up the parent links.
 */
#include "core_sync/src/oplog/placement.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync {
namespace {

using db::DbValue;
using db::fixtures::TestIndex;

struct PlacementTest : ::testing::Test {
  TestIndex index;
  void file(const std::string& id, std::optional<int64_t> capture, const std::string& extra = "") {
    // A non-empty created_hlc and a size above zero make the file live by default; tests override
    // them through extra.
    index.exec("INSERT INTO files (id, created_hlc, original_bytes, capture_ms) VALUES (?, 'h', 10, ?)",
               {DbValue(id), capture ? DbValue(*capture) : DbValue()});
    // The text becomes part of the SQL, so it must be a valid list of assignments.
    if (!extra.empty()) index.exec("UPDATE files SET " + extra + " WHERE id = ?", {DbValue(id)});
  }
  void collection(const std::string& id, std::optional<std::string> parent = std::nullopt) {
    index.exec("INSERT INTO collections (id, created_hlc, parent_id) VALUES (?, 'c', ?)",
               {DbValue(id), parent ? DbValue(*parent) : DbValue()});
  }
  void rule(const std::string& scope, const std::string& target, const std::string& stores) {
    index.exec("INSERT INTO placement_rules (scope, target_id, stores) VALUES (?, ?, ?)",
               {DbValue(scope), DbValue(target), DbValue(stores)});
  }
  void member(const std::string& file, const std::string& collection) {
    index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)",
               {DbValue(file), DbValue(collection)});
  }
  // Marks deleted files in the text, so one comparison checks order, ids and state.
  std::vector<std::string> ids(const std::vector<PlacedFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files)
      out.push_back(f.id + (f.deleted ? "(deleted)" : ""));
    return out;
  }
};

TEST_F(PlacementTest, RuleChainsListTheNearestRuleFirst) {
  collection("parent");
  collection("child", "parent");
  collection("grandchild", "child");
  rule("collection", "parent", "s1,s2");
  rule("collection", "grandchild", "s3");
  // An empty store list counts as no rule at all, not as a rule that allows no store.
  rule("collection", "removed", "");
  auto tree = loadRuleTree(*index);
  EXPECT_EQ(tree.storesFor("child"), (RuleChain{{"s1", "s2"}}));
  // A collection's own rule comes first and its ancestors' follow; child has none and adds no
  // empty entry.
  EXPECT_EQ(tree.storesFor("grandchild"), (RuleChain{{"s3"}, {"s1", "s2"}}));
  EXPECT_TRUE(tree.storesFor("removed").empty());
  EXPECT_FALSE(readPlacementRules(*index, "collection").count("removed"));
}

TEST_F(PlacementTest, LoadsLiveFilesNewestFirstWithTheirRules) {
  EXPECT_TRUE(PlacedFile::load(*index, "home", {std::vector<std::string>{}, std::nullopt}).empty());
  file("five", 5);
  file("none", std::nullopt);
  file("nine", 9);
  file("also9", 9);
  file("empty", 1, "original_bytes = 0");
  file("pending", 1, "created_hlc = ''");
  file("trashed", 1, "deleted_hlc = 'x'");
  // Newest capture first, equal times by id (also9 before nine, though inserted later), and files
  // without a time last.
  EXPECT_EQ(ids(PlacedFile::load(*index, "home")),
            (std::vector<std::string>{"also9", "nine", "five", "none"}));
  // Without collection rules no membership is read.
  collection("album");
  member("five", "album");
  EXPECT_TRUE(PlacedFile::load(*index, "home")[2].collectionRules.empty());

  collection("inner", "album");
  member("nine", "inner");
  rule("collection", "album", "s1");
  rule("file", "five", "s9");
  auto files =
      PlacedFile::load(*index, "home", {std::vector<std::string>{"nine", "five", "nine"}, std::nullopt});
  // "nine" was asked for twice but loads once.
  ASSERT_EQ(files.size(), 2u);
  // The inner collection has no rule of its own, so the chain comes from its parent album.
  EXPECT_EQ(files[0].collectionRules.at("inner"), (RuleChain{{"s1"}}));
  EXPECT_EQ(files[1].rule, (StoreSet{"s9"}));
  EXPECT_EQ(files[1].collectionRules.at("album"), (RuleChain{{"s1"}}));

  // What else a caller reads of the files comes with the load: each live row once.
  std::vector<std::string> shown;
  PlacedFile::load(*index, "home",
                   {std::vector<std::string>{"nine", "trashed", "nine", "five", "empty"}, std::nullopt,
                    [&](const db::FileRow& row) { shown.push_back(row.id()); }});
  // Sorted because the order of the callbacks is not what is checked.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"five", "nine"}));
}

TEST_F(PlacementTest, DeletedFilesStillHeldElsewhereAndTombstones) {
  file("live", 1);
  file("elsewhere", 1, "deleted_hlc = '01'");
  file("homeOnly", 1, "deleted_hlc = '01'");
  file("recent", 1, "deleted_hlc = '09'");
  index.exec(
      "INSERT INTO file_stores (file_id, store_id, present) VALUES ('elsewhere', 's2', 1), ('homeOnly', "
      "'home', 1), "
      "('recent', 's2', 0)");
  // A deleted file stays listed while a store other than home holds it: s2 has "elsewhere", but
  // only home has "homeOnly", and "recent" is marked absent from s2.
  EXPECT_EQ(ids(PlacedFile::load(*index, "home")), (std::vector<std::string>{"live", "elsewhere(deleted)"}));
  auto withTombstones = PlacedFile::load(*index, "home", {std::nullopt, std::string("05")});
  // The bound "05" adds "recent", deleted at "09", though no store holds it. "homeOnly", deleted
  // at "01", stays out.
  EXPECT_EQ(ids(withTombstones), (std::vector<std::string>{"live", "elsewhere(deleted)", "recent(deleted)"}));
  EXPECT_EQ(withTombstones[2].present, (std::map<std::string, bool>{{"s2", false}}));
  // The row holds 10 bytes, but a deleted file loads with size 0.
  EXPECT_EQ(withTombstones[1].originalBytes, 0);
}

TEST_F(PlacementTest, LeavingMarksCountOnlyWhenNewerThanPresence) {
  file("f", 1);
  index.exec(
      "INSERT INTO file_stores (file_id, store_id, present, hlc) VALUES ('f', 's1', 1, '05'), ('f', 's2', 1, "
      "'05'), "
      "('f', 's3', 0, '01')");
  index.exec(
      "INSERT INTO leaving_copies (file_id, store_id, since_ms, hlc) VALUES ('f', 's1', 100, '09'), "
      "('f', 's2', 200, '03'), ('f', 's3', 300, '09'), ('f', 'home', 400, '01'), ('f', 's4', NULL, '09')");
  auto files = PlacedFile::load(*index, "home");
  ASSERT_EQ(files.size(), 1u);
  // s1 counts because its mark 09 is newer than presence 05, and home because it has no presence
  // row to be older than. s2 drops out with 03 against 05, s3 because the copy is absent, and s4
  // because its mark has no start time.
  EXPECT_EQ(files[0].leaving, (std::map<std::string, int64_t>{{"s1", 100}, {"home", 400}}));
}

}  // namespace
}  // namespace ombrel::sync

// What the placement picker offers, finds, says under each row and sums up under the list.

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/collections_g.h"
#include "features/stores/pick/placeables.h"

namespace ombrel::stores::placeables_test {
namespace {

// The defaults make a live, top-level row: a created stamp and no deleted one. Tests pass an empty
// created or a set deleted to get rows that must not be offered.
sync::db::CollectionRow row(std::string id, std::string kind, std::optional<std::string> name,
                            std::optional<std::string> parent = std::nullopt, std::string created = "h1",
                            std::optional<std::string> deleted = std::nullopt) {
  sync::db::CollectionRow::Fields f;
  f.id = std::move(id);
  f.kind = std::move(kind);
  f.name = std::move(name);
  f.parentId = std::move(parent);
  f.createdHlc = std::move(created);
  f.deletedHlc = std::move(deleted);
  return sync::db::CollectionRow(std::move(f));
}

TEST(Placeables, KindsFirstThenPathAndName) {
  // The input is out of order on purpose, with a child ahead of its parent. It also has a blank
  // name, a name with spaces around it, a deleted row, one without a created stamp and a kind that
  // is not offered.
  const std::vector<sync::db::CollectionRow> rows = {
      row("f1", "file_folder", "Scans"),
      row("s1", "source", "  "),
      row("a2", "album", "zoo", "a1"),
      row("a1", "album", " Trips "),
      row("a3", "album", "beach"),
      row("gone", "album", "Old", std::nullopt, "h1", "h2"),
      row("draft", "album", "Draft", std::nullopt, ""),
      row("tag", "tag", "Red"),
      row("a4", "album", "Inside a tag", "tag"),
  };
  const auto placeables = placeablesFrom(rows);
  std::vector<std::string> ids;
  for (const auto& p : placeables)
    ids.push_back(p.id);
  // Case does not count in the order: "beach" comes before "Inside a tag" and "Trips", which a
  // plain byte comparison would put first. "zoo" follows "Trips" because its path starts with its
  // parent's name. The source and the file folder come after all the albums.
  EXPECT_EQ(ids, (std::vector<std::string>{"a3", "a4", "a1", "a2", "s1", "f1"}));
  EXPECT_EQ(placeables[3], (Placeable{"a2", "album", "zoo", "Trips"}));
  EXPECT_EQ(placeables[1].path, std::nullopt);  // a parent that is not offered is left out of the path
  EXPECT_EQ(placeables[4].name, "Device folder");
}

// Gives each photo 1000 bytes and leaves the second half, what the store already holds, at zero,
// so everything counts as missing. A count of 0 still makes an entry, unlike an id that is not
// listed.
std::map<std::string, CollectionInStore> countsOf(
    std::initializer_list<std::pair<std::string, int64_t>> photos) {
  std::map<std::string, CollectionInStore> counts;
  for (const auto& [id, n] : photos)
    counts[id] = {{n, 0, 0, n * 1000}, {}};
  return counts;
}

TEST(Placeables, OfferedAndFound) {
  const std::vector<Placeable> all = {{"a", "album", "Beach", std::nullopt},
                                      {"b", "album", "Empty", std::nullopt},
                                      {"c", "album", "Rome", "Trips / Italy"},
                                      {"d", "album", "Held", std::nullopt}};
  // "b" drops out with its count of 0, while "d" stays through its tick though it has no counts at
  // all. The order of the input is kept.
  const auto offered = offeredPlaceables(all, countsOf({{"a", 3}, {"c", 1}, {"b", 0}}), {"d"});
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[2].id, "d");  // ticked, though empty
  // Only the path "Trips / Italy" can match here, once the query is trimmed and its case ignored;
  // the name of that row is "Rome".
  EXPECT_EQ(searchPlaceables(offered, "  ITALY ").size(), 1u);
  EXPECT_EQ(searchPlaceables(offered, "be").front().id, "a");
  EXPECT_EQ(searchPlaceables(offered, "").size(), 3u);
  EXPECT_TRUE(searchPlaceables(offered, "nothing like it").empty());
  EXPECT_EQ(placeableGroupHeading("source"), "Folders from devices");
}

// A chain three levels deep, Trips, Rome and Day 1, with Other beside it, so that a rule at the
// top can be looked up from a child and from a grandchild.
struct Tree {
  std::vector<sync::db::CollectionRow> rows = {
      row("top", "album", "Trips"), row("child", "album", "Rome", "top"),
      row("grand", "album", "Day 1", "child"), row("other", "album", "Other")};
  sync::RuleTree tree(std::map<std::string, sync::StoreSet> rules) const {
    return sync::RuleTree(std::move(rules), sync::CollectionTree(rows));
  }
};

TEST(PickerRules, ComesWithTheParentThatKeepsTheStore) {
  Tree t;
  // PickerRules keeps a reference to the tree, so the tree needs a name and must outlive the rules
  // built on it.
  const auto tree = t.tree({{"top", {"s"}}});
  const storage::StorePlan plan("home", {}, "home", {"s", "t"});
  PickerRules saved(tree, plan, {"top"}, "s");
  EXPECT_EQ(saved.comesWithAncestor("child", {"top"}), "top");
  // The search for a rule climbs past "child", which has none, up to "top".
  EXPECT_EQ(saved.comesWithAncestor("grand", {"top"}), "top");
  EXPECT_EQ(saved.comesWithAncestor("top", {"top"}), std::nullopt);

  // A tick not saved yet shows on the children at once.
  PickerRules pending(tree, plan, {"top", "other"}, "t");
  // The saved rule {s} and the new tick for t add up to {s, t}: a tick adds this store and leaves
  // the others in the rule alone.
  EXPECT_EQ(pending.ruleOf("top"), (StoreIds{"s", "t"}));
  EXPECT_EQ(pending.comesWithAncestor("child", {"top"}), "top");
  // Another store's rule above does not make the row come with it.
  PickerRules without(tree, plan, {}, "t");
  // With t not ticked, the rule of "top" stays {s}. It is the nearest rule, but it does not keep
  // t, so the child comes with nothing.
  EXPECT_EQ(without.comesWithAncestor("child", {}), std::nullopt);
}

TEST(PickerRules, ARuleOfStoresNoLongerUsableCountsAsNone) {
  Tree t;
  const auto tree = t.tree({{"top", {"removed"}}});
  // The plan has only s, so limiting the rule {removed} to usable stores leaves it empty, and an
  // empty rule reads as no rule.
  PickerRules rules(tree, storage::StorePlan("home", {}, "home", {"s"}), {}, "s");
  EXPECT_EQ(rules.ruleOf("top"), std::nullopt);
  EXPECT_EQ(rules.comesWithAncestor("child", {}), std::nullopt);
}

TEST(PlaceableLines, CountsComesWithAndTooLarge) {
  // The first group is what the collection holds, the second what the store already has of it.
  // Here none of the 3.0 MB is there, while in the next one everything is.
  const CollectionInStore some{{2, 1, 0, 3'000'000}, {0, 0, 0, 0}};
  const CollectionInStore all{{2, 0, 0, 2'000'000}, {2, 0, 0, 2'000'000}};
  EXPECT_EQ(placeableLines(some, false, std::nullopt, false, std::nullopt).lines,
            (std::vector<std::string>{"2 photos and 1 video, 3.0 MB"}));
  EXPECT_EQ(placeableLines(all, false, "Trips", false, std::nullopt).lines,
            (std::vector<std::string>{"2 photos, 2.0 MB, all here", "Comes with Trips"}));
  EXPECT_EQ(placeableLines(some, true, std::nullopt, true, 1'000'000).warning,
            "More than the 1.0 MB free there");
  // Without known space the free bytes are ignored, even when a number is passed.
  EXPECT_EQ(placeableLines(some, true, std::nullopt, false, 1'000'000).warning, std::nullopt);
  // Nothing is missing, so even 0 bytes free is enough.
  EXPECT_EQ(placeableLines(all, true, std::nullopt, true, 0).warning, std::nullopt);
}

TEST(PickerSummary, EveryCase) {
  struct Case {
    size_t ticked;
    int64_t missing;
    bool known;
    std::optional<int64_t> free;
    PickerSummary expected;
  };
  // One ticked collection gives an exact figure. From two on it reads "at most", since a file in
  // several of them is added once for each. Known space without a number means no limit was
  // reported, while unknown space adds no sentence about room.
  const Case cases[] = {
      {0, 0, true, 5, {"Nothing ticked.", false}},
      {1, 2'000'000, false, std::nullopt, {"1 ticked, 2.0 MB to copy.", false}},
      {3, 2'000'000, false, std::nullopt, {"3 ticked, at most 2.0 MB to copy.", false}},
      {3, 0, true, 10, {"3 ticked, already here.", false}},
      {2,
       2'000'000,
       true,
       std::nullopt,
       {"2 ticked, at most 2.0 MB to copy. No limit reported there.", false}},
      {2,
       2'000'000,
       true,
       1'000'000,
       {"2 ticked, at most 2.0 MB to copy. Only 1.0 MB free there: the newest go first, the rest stay where "
        "they "
        "are.",
        true}},
      {2,
       2'000'000,
       true,
       5'000'000,
       {"2 ticked, at most 2.0 MB to copy. 5.0 MB free there, so it fits.", false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pickerSummary(c.ticked, c.missing, c.known, c.free), c.expected);
  // "a" lacks 500 - 200 = 300 bytes and "b" lacks 100. "x" has no counts and adds nothing, which
  // makes 400.
  EXPECT_EQ(
      missingBytesOf({"a", "b", "x"}, {{"a", {{1, 0, 0, 500}, {1, 0, 0, 200}}}, {"b", {{1, 0, 0, 100}, {}}}}),
      400);
}

}  // namespace
}  // namespace ombrel::stores::placeables_test

namespace ombrel::stores::placeables_test {
namespace {

TEST(PickerView, GroupsSearchAndEmptyStates) {
  Tree t;
  PickerInputs inputs;
  inputs.storeId = "s";
  inputs.placeables = placeablesFrom(t.rows);
  // Added by hand after the sorting, so it has to go behind the albums for each kind to stay in
  // one run under its heading.
  inputs.placeables.push_back({"src", "source", "Phone", std::nullopt});
  inputs.counts = countsOf({{"top", 2}, {"child", 1}, {"other", 4}, {"src", 1}});
  inputs.tree = std::make_shared<const sync::RuleTree>(t.tree({{"top", {"s"}}}));
  inputs.plan = storage::StorePlan("home", {}, "home", {"s"});

  auto view = buildPickerView(inputs, {"top"}, "", true);
  ASSERT_EQ(view.rows.size(), 4u);  // "Day 1" holds nothing and is not ticked
  EXPECT_FALSE(view.searchShown);
  EXPECT_EQ(view.rows[0].heading, "Albums");
  EXPECT_EQ(view.rows[1].heading, std::nullopt);
  EXPECT_EQ(view.rows[3].heading, "Folders from devices");
  const auto& rome = view.rows[2];
  EXPECT_EQ(rome.name, "Rome");
  EXPECT_EQ(rome.pathPrefix, "Trips / ");
  EXPECT_TRUE(rome.checked);
  EXPECT_FALSE(rome.enabled);
  EXPECT_EQ(rome.lines.back(), "Comes with Trips");
  // Only "top" is ticked: 2 photos of 1000 bytes, none of them there yet.
  EXPECT_EQ(view.summary.text, "1 ticked, 2 kB to copy.");

  // The search shows only above ten offered rows.
  for (int i = 0; i < 10; ++i) {
    const std::string id = "x" + std::to_string(i);
    inputs.placeables.push_back({id, "file_folder", "Scan " + std::to_string(i), std::nullopt});
    inputs.counts[id] = {{1, 0, 0, 10}, {}};
  }
  // Four earlier rows and ten scans make 14 offered, above the limit of 10. The search field goes
  // by that number and not by the single match, or it would vanish while the user types.
  view = buildPickerView(inputs, {}, " SCAN 3", false);
  EXPECT_TRUE(view.searchShown);
  ASSERT_EQ(view.rows.size(), 1u);
  // The heading moves to the first row the search leaves of its kind, though "Scan 3" is not the
  // first folder in the full list.
  EXPECT_EQ(view.rows[0].heading, "Folders in Files");
  EXPECT_FALSE(view.rows[0].enabled);
  EXPECT_EQ(buildPickerView(inputs, {}, "zzz", true).emptyText, "Nothing called that.");
  // Default inputs have neither tree nor plan, as while they load, and the view must still build.
  // With nothing offered the text differs from that of a search without matches.
  EXPECT_EQ(buildPickerView(PickerInputs{}, {}, "", true).emptyText,
            "No albums or folders yet. Photos you select can still go here with Keep in.");
  EXPECT_EQ(toggledTicks({"a"}, "a"), std::set<std::string>{});
  EXPECT_EQ(toggledTicks({"a"}, "b"), (std::set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace ombrel::stores::placeables_test

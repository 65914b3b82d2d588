/*
 * Builds collection trees from short literal rows and checks where each collection ends up. The
 * rows give an id, a parent, a stamp for the parent link and two flags; treeOf turns them into
 * database rows in the order given and hands them to the tree. The expectations then read the
 * result as parents, children, paths and descendants. No database is opened.
 */
#include "core_sync/src/oplog/collection_tree.h"
#include "core_sync/src/db/tables/collections_g.h"

#include <gtest/gtest.h>

namespace ombrel::sync {
namespace {

using Ids = std::vector<std::string>;

struct Row {
  std::string id;
  std::optional<std::string> parent;
  std::string parentHlc = "";
  bool deleted = false;
  bool placeholder = false;
};

CollectionTree treeOf(const std::vector<Row>& rows) {
  std::vector<db::CollectionRow> collections;
  for (const auto& r : rows) {
    db::CollectionRow::Fields fields;
    fields.id = r.id;
    fields.parentId = r.parent;
    fields.parentHlc = r.parentHlc;
    // An empty creation stamp is all that marks a placeholder. Such a row is no parent: "waiting"
    // under "pending" becomes a root, and "pending" itself is not listed.
    fields.createdHlc = r.placeholder ? "" : "c";
    if (r.deleted) fields.deletedHlc = "d";
    collections.emplace_back(fields);
  }
  return CollectionTree(collections);
}

TEST(CollectionTree, DeletedParentsAreSkippedAndMissingOnesMakeRoots) {
  auto tree = treeOf({{"top", std::nullopt},
                      {"gone", "top", "", true},
                      {"child", "gone"},
                      {"orphan", "nowhere"},
                      {"waiting", "pending"},
                      {"pending", std::nullopt, "", false, true},
                      {"lone", "gone2"},
                      {"gone2", std::nullopt, "", true}});
  // "gone" is deleted, so the walk goes on to its own parent, "top". "gone2" has nothing above it,
  // which makes "lone" a root.
  EXPECT_EQ(tree.parents().at("child"), "top");
  EXPECT_EQ(tree.childrenOf(std::nullopt), (Ids{"top", "orphan", "waiting", "lone"}));
  EXPECT_EQ(tree.childrenOf(std::string("top")), (Ids{"child"}));
  EXPECT_TRUE(tree.childrenOf(std::string("child")).empty());
  EXPECT_FALSE(tree.parents().count("gone"));
  EXPECT_TRUE(tree.pathTo("top").empty());
  EXPECT_EQ(tree.pathTo("child"), (Ids{"top"}));
  // The starting id comes first in its own result, even when the tree does not know it.
  EXPECT_EQ(tree.descendants("top"), (Ids{"top", "child"}));
  EXPECT_EQ(tree.descendants("unknown"), (Ids{"unknown"}));
}

TEST(CollectionTree, CyclesLoseTheNewestLink) {
  // The link of "a" is stamped 02 and that of "b" 01, so "a" is cut loose and keeps "b" as its
  // child.
  auto newer = treeOf({{"a", "b", "02"}, {"b", "a", "01"}});
  EXPECT_EQ(newer.childrenOf(std::nullopt), (Ids{"a"}));
  EXPECT_EQ(newer.parents().at("b"), "a");
  auto tie = treeOf({{"a", "b", "01"}, {"b", "a", "01"}});
  EXPECT_EQ(tie.childrenOf(std::nullopt), (Ids{"b"}));
  auto self = treeOf({{"a", "a", "09"}});
  EXPECT_EQ(self.childrenOf(std::nullopt), (Ids{"a"}));
  // The loop runs x, z, y, x and loses its newest link, 03. The 09 of "leaf" is newer still, but
  // "leaf" hangs off the loop and keeps its parent.
  auto threeWay = treeOf({{"x", "z", "03"}, {"y", "x", "01"}, {"z", "y", "02"}, {"leaf", "y", "09"}});
  EXPECT_EQ(threeWay.childrenOf(std::nullopt), (Ids{"x"}));
  EXPECT_EQ(threeWay.pathTo("leaf"), (Ids{"x", "y"}));
  // A chain of deleted ancestors that loops back ends the walk.
  auto looped = treeOf({{"live", "d1"}, {"d1", "d2", "", true}, {"d2", "d1", "", true}});
  EXPECT_EQ(looped.childrenOf(std::nullopt), (Ids{"live"}));
}

TEST(CollectionTree, LaterRowsReplaceEarlierOnesInPlace) {
  auto tree = treeOf({{"a", std::nullopt}, {"b", std::nullopt}, {"a", "b"}});
  EXPECT_EQ(tree.childrenOf(std::nullopt), (Ids{"b"}));
  EXPECT_EQ(tree.childrenOf(std::string("b")), (Ids{"a"}));
}

}  // namespace
}  // namespace ombrel::sync

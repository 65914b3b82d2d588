/*
 * Checks that collection and membership ops end in the right state whatever order they arrive in.
 * Each test feeds stamped ops to a replica, where apply tells whether the op changed anything, and
 * then reads the row back. Names, deletions, moves, covers and keys each follow their own rule
 * about which stamp wins, so an op older than the row can still add something. Encrypted names and
 * metas open only once their key has arrived, which may be long after the value itself.
 */
#include <gtest/gtest.h>

#include "core_sync/tests/replicator_fixtures.h"

namespace ombrel::sync {
namespace {

using fixtures::at;
using fixtures::stamped;

// The helpers work on one collection, c1, and one file, f1, so the tests differ only in stamps,
// order and whether a key comes along.
struct CollectionOpsTest : ::testing::Test {
  fixtures::TestLibrary library;
  fixtures::Replica replica{library};

  OpPtr created(int64_t ms, const std::string& name = "Trip") {
    auto op = std::make_shared<CollectionCreated>(library.collectionCreated("c1", name));
    op->hlc = at(ms);
    op->sourceDeviceId = "dev-a";
    return op;
  }
  OpPtr renamed(int64_t ms, const std::string& name) {
    auto op = stamped<CollectionRenamed>(at(ms));
    op->collectionId = "c1";
    op->name = library.sealName("c1", name);
    return op;
  }
  OpPtr deleted(int64_t ms) {
    auto op = stamped<CollectionDeleted>(at(ms));
    op->collectionId = "c1";
    return op;
  }
  // Without the key the membership is still recorded, but nothing in it can open the file's meta.
  OpPtr join(int64_t ms, bool withKey = true) {
    auto op = stamped<FileAddedToCollection>(at(ms));
    op->fileId = "f1";
    op->collectionId = "c1";
    if (withKey) op->fileKeyByCollectionKey = library.fileKeyWrapped("f1", "c1");
    return op;
  }
  OpPtr leave(int64_t ms) {
    auto op = stamped<FileRemovedFromCollection>(at(ms));
    op->fileId = "f1";
    op->collectionId = "c1";
    return op;
  }
};

TEST_F(CollectionOpsTest, CreateOpensTheNameAndRenamesFollowTheNewerStamp) {
  EXPECT_TRUE(replica.apply(created(1000)));
  auto row = replica.collection("c1");
  EXPECT_EQ(row->kind(), "album");
  EXPECT_EQ(row->sourceDeviceId(), "dev-a");
  EXPECT_EQ(row->name(), "Trip");
  EXPECT_TRUE(replica.apply(renamed(3000, "Summer")));
  EXPECT_FALSE(replica.apply(renamed(2000, "Older")));
  // An equal stamp loses as well: a rename has to be strictly newer than the name in place.
  EXPECT_FALSE(replica.apply(renamed(3000, "Same stamp")));
  EXPECT_EQ(replica.collection("c1")->name(), "Summer");
}

// The name's stamp and the creation facts are kept apart. A creation at 1000 therefore still
// counts as a change after a rename at 3000, yet leaves both the newer name and its stamp alone.
// Applied again it has nothing left to add and returns false.
TEST_F(CollectionOpsTest, RenameBeforeCreateKeepsTheNewerNameAndTheCreateStillOpensIt) {
  EXPECT_TRUE(replica.apply(renamed(3000, "Summer")));
  EXPECT_EQ(replica.collection("c1")->name(), std::nullopt);  // no key yet
  // Older than the name: only the creation facts are taken, and the name opens with the key they bring.
  EXPECT_TRUE(replica.apply(created(1000)));
  auto row = replica.collection("c1");
  EXPECT_EQ(row->nameHlc(), at(3000).toString());
  EXPECT_EQ(row->name(), "Summer");
  EXPECT_FALSE(replica.apply(created(1000)));
}

// The deletion comes first here, so it has to make a row for a collection nobody has seen, with
// empty kind and key. That row is what lets later ops know of the deletion.
TEST_F(CollectionOpsTest, DeletionWipesTheNameAndRefusesRenamesButNotMovesOrCovers) {
  EXPECT_TRUE(replica.apply(deleted(5000)));
  auto tomb = replica.collection("c1");
  EXPECT_EQ(tomb->kind(), "");
  EXPECT_EQ(tomb->keyWrappedJson(), "");
  // A late creation fills the creation facts only.
  EXPECT_TRUE(replica.apply(created(1000)));
  auto row = replica.collection("c1");
  EXPECT_EQ(row->kind(), "album");
  EXPECT_NE(row->keyWrappedJson(), "");
  EXPECT_EQ(row->nameSealed(), "");
  EXPECT_EQ(row->name(), std::nullopt);
  // Refused although 6000 is newer than the deletion at 5000, so a rename can't bring a deleted
  // collection back.
  EXPECT_FALSE(replica.apply(renamed(6000, "Back")));
  EXPECT_FALSE(replica.apply(deleted(4000)));
  auto move = stamped<CollectionMoved>(at(6000));
  move->collectionId = "c1";
  move->parentId = "c0";
  EXPECT_TRUE(replica.apply(move));
  EXPECT_EQ(replica.collection("c1")->parentId(), "c0");
  // Moving without a parent goes to the top level; a cover without a file clears it.
  auto top = stamped<CollectionMoved>(at(7000));
  top->collectionId = "c1";
  EXPECT_TRUE(replica.apply(top));
  EXPECT_EQ(replica.collection("c1")->parentId(), std::nullopt);
  // The cover carries its own stamp: 6000 is accepted here although the collection was already
  // moved at 7000.
  auto cover = stamped<CollectionCoverSet>(at(6000));
  cover->collectionId = "c1";
  cover->fileId = "f1";
  EXPECT_TRUE(replica.apply(cover));
  EXPECT_EQ(replica.collection("c1")->coverFileId(), "f1");
  auto clear = stamped<CollectionCoverSet>(at(6500));
  clear->collectionId = "c1";
  EXPECT_TRUE(replica.apply(clear));
  EXPECT_EQ(replica.collection("c1")->coverFileId(), std::nullopt);
}

// In contrast to a deletion that comes first, the row already has its facts. Only the name and its
// stamp are wiped, while kind and membership stay.
TEST_F(CollectionOpsTest, DeletingALiveCollectionKeepsItsFactsAndMemberships) {
  replica.apply(created(1000));
  replica.apply(join(1500));
  EXPECT_TRUE(replica.apply(deleted(2000)));
  auto row = replica.collection("c1");
  EXPECT_EQ(row->name(), std::nullopt);
  EXPECT_EQ(row->nameHlc(), "");
  EXPECT_EQ(row->kind(), "album");
  EXPECT_TRUE(replica.membership("f1", "c1").has_value());
}

TEST_F(CollectionOpsTest, MembershipTableOfArrivalOrders) {
  struct Step {
    char kind;  // 'a' add with key, 'k' add without key, 'r' remove
    int64_t ms;
    // What apply must return for this step. It is true for a key delivered by an older add too,
    // not just for a newer stamp.
    bool changes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool removed;
    // The newest add or removal decides this. In "newer remove first" the add at 1000 brings the
    // key, but the stamp stays at 2000 and the file stays removed.
    std::string stamp;
    bool hasKey;
  };
  const Case cases[] = {
      {"add then newer remove", {{'a', 1000, true}, {'r', 2000, true}}, true, at(2000).toString(), true},
      // The older add arriving after a newer remove still delivers the key, and only the key.
      {"newer remove first",
       {{'r', 2000, true}, {'a', 1000, true}, {'a', 1000, false}},
       true,
       at(2000).toString(),
       true},
      {"older remove later", {{'a', 2000, true}, {'r', 1000, false}}, false, at(2000).toString(), true},
      // A key-less add revives a removed membership and keeps the stored key.
      {"key-less revive",
       {{'a', 1000, true}, {'r', 2000, true}, {'k', 3000, true}},
       false,
       at(3000).toString(),
       true},
      {"key-less then older keyed", {{'k', 3000, true}, {'a', 1000, true}}, false, at(3000).toString(), true},
      {"only key-less", {{'k', 3000, true}, {'k', 3000, false}}, false, at(3000).toString(), false},
      {"repeated remove", {{'r', 2000, true}, {'r', 2000, false}}, true, at(2000).toString(), false},
  };
  for (const auto& c : cases) {
    // Each case starts on an empty replica, because all of them use the same file and collection
    // and a leftover row would change the outcome.
    fixtures::Replica fresh{library};
    for (const auto& step : c.steps) {
      OpPtr op = step.kind == 'r' ? leave(step.ms) : join(step.ms, step.kind == 'a');
      EXPECT_EQ(fresh.apply(op), step.changes) << c.name << " " << step.kind << step.ms;
    }
    auto row = fresh.membership("f1", "c1");
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(row->removed(), c.removed) << c.name;
    EXPECT_EQ(row->hlc(), c.stamp) << c.name;
    EXPECT_EQ(row->fileKeyWrappedJson().has_value(), c.hasKey) << c.name;
  }
}

TEST_F(CollectionOpsTest, AKeyThatArrivesLateOpensTheWaitingMeta) {
  // The collection has to be there first, since the file key that comes later is wrapped for c1
  // and can't be unwrapped without the collection's key.
  replica.apply(created(100));
  // The meta arrives with a key-less membership first.
  auto meta = stamped<FileMetaUpdated>(at(2000));
  meta->fileId = "f1";
  meta->meta = library.sealMeta("f1", R"({"kind":"image"})");
  replica.apply(meta);
  // Leaves a membership row that is removed and has no key, so the meta still can't be opened.
  replica.apply(leave(3000));
  EXPECT_EQ(replica.file("f1")->metaJson(), std::nullopt);
  // The add that brings the key is older than the removal: the key still lands, and opening is retried.
  EXPECT_TRUE(replica.apply(join(1000)));
  // The one waiting file opens even though its membership stays removed: opening depends on having
  // the key, not on being in the collection.
  EXPECT_EQ(replica.replicator.openPending(), 1);
  EXPECT_EQ(replica.file("f1")->kind(), "image");
}

}  // namespace
}  // namespace ombrel::sync

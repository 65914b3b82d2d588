/*
 * Checks the rules for moving albums without a screen: which of the chosen albums move, which
 * targets are offered or accept a drop, the texts shown and what is written. The planning tests
 * use a CollectionTree built from rows in memory. The write tests use an index filled by SQL, so
 * its outbox counts just the ops that the moves write.
 */
#include "features/albums/flows/album_move.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/tests/fake_replicator.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel {
namespace {

using sync::db::CollectionRow;
using sync::db::DbValue;
using sync::db::fixtures::TestIndex;
using Ids = std::vector<std::string>;

CollectionRow row(const std::string& id, const std::string& name,
                  std::optional<std::string> parent = std::nullopt) {
  CollectionRow::Fields fields;
  fields.id = id;
  fields.kind = "album";
  fields.name = name;
  fields.createdHlc = "h";
  fields.parentId = std::move(parent);
  return CollectionRow(fields);
}

// top ─ mid ─ leaf, and other at the top level.
struct Tree {
  // rows comes first because tree is built from it. Tests name albums by position: 0 top, 1 mid, 2
  // leaf, 3 other.
  std::vector<CollectionRow> rows = {row("top", "Travel"), row("mid", "Italy", "top"),
                                     row("leaf", "Rome", "mid"), row("other", "Work")};
  sync::CollectionTree tree{rows};
  const CollectionRow& at(size_t i) const { return rows[i]; }
};

TEST(AlbumMovePlan, LeavesAlbumsMovedWithTheirAncestorInsideIt) {
  Tree t;
  const auto record = planAlbumMove(t.tree, {t.at(2), t.at(0), t.at(3)}, std::nullopt);
  ASSERT_EQ(record.previous.size(), 2u);  // leaf rides along inside top
  // previous pairs a moved album with its old parent, in the order chosen. leaf came first in the
  // choice but is dropped because its ancestor top is chosen too.
  EXPECT_EQ(record.previous[0], (std::pair<std::string, std::optional<std::string>>{"top", std::nullopt}));
  EXPECT_EQ(record.previous[1].first, "other");
  EXPECT_EQ(albumMoveLabel(record), "Move albums");

  const auto one = planAlbumMove(t.tree, {t.at(2)}, std::nullopt);
  std::map<std::string, CollectionRow> all;
  for (const auto& r : t.rows)
    all.emplace(r.id(), r);
  EXPECT_EQ(albumMoveToast({t.at(2)}, one, all), "Moved \"Rome\" to the top level");
  EXPECT_EQ(albumMoveToast({t.at(2), t.at(3)}, planAlbumMove(t.tree, {t.at(2), t.at(3)}, "top"), all),
            "Moved 2 albums to \"Travel\"");
  EXPECT_EQ(albumMoveToast({t.at(3)}, planAlbumMove(t.tree, {t.at(3)}, "missing"), all),
            "Moved \"Work\" to the top level");
  EXPECT_EQ(albumMoveLabel(one), "Move album");
  // An undo depends on the moved album and on the parent it goes back to. The target here is the
  // top level, which has no id to check.
  EXPECT_EQ(albumMoveCheckIds(one), (Ids{"leaf", "mid"}));
}

TEST(AlbumMoveChoices, HideTheAlbumsTheirInsidesAndTheSingleAlbumsParent) {
  Tree t;
  const auto single = albumMoveChoices(t.tree, {t.at(1)});
  EXPECT_EQ(single.title, "Move \"Italy\" to");
  // mid cannot go into itself or into leaf inside it, and moving it to top would change nothing.
  EXPECT_EQ(single.excludedIds, (Ids{"mid", "leaf", "top"}));
  EXPECT_TRUE(single.offerTopLevel);
  const auto several = albumMoveChoices(t.tree, {t.at(0), t.at(3)});
  EXPECT_EQ(several.title, "Move 2 albums to");
  EXPECT_EQ(several.excludedIds, (Ids{"top", "mid", "leaf", "other"}));
  EXPECT_FALSE(several.offerTopLevel);  // both sit at the top level
}

TEST(AlbumDrop, IsRefusedOnTheDraggedAlbumsAndAnythingInsideThem) {
  Tree t;
  for (const char* target : {"top", "mid", "leaf"})
    EXPECT_FALSE(acceptsAlbumDrop(&t.tree, target, {t.at(0)}));
  EXPECT_TRUE(acceptsAlbumDrop(&t.tree, "other", {t.at(0)}));
  // Going up to an ancestor makes no cycle, even when it is two levels up.
  EXPECT_TRUE(acceptsAlbumDrop(&t.tree, "top", {t.at(2)}));
  EXPECT_FALSE(acceptsAlbumDrop(nullptr, "other", {t.at(0)}));  // the tree is still loading
}

struct Index {
  TestIndex index;
  sync::fakes::WriterRig rig{*index};
  void album(const std::string& id, const std::optional<std::string>& parent, bool deleted = false) {
    index.exec(
        "INSERT INTO collections (id, kind, created_hlc, parent_id, deleted_hlc) VALUES (?, 'album', 'h', ?, "
        "?)",
        {DbValue(id), parent ? DbValue(*parent) : DbValue{}, deleted ? DbValue("h9") : DbValue{}});
  }
  size_t ops() { return sync::db::unsentOutbox(*index).size(); }
};

TEST(MoveOneAlbum, ChecksForCyclesOnTheTreeAsItIsNowAndSkipsNoChange) {
  Index db;
  db.album("a", std::nullopt);
  db.album("b", "a");
  db.album("gone", "b", true);
  db.album("c", "gone");  // hangs under b, its nearest live ancestor
  // c points to the deleted album gone, which points to b, which is in a. A check that stopped at
  // the deleted album would miss that a holds c.
  EXPECT_THROW(moveOneAlbum(*db.index, db.rig.writer, "a", "c"), AlbumCycle);
  EXPECT_THROW(moveOneAlbum(*db.index, db.rig.writer, "a", "a"), AlbumCycle);
  EXPECT_EQ(db.ops(), 0u);
  // The stored parent is gone, but the move is compared with the nearest live ancestor, b, so
  // there is no change to write.
  moveOneAlbum(*db.index, db.rig.writer, "c", "b");  // already there
  EXPECT_EQ(db.ops(), 0u);
  moveOneAlbum(*db.index, db.rig.writer, "c", std::nullopt);
  EXPECT_EQ(db.ops(), 1u);
  try {
    moveOneAlbum(*db.index, db.rig.writer, "b", "b");
  } catch (const AlbumCycle& cycle) {
    EXPECT_EQ(cycle.message(), "An album cannot go inside itself.");
  }
}

TEST(AlbumsGoneText, RefusesOnceAnyAlbumIsMissingOrDeleted) {
  Index db;
  db.album("a", std::nullopt);
  db.album("gone", std::nullopt, true);
  EXPECT_EQ(albumsGoneText(*db.index, {"a"}), std::nullopt);
  // One deleted album among live ones is enough. The text starts in lower case because it follows
  // "Cannot undo Move album:" in the toast.
  EXPECT_EQ(albumsGoneText(*db.index, {"a", "gone"}), "an album it touched no longer exists.");
  EXPECT_EQ(albumsGoneText(*db.index, {"missing"}), "an album it touched no longer exists.");
}

}  // namespace
}  // namespace ombrel

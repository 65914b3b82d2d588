/*
 * Checks the ranking and the group building as plain functions, then whole decisions against a
 * database. ApplyRig lets the merge and the assertions work on one database, and its apply waits
 * for the coroutine, so tables and toasts can be read right afterwards. The undo entry is taken
 * from the last toast and run through the rig, which tests the closures as well as the first run.
 */
#include "features/bursts/decisions/burst_apply.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core_sync/src/db/db_value.h"
#include "features/bursts/decisions/tests/told_toasts.h"
#include "features/duplicates/merge/near_decisions.h"
#include "features/duplicates/merge/near_merge.h"
#include "features/library/actions/tests/actions_rig.h"

namespace ombrel::bursts::apply_test {

using sync::db::DbValue;

// Capture time and dimensions are the same for every shot, leaving size, favourite and rating as
// the only differences besides the id.
BurstShot shot(const std::string& id, int64_t bytes, bool favorite = false, int rating = 0) {
  BurstShot s;
  s.id = id;
  s.captureMs = 1'700'000'000'000;
  s.width = 4000;
  s.height = 3000;
  s.sizeBytes = bytes;
  s.favorite = favorite;
  s.rating = rating;
  return s;
}

TEST(PickKeptFrame, AFavouriteBeatsARatingWhichBeatsTheSuggestionThenBytesThenOrder) {
  struct Case {
    const char* name;
    std::vector<BurstShot> shots;
    std::string pick;
    std::set<std::string> candidates;
    std::string expected;
  };
  // Each case sets one rule against a weaker one. In the first, "a" has 5 × 1,024 + 1 = 5,121
  // points and still loses to the 1,048,576 of "b". In the cases about size and order the pick is
  // no candidate, so its single point cannot decide them.
  const std::vector<Case> cases = {
      {"favourite over five stars", {shot("a", 1, false, 5), shot("b", 1, true)}, "a", {"a", "b"}, "b"},
      {"one star over the suggestion", {shot("a", 9), shot("b", 1, false, 1)}, "a", {"a", "b"}, "b"},
      {"the suggestion over bytes", {shot("a", 9), shot("b", 1)}, "b", {"a", "b"}, "b"},
      {"more bytes when equal", {shot("a", 5), shot("b", 8), shot("c", 9)}, "c", {"a", "b"}, "b"},
      {"the earlier with equal bytes", {shot("a", 5), shot("b", 5)}, "x", {"a", "b"}, "a"},
      {"only candidates count", {shot("a", 5, true), shot("b", 1)}, "a", {"b"}, "b"},
      {"no candidate", {shot("a", 5)}, "a", {"z"}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pickKeptFrame(burstGroupOfShots(c.shots, c.pick), c.candidates), c.expected) << c.name;
}

TEST(BurstGroupOfShots, ThePickStartsAloneOnKeepWithTheFavouritesAndRatings) {
  auto group = burstGroupOfShots({shot("a", 1, true), shot("b", 2, false, 3), shot("c", 3)}, "c");
  // The key lists the ids in shot order, so this also proves that the order survives.
  EXPECT_EQ(group.key(), "burst:a|b|c");
  EXPECT_EQ(group.suggested, "c");
  EXPECT_EQ(group.keep, (std::vector<std::string>{"c"}));
  EXPECT_EQ(group.favorites, (std::vector<std::string>{"a"}));
  EXPECT_EQ(group.ratings, (std::map<std::string, int>{{"b", 3}}));
}

// A real keyed index with the merge over it; frames f1 … fN in album "home", some also elsewhere.
struct ApplyRig {
  testing::ActionsRig rig;
  // The rig owns the database, so this pointer's deleter does nothing; a real one would free it
  // twice. The members must stay in this order, since db is built from rig and merge from both,
  // and destruction runs in reverse.
  std::shared_ptr<sync::db::LibraryDb> db{rig.index.db.get(), [](sync::db::LibraryDb*) {}};
  std::shared_ptr<duplicates::NearMerge> merge = std::make_shared<duplicates::NearMerge>(
      duplicates::NearMergeParts{db, [w = rig.writer] { return w; }, rig.metadata, rig.crypto, nullptr});
  told_test::ToldToasts toasts;

  ApplyRig() {
    for (const char* album : {"home", "trip", "work", "kids"})
      rig.addAlbum(album);
  }
  void frame(const std::string& id, const std::string& meta = R"({"v":1})",
             const std::string& album = "home") {
    rig.addFile(id, album, meta);
  }
  void join(const std::string& id, const std::string& album) {
    rig.index.exec(
        "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json) "
        "SELECT file_id, ?, file_key_wrapped_json FROM file_collections WHERE file_id = ? LIMIT 1",
        {DbValue(album), DbValue(id)});
  }
  // The row is dereferenced without a test, so the id must have been added first.
  bool trashed(const std::string& id) { return rig.row(id)->trashedMs().has_value(); }
  // Sorted by the query, so a test can compare whole lists whatever order the pairs were written
  // in.
  std::vector<std::string> pairs() {
    std::vector<std::string> out;
    db->call([&](sync::db::DbContext& context) {
      context.eachRow("SELECT file_a, file_b FROM near_dismissals ORDER BY 1, 2", {},
                      [&](const sync::db::RowView& row) {
                        out.push_back(std::string(row.text(0)) + "|" + std::string(row.text(1)));
                      });
    });
    return out;
  }
  bool apply(std::set<std::string> kept, bool picked, std::vector<BurstShot> shots, std::string pick,
             BurstApplied onApplied = {}) {
    // Blocks until the coroutine has finished, so callbacks that capture a test's locals by
    // reference can run during the call.
    return QCoro::waitFor(applyBurstDecision(BurstDecisionParts{merge, db}, std::move(kept),
                                             std::move(onApplied), picked, std::move(shots),
                                             std::move(pick)));
  }
};

TEST(ApplyBurstDecision, AKeptFavouriteCollectsWhatTheTrashedFramesHadAndUndoPutsItBack) {
  ApplyRig a;
  a.frame("f1", R"({"v":1,"tags":["sea"]})", "trip");
  a.frame("f2", R"({"v":1,"rating":1})");
  a.frame("f3", R"({"v":1,"rating":4,"caption":"Jump"})", "work");
  a.frame("f4", R"({"v":1})");
  a.frame("f5", R"({"v":1})");
  // The favourite f2 outranks f4, although f4 is both the suggestion and the largest file, so f2
  // must become the target.
  std::vector<BurstShot> shots = {shot("f1", 5), shot("f2", 5, true), shot("f3", 5, false, 4), shot("f4", 9),
                                  shot("f5", 5)};
  std::vector<std::string> viewerDropped;
  bool putBack = false;
  ASSERT_TRUE(a.apply({"f2", "f4"}, false, shots, "f4", [&](const auto& trashed, const std::string& target) {
    viewerDropped = trashed;
    viewerDropped.push_back("target " + target);
    return [&] { putBack = true; };
  }));

  // Trashed ids arrive in shot order, followed by the target the test appended.
  EXPECT_EQ(viewerDropped, (std::vector<std::string>{"f1", "f3", "f5", "target f2"}));
  // The target takes the tag from f1 and the caption from f3, and the rating 4 from f3 replaces
  // its own 1.
  EXPECT_EQ(a.rig.meta("f2"), Json::parse(R"({"v":1,"rating":4,"tags":["sea"],"caption":"Jump"})"));
  EXPECT_TRUE(a.rig.inAlbum("f2", "trip"));
  EXPECT_TRUE(a.rig.inAlbum("f2", "work"));
  for (const char* gone : {"f1", "f3", "f5"})
    EXPECT_TRUE(a.trashed(gone)) << gone;
  EXPECT_FALSE(a.trashed("f4"));
  // Two kept frames make exactly one pair; the trashed ones appear in none.
  EXPECT_EQ(a.pairs(), (std::vector<std::string>{"f2|f4"}));
  ASSERT_EQ(a.toasts.told.size(), 1u);
  // Only trip and work count as joined, as f2 was in home from the start.
  EXPECT_EQ(a.toasts.last().text, "3 moved to trash. The kept frame joined 2 albums.");
  const auto entry = a.toasts.last().entry;
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->description(), "Clean up a burst, 3 photos");
  EXPECT_FALSE(entry->redo);

  // No value means the undo may go ahead; a refusal would come back as text.
  EXPECT_EQ(a.rig.check(entry), std::nullopt);
  a.rig.undo(entry);
  EXPECT_TRUE(putBack);
  // One undo must reverse every part of the decision: the viewer's pages, the remembered pairs,
  // the trash and the album memberships.
  EXPECT_TRUE(a.pairs().empty());
  for (const char* back : {"f1", "f3", "f5"})
    EXPECT_FALSE(a.trashed(back)) << back;
  EXPECT_FALSE(a.rig.inAlbum("f2", "trip"));
}

TEST(ApplyBurstDecision, TheUndoIsRefusedOnceTheKeptFrameWasEditedSince) {
  ApplyRig a;
  a.frame("f1", R"({"v":1,"rating":3})");
  a.frame("f2");
  ASSERT_TRUE(a.apply({"f2"}, false, {shot("f1", 5), shot("f2", 5)}, "f2"));
  const auto entry = a.toasts.last().entry;
  EXPECT_EQ(a.toasts.last().text, "1 moved to trash.");
  EXPECT_EQ(entry->description(), "Clean up a burst, 1 photo");
  EXPECT_TRUE(a.pairs().empty()) << "one kept frame has nothing to be different from";
  // Writes to the table directly, behind the merge's back, to play the part of a later edit. The
  // check has to notice it from the stored data alone.
  a.rig.index.exec(R"(UPDATE files SET meta_json = '{"v":1,"rating":1}' WHERE id = 'f2')");
  EXPECT_EQ(a.rig.check(entry), "a kept photo was edited since.");
}

TEST(ApplyBurstDecision, AllSixKeptOnlyRemembersAndUndoForgetsOnlyItsOwnPairs) {
  ApplyRig a;
  std::vector<BurstShot> shots;
  std::set<std::string> all;
  for (int i = 1; i <= 6; ++i) {
    const std::string id = "f" + std::to_string(i);
    a.frame(id);
    shots.push_back(shot(id, 5));
    all.insert(id);
  }
  // This pair exists before the decision and must outlive its undo.
  duplicates::rememberAsDifferent(*a.db, {{"f1", "f2"}});
  ASSERT_TRUE(a.apply(all, false, shots, "f3"));
  // Six frames form 6 × 5 / 2 = 15 pairs. One was there already, so the decision adds 14, and the
  // undo may remove only those.
  EXPECT_EQ(a.pairs().size(), 15u);
  for (const auto& s : shots)
    EXPECT_FALSE(a.trashed(s.id));
  EXPECT_EQ(a.toasts.last().text, "All 6 frames kept.");
  const auto entry = a.toasts.last().entry;
  EXPECT_EQ(entry->description(), "Keep a burst");
  a.rig.undo(entry);
  EXPECT_EQ(a.pairs(), (std::vector<std::string>{"f1|f2"}));
  a.rig.redo(entry);
  // The redo records the 14 pairs again and stores them for the undo that follows.
  EXPECT_EQ(a.pairs().size(), 15u);
  a.rig.undo(entry);
  EXPECT_EQ(a.pairs(), (std::vector<std::string>{"f1|f2"})) << "the redo's pairs serve the next undo";
}

TEST(ApplyBurstDecision, PickedPhotosAreNeverRememberedAndSpeakOfPhotos) {
  ApplyRig a;
  a.frame("p1", R"({"v":1})", "trip");
  a.frame("p2");
  a.frame("p3");
  // Nothing is left to trash here, so the call succeeds early and leaves no toast behind.
  EXPECT_TRUE(a.apply({"p1", "p2", "p3"}, true, {shot("p1", 5), shot("p2", 5), shot("p3", 5)}, "p1"));
  EXPECT_TRUE(a.toasts.told.empty()) << "nothing to trash in the picked case does nothing";

  // Only p1 goes to the trash. The suggestion makes p2 the target, and it joins trip, the one
  // album it lacked.
  ASSERT_TRUE(a.apply({"p2", "p3"}, true, {shot("p1", 5), shot("p2", 5), shot("p3", 5)}, "p2"));
  // Two photos are kept, which in a burst would record a pair.
  EXPECT_TRUE(a.pairs().empty());
  EXPECT_EQ(a.toasts.last().text, "1 moved to trash. The kept photo joined 1 album.");
  EXPECT_EQ(a.toasts.last().entry->description(), "Compare photos, 1 photo");
}

TEST(ApplyBurstDecision, AMergeThatCannotRunSaysWhyAndChangesNothing) {
  ApplyRig a;
  // Only f1 gets a row. The kept frame "gone" is the sole candidate and so becomes a target the
  // index does not hold, which makes the merge fail.
  a.frame("f1");
  ASSERT_FALSE(a.apply({"gone"}, false, {shot("gone", 5), shot("f1", 5)}, "gone"));
  ASSERT_EQ(a.toasts.told.size(), 1u);
  EXPECT_TRUE(a.toasts.last().error);
  EXPECT_FALSE(a.toasts.last().text.empty());
  EXPECT_FALSE(a.trashed("f1"));
  // The entry is offered only after a successful merge, so a failed decision must leave nothing to
  // undo.
  EXPECT_TRUE(UndoStack::instance().undoList().empty());
}

}  // namespace ombrel::bursts::apply_test

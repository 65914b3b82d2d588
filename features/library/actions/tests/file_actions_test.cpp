/*
 * Runs the file actions against the rig's database and checks the stored rows, the size of the
 * outbox and the last notice. A change goes through rig.run and is then undone or redone through
 * the entry that its notice carries; rig.check gives the reason why an entry can no longer be
 * undone, or nothing when it can. The rig's pickers answer the questions an action puts to the
 * user. Where a test needs a state that the actions do not produce, such as metadata of a newer
 * version, it changes the rows with SQL.
 */
#include <gtest/gtest.h>

#include "core_crypto/src/sealed_blob.h"
#include "core_sync/src/db/queries.h"
#include "features/library/actions/count_text.h"
#include "features/library/actions/tests/actions_rig.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::testing {
namespace {

using sync::db::DbValue;

TEST(CountText, CountsWithTheFittingNoun) {
  // Zero takes the plural; only 1 takes the singular.
  EXPECT_EQ(itemsText(0), "0 items");
  EXPECT_EQ(itemsText(1), "1 item");
  EXPECT_EQ(itemsText(2), "2 items");
  EXPECT_EQ(countDone(1250, "photo", "photos", "rotated"), "1,250 photos rotated.");
}

// Starts with five images in one album, all with the same capture time, so the outcome of a test
// depends only on what it changes itself.
struct FileActionsTest : ::testing::Test {
  ActionsRig rig;
  void SetUp() override {
    rig.addAlbum("al");
    for (const char* id : {"a", "b", "c", "d", "e"})
      rig.addFile(id, "al", R"({"v":1,"kind":"image","captureMs":1000})");
  }
  // This and trashed need an id that has a row, because what rig.row gives is dereferenced without
  // a check.
  bool favorite(const std::string& id) { return rig.row(id)->favorite(); }
  bool trashed(const std::string& id) { return rig.row(id)->trashedMs().has_value(); }
};

TEST_F(FileActionsTest, FavoritesChangeOnlyWhatDiffersAndUndoPutsThemBack) {
  rig.run(rig.actions->setFavorite({"a", "b"}, true));
  auto before = rig.outboxSize();
  rig.run(rig.actions->setFavorite({"a", "b", "c", "d", "e"}, true));
  // a and b are favorites already, so only c, d and e are written: three more in the outbox, and a
  // notice that counts 3 and not 5.
  EXPECT_EQ(rig.outboxSize(), before + 3);
  EXPECT_EQ(rig.notices->last().text, "3 items added to favorites.");
  auto entry = rig.notices->last().entry;
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->description(), "Add to favorites, 3 items");
  rig.undo(entry);
  // a became a favorite in the earlier action. The entry covers only the three files it changed,
  // so undoing it leaves a alone.
  EXPECT_TRUE(favorite("a"));
  EXPECT_FALSE(favorite("c"));
  EXPECT_FALSE(favorite("e"));
  rig.redo(entry);
  EXPECT_TRUE(favorite("e"));

  // One file: nothing when it already is one, a silent entry when it changes.
  auto told = rig.notices->told.size();
  rig.run(rig.actions->setFavorite({"a"}, true));
  EXPECT_EQ(rig.notices->told.size(), told);
  rig.run(rig.actions->setFavorite({"a"}, false));
  EXPECT_TRUE(rig.notices->last().silent);
  EXPECT_EQ(rig.notices->last().entry->label, "Remove from favorites");
}

TEST_F(FileActionsTest, TrashTakesTheLivePhotoVideoAlongAndRestoreBringsItBack) {
  rig.addFile("v", "al", R"({"v":1,"kind":"video","captureMs":1000})");
  // a and v share the pair p, and v has the video role in it. Trashing a therefore has to take v
  // along.
  rig.index.exec("UPDATE files SET pair_id = 'p', pair_role = NULL WHERE id = 'a'");
  rig.index.exec("UPDATE files SET pair_id = 'p', pair_role = 'video' WHERE id = 'v'");
  int undone = 0;
  rig.run(rig.actions->trash({"a", "b"}, [&] { ++undone; }));
  EXPECT_TRUE(trashed("a"));
  EXPECT_TRUE(trashed("v"));
  // Three rows changed, but the notice counts the two files that were picked; v follows a without
  // being counted.
  EXPECT_EQ(rig.notices->last().text, "2 items moved to trash.");
  auto entry = rig.notices->last().entry;
  EXPECT_EQ(entry->description(), "Move to trash, 2 items");

  // Already trashed: nothing at all.
  auto told = rig.notices->told.size();
  rig.run(rig.actions->trash({"a"}));
  EXPECT_EQ(rig.notices->told.size(), told);

  rig.undo(entry);
  // The callback handed to trash runs when the action is undone, not when it is done.
  EXPECT_EQ(undone, 1);
  EXPECT_FALSE(trashed("a"));
  EXPECT_FALSE(trashed("v"));
  rig.redo(entry);
  EXPECT_TRUE(trashed("b"));

  // After the redo a and b are in the trash and c never was, so 2 are counted. v comes back with
  // a, again uncounted.
  rig.run(rig.actions->restore({"a", "b", "c"}));
  EXPECT_EQ(rig.notices->last().text, "2 items restored.");
  EXPECT_FALSE(trashed("v"));
}

TEST_F(FileActionsTest, UndoIsRefusedOnceFilesWereDeletedForGood) {
  rig.run(rig.actions->trash({"a", "b", "c", "d", "e"}));
  auto many = rig.notices->last().entry;
  rig.run(rig.actions->trash({"a"}));  // nothing: already in the trash
  // a is restored and trashed once more so that there are two entries: many covers all five files
  // and one covers a alone.
  rig.run(rig.actions->restore({"a"}));
  rig.run(rig.actions->trash({"a"}));
  auto one = rig.notices->last().entry;
  rig.run(rig.actions->deletePermanently({"a", "b"}));

  // With a and b gone, many has lost 2 of its 5 files and one has lost its only file, so the two
  // reasons are worded differently.
  EXPECT_EQ(rig.check(many), "2 of 5 were deleted for good.");
  EXPECT_EQ(rig.check(one), "it was deleted for good.");

  std::vector<std::string> reported;
  UndoStack::instance().setReporter([&](const UndoToast& toast) { reported.push_back(toast.message); });
  UndoStack::instance().push(one);
  auto outbox = rig.outboxSize();
  QCoro::waitFor(UndoStack::instance().undo(one));
  // The stack is shared and the reporter refers to a local of this test, so it is taken off again
  // before the test ends.
  UndoStack::instance().setReporter({});
  UndoStack::instance().clear();
  EXPECT_EQ(reported,
            std::vector<std::string>{"Cannot undo Move to trash: it was deleted for good. Nothing changed."});
  EXPECT_EQ(rig.outboxSize(), outbox);
}

TEST_F(FileActionsTest, RotationTurnsPhotosAndLeavesVideosAsTheyAre) {
  rig.addFile("v1", "al", R"({"kind":"video"})");
  rig.addFile("v2", "al", R"({"kind":"video"})");
  rig.index.exec(
      "UPDATE files SET meta_json = '{\"v\":1,\"kind\":\"image\",\"quarterTurns\":3}' WHERE id = 'a'");
  rig.run(rig.actions->rotate({"a"}));
  // Turns are kept from 0 to 3, so 3 plus 1 wraps to 0. Undo puts the stored 3 back.
  EXPECT_EQ(rig.meta("a")["quarterTurns"], 0);
  ASSERT_TRUE(rig.notices->last().silent);
  rig.undo(rig.notices->last().entry);
  EXPECT_EQ(rig.meta("a")["quarterTurns"], 3);

  rig.run(rig.actions->rotate({"b", "c", "d", "v1", "v2"}));
  EXPECT_EQ(rig.notices->last().text, "3 photos rotated. 2 videos left as they are.");
  // b had no quarterTurns key, which counts as 0, so one turn makes it 1.
  EXPECT_EQ(rig.meta("b")["quarterTurns"], 1);
  EXPECT_TRUE(rig.notices->last().entry);

  rig.run(rig.actions->rotate({"v1"}));
  EXPECT_EQ(rig.notices->last().text, "0 photos rotated. 1 video left as it is.");
  // Nothing was changed, so there is nothing to undo; a rotation that met only videos is still not
  // an error.
  EXPECT_FALSE(rig.notices->last().entry);
  EXPECT_FALSE(rig.notices->last().error);

  // c was turned once above, so one turn back brings it to 0.
  rig.run(rig.actions->rotate({"c"}, -1));
  EXPECT_EQ(rig.meta("c")["quarterTurns"], 0);
}

TEST_F(FileActionsTest, RatingsCountRefusedFilesAndUndoPutsBackAbsentKeysAsNull) {
  // 9 is above the highest rating and is stored as 5.
  rig.run(rig.actions->setRating({"a", "b"}, 9));
  EXPECT_EQ(rig.meta("a")["rating"], 5);
  EXPECT_EQ(rig.notices->last().text, "2 items rated.");
  auto entry = rig.notices->last().entry;
  EXPECT_EQ(entry->description(), "Rate, 2 items");
  rig.undo(entry);
  // The file had no rating key before, and undo leaves the key there with null in it. Code that
  // reads ratings meets both forms for an unrated file.
  EXPECT_TRUE(rig.meta("a").contains("rating"));
  EXPECT_TRUE(rig.meta("a")["rating"].is_null());

  rig.index.exec("UPDATE files SET meta_json = '{\"v\":2}' WHERE id = 'c'");
  // nullopt takes the rating away. c has version 2 in its metadata and missing has no row, so
  // neither is written and the notice counts 0 and is an error.
  rig.run(rig.actions->setRating({"c", "missing"}, std::nullopt));
  EXPECT_EQ(rig.notices->last().text,
            "0 items unrated. 1 left alone, a newer app version wrote them. 1 not available yet.");
  EXPECT_TRUE(rig.notices->last().error);
  // An edit whose file a newer version rewrote since cannot be undone.
  EXPECT_EQ(rig.check(entry), std::nullopt);
  // The entry covers a and b. One file rewritten by a newer version is enough to refuse the undo
  // of both.
  rig.index.exec("UPDATE files SET meta_json = '{\"v\":3}' WHERE id = 'b'");
  EXPECT_EQ(rig.check(entry), "a newer app version wrote one of them.");
}

TEST_F(FileActionsTest, ConfirmingAndSettingDatesMakeThemManualInEachFilesZone) {
  // Fixes the local zone so that the times below do not depend on the machine that runs the test.
  ScopedTimeZone zone("UTC");
  rig.index.exec(
      R"(UPDATE files SET meta_json = '{"captureMs":1000,"tzOffsetMin":60}', tz_offset_min = 60 WHERE id = 'a')");
  rig.index.exec(
      R"(UPDATE files SET meta_json = '{"captureMs":1000,"captureSource":"manual"}' WHERE id = 'b')");
  rig.run(rig.actions->confirmDates({"a", "b"}));
  EXPECT_EQ(compactJson(rig.meta("a")), R"({"captureMs":1000,"tzOffsetMin":60,"captureSource":"manual"})");
  // The date of b is manual already, so only a is counted. Confirming a keeps its time and offset
  // and adds just the source.
  EXPECT_EQ(rig.notices->last().text, "1 date confirmed.");
  rig.run(rig.actions->confirmDates({"b"}));
  EXPECT_EQ(rig.notices->last().text, "0 dates confirmed.");
  EXPECT_FALSE(rig.notices->last().error);

  rig.pickers->date = WallClock{2024, 3, 5, 14, 7, 0, 0};
  rig.run(rig.actions->setDate(nullptr, {"a", "c"}));
  ASSERT_EQ(rig.pickers->dateStarts.size(), 1u);
  // The picker opens at the wall clock of a: 1000 ms is 00:00:01 UTC, and its offset of 60 minutes
  // makes that 01:00:01.
  EXPECT_EQ(rig.pickers->dateStarts[0], (WallClock{1970, 1, 1, 1, 0, 1, 0}));
  ASSERT_EQ(rig.pickers->questions.size(), 1u);
  EXPECT_EQ(rig.pickers->questions[0].title, "Set the date of 2 items?");
  EXPECT_EQ(rig.pickers->questions[0].text,
            "All 2 get 5 March 2024, 14:07 in place of the date they have now, on every device. The files "
            "themselves do not change.");
  const int64_t utc = 1709647620000;  // 2024-03-05 14:07 UTC
  // The chosen 14:07 is meant in the zone of each file. a is 60 minutes ahead of UTC, so its
  // instant is 13:07 UTC, 3600000 ms earlier, while c has no offset and gets 14:07 UTC.
  EXPECT_EQ(rig.meta("a")["captureMs"], utc - 3600000);
  EXPECT_EQ(rig.meta("a")["tzOffsetMin"], 60);
  EXPECT_EQ(rig.meta("c")["captureMs"], utc);
  EXPECT_EQ(rig.notices->last().text, "2 dates set.");

  // Cancelled: nothing written.
  rig.pickers->confirmAnswer = false;
  auto outbox = rig.outboxSize();
  rig.run(rig.actions->setDate(nullptr, {"a", "c"}));
  EXPECT_EQ(rig.outboxSize(), outbox);
}

TEST_F(FileActionsTest, SavedEditsUndoAndNewerEditsAreLeftAlone) {
  // The edit is written over the stored map: another device's keys stay, its old values go.
  rig.index.exec(R"(UPDATE files SET meta_json = '{"edit":{"note":"x","v":1,"angle":3}}' WHERE id = 'a')");
  const media::PhotoEdit cropped({0.1, 0, 1, 1}, 0, 0, {});
  bool saved = QCoro::waitFor(rig.actions->saveEdit("a", cropped, "Edit", 5));
  EXPECT_TRUE(saved);
  // The note is not a key this edit knows, so it stays. The new edit has no angle, so the old 3
  // goes.
  EXPECT_EQ(rig.meta("a")["edit"].dump(), R"({"note":"x","v":1,"crop":[0.1,0.0,1.0,1.0]})");
  // Five quarter turns were passed in and are stored as 1, a full turn being dropped.
  EXPECT_EQ(rig.meta("a")["quarterTurns"], 1);
  ASSERT_TRUE(rig.notices->last().silent);
  // An edit that changes nothing is no edit.
  EXPECT_TRUE(
      QCoro::waitFor(rig.actions->saveEdit("a", media::PhotoEdit(Json{{"v", 1}, {"crop", 1}}), "Edit", 5)));
  // The crop here is a single number and not four bounds, so it is not read as a crop. The edit is
  // then empty, and null is stored over the one saved before.
  EXPECT_TRUE(rig.meta("a")["edit"].is_null());
  // With a text given, the save tells it in the notice; the first save above had none and stayed
  // silent.
  saved = QCoro::waitFor(rig.actions->saveEdit("a", std::nullopt, "Reset", 0, "Back to the original"));
  EXPECT_TRUE(saved);
  EXPECT_EQ(rig.notices->last().text, "Back to the original");
  EXPECT_TRUE(rig.meta("a")["edit"].is_null());

  rig.index.exec(R"(UPDATE files SET meta_json = '{"edit":{"v":2}}' WHERE id = 'b')");
  auto outbox = rig.outboxSize();
  // The version that counts here is the one inside the stored edit: b has a 2 there and no version
  // of its own.
  EXPECT_FALSE(QCoro::waitFor(rig.actions->saveEdit("b", media::PhotoEdit(Json{{"v", 1}}), "Edit", 0)));
  EXPECT_EQ(rig.notices->last().text, "A newer app version edited this photo. Update the app to change it.");
  EXPECT_FALSE(QCoro::waitFor(rig.actions->saveEdit("missing", std::nullopt, "Edit", 0)));
  EXPECT_EQ(rig.notices->last().text, "This photo is not available yet.");
  EXPECT_EQ(rig.outboxSize(), outbox);

  auto result = QCoro::waitFor(rig.actions->writeMetadata("c", [](const Json&) -> std::optional<Json> {
    return Json{{"caption", "at the lake"}};
  }));
  EXPECT_EQ(result, MetadataWriteResult::written);
  EXPECT_EQ(rig.meta("c")["caption"], "at the lake");
}

TEST_F(FileActionsTest, AddingToAnAlbumWrapsKeysTheLibraryOpensAndUndoRemovesOnlyTheAdded) {
  rig.addAlbum("trip");
  rig.run(rig.actions->addToCollection({"a"}, "trip"));
  // a is in the album already, so the entry holds only b and c, and undoing it must leave a where
  // it is.
  rig.run(rig.actions->addToCollection({"a", "b", "c"}, "trip"));
  EXPECT_EQ(rig.notices->last().text, "2 items added to album. 1 was already there.");
  auto entry = rig.notices->last().entry;
  EXPECT_EQ(entry->description(), "Add to album, 2 items");
  // The copy of the file key in the new album opens with the album key from the library's master key.
  auto membership = sync::db::fileCollectionRow(*rig.index, "b", "trip");
  auto album = sync::db::collectionById(*rig.index, "trip");
  // Gets the file key as a reader of the new album would, through the membership and the album.
  // The metadata of b then serves as proof: a wrongly wrapped key would not open it.
  auto fileKey = rig.crypto->fileKeyVia(*membership, *album);
  EXPECT_NO_THROW(crypto::openBlob(*base64Decode(rig.row("b")->metaSealed()), fileKey, "files/b/meta"));

  rig.undo(entry);
  EXPECT_TRUE(rig.inAlbum("a", "trip"));
  EXPECT_FALSE(rig.inAlbum("b", "trip"));

  rig.run(rig.actions->addToCollection({"a"}, "trip"));
  EXPECT_EQ(rig.notices->last().text, "0 items added to album. 1 was already there.");
  EXPECT_FALSE(rig.notices->last().entry);

  rig.run(rig.actions->addToCollection({"a"}, "nowhere"));
  EXPECT_EQ(rig.notices->last().text, "That album is not available yet.");
  EXPECT_TRUE(rig.notices->last().error);

  // Deleted on another device meanwhile: the undo is refused.
  auto deleted = std::make_shared<sync::CollectionDeleted>();
  deleted->collectionId = "trip";
  rig.writer->write(deleted);
  // The files themselves are all still there; a missing album alone makes the undo impossible.
  EXPECT_EQ(rig.check(entry), "an album it touched no longer exists.");
}

TEST_F(FileActionsTest, MovingAndRemovingAlbumMembers) {
  rig.addAlbum("x");
  rig.addAlbum("y");
  rig.run(rig.actions->addToCollection({"a", "b"}, "x"));
  // b is in both albums before the move. Undo must put it back in x without taking it out of y,
  // which a plain reversal of the move would do.
  rig.run(rig.actions->addToCollection({"b"}, "y"));
  rig.pickers->album = "y";
  rig.run(rig.actions->moveToAlbum(nullptr, {"a", "b"}, "x"));
  EXPECT_EQ(rig.pickers->albumTitles.back(), "Move to");
  // The album the files come from is kept out of the choice.
  EXPECT_EQ(rig.pickers->excluded.back(), "x");
  EXPECT_EQ(rig.notices->last().text, "2 items moved.");
  EXPECT_FALSE(rig.inAlbum("a", "x"));
  EXPECT_TRUE(rig.inAlbum("a", "y"));
  rig.undo(rig.notices->last().entry);
  EXPECT_TRUE(rig.inAlbum("a", "x"));
  EXPECT_TRUE(rig.inAlbum("b", "x"));
  EXPECT_FALSE(rig.inAlbum("a", "y"));
  EXPECT_TRUE(rig.inAlbum("b", "y"));  // it was there before the move

  auto told = rig.notices->told.size();
  // No album stands for a picker closed without a choice, and c and d are not in x. Both calls end
  // without a notice.
  rig.pickers->album = std::nullopt;
  rig.run(rig.actions->moveToAlbum(nullptr, {"a"}, "x"));
  rig.run(rig.actions->removeFromAlbum({"c", "d"}, "x"));
  EXPECT_EQ(rig.notices->told.size(), told);

  // The undo above put a back in x and c was never there, so one item is counted.
  rig.run(rig.actions->removeFromAlbum({"a", "c"}, "x"));
  EXPECT_EQ(rig.notices->last().text, "1 item removed from album.");
  EXPECT_FALSE(rig.inAlbum("a", "x"));
  rig.undo(rig.notices->last().entry);
  EXPECT_TRUE(rig.inAlbum("a", "x"));
}

}  // namespace
}  // namespace ombrel::testing

/*
 * Drives the near-duplicates model end to end: groups are placed straight into its state, an
 * action is run to completion, and the database rows, toasts, set-aside keys and undo entry are
 * compared with what was expected. The merge and the index are real, while the confirm question,
 * the viewer and the count of photos that exist only in the library are scripted by the rig.
 * Groups and files are set up separately, so a test can list a group whose rows are missing or
 * already trashed and see how the action copes. Undo and redo go through the entry carried by the
 * last toast, which ties together the files, the remembered pairs and the set-aside keys.
 */
#include "features/duplicates/screens/near_duplicates_model.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core_sync/src/db/db_value.h"
#include "features/bursts/decisions/tests/told_toasts.h"
#include "features/duplicates/merge/near_decisions.h"
#include "features/duplicates/merge/near_merge_providers.h"
#include "features/library/actions/tests/actions_rig.h"
#include "features/trash/confirm/permanent_delete.h"
#include "testing/src/spin_until.h"

namespace ombrel::duplicates::model_test {

using sync::db::DbValue;

// Answers at once with `answer` and keeps what was asked, so a test can check both the wording and
// whether a question came up at all. Set `answer` to false before the run to play a cancel.
struct ScriptedQuestion final : library::HandoffQuestion {
  std::vector<ActionQuestion> asked;
  bool answer = true;
  QCoro::Task<bool> confirm(QObject*, ActionQuestion question) override {
    asked.push_back(std::move(question));
    co_return answer;
  }
};

// Files differ by id and name alone unless a size is passed. At 1,000 bytes each, the sums in the
// texts can be read as file counts: 2 going files show as 2 kB.
NearInput modelFile(const std::string& id, int64_t bytes = 1'000) {
  NearInput f;
  f.id = id;
  f.sizeBytes = bytes;
  f.width = 400;
  f.height = 300;
  f.captureMs = 1'700'000'000'000;
  f.fileName = id + ".jpg";
  return f;
}

// The order of the ids matters: the group's key joins them in this order, as in "a|b|c", and a
// burst's key gets "burst:" in front. It makes no database rows; those come from `files`.
NearGroup modelGroup(NearSet set, std::vector<std::string> ids) {
  NearGroup g;
  g.set = set;
  for (const auto& id : ids)
    g.files.push_back(modelFile(id));
  return g;
}

// The screen's model over a real keyed index, the real merge and the one batch progress of the container.
struct ModelRig {
  // Member order is part of the setup: the members below are built from the ones above, and
  // destruction runs the other way, so the model goes before the merge, container and database it
  // reaches.
  testing::ActionsRig rig;
  // The rig's index owns the database. The empty deleter lends it out as a shared_ptr without a
  // second delete when the last copy goes.
  std::shared_ptr<sync::db::LibraryDb> db{rig.index.db.get(), [](sync::db::LibraryDb*) {}};
  // Read through `this` on each check, so a test can change it between two runs of the same rig.
  int64_t onlyHere = 0;
  ProviderContainer container{{trash::onlyInLibraryProvider.overrideWithValue(
      trash::OnlyInLibraryCheck([this](std::vector<std::string>) -> QCoro::Task<trash::OnlyInLibraryCount> {
        co_return trash::OnlyInLibraryCount{onlyHere, onlyHere > 0 ? 30 : 0};
      }))}};
  // Takes its batch progress from the same container the model is given. With another container
  // the model would not see the slices the merge publishes.
  std::shared_ptr<NearMerge> merge =
      std::make_shared<NearMerge>(NearMergeParts{db, [w = rig.writer] { return w; }, rig.metadata, rig.crypto,
                                                 container.read(nearBatchProgressProvider)});
  std::shared_ptr<ScriptedQuestion> question = std::make_shared<ScriptedQuestion>();
  std::vector<std::pair<std::vector<std::string>, int>> opened;
  told_test::ToldToasts toasts;
  std::unique_ptr<NearDuplicatesModel> model;

  // The lambdas hold `this`, so a rig has to stay where it was built and must not be moved.
  ModelRig() {
    rig.addAlbum("home");
    rig.addAlbum("trip");
    NearScreenParts parts;
    parts.merge = [this] { return merge; };
    parts.db = [this] { return db; };
    parts.question = question;
    parts.openViewer = [this](std::vector<std::string> ids, int index) { opened.emplace_back(ids, index); };
    model = std::make_unique<NearDuplicatesModel>(container, std::move(parts));
    model->state().nearGroups = std::make_shared<const std::vector<NearGroup>>();
    model->state().bursts = std::make_shared<const std::vector<bursts::BurstGroup>>();
    model->state().counts = NearScanCounts{5, 5};
  }
  void files(const std::vector<std::string>& ids, const std::string& album = "home") {
    for (const auto& id : ids)
      rig.addFile(id, album, R"({"v":1})");
  }
  // Makes a new list each time instead of editing the old one: the state keeps its worked-out
  // groups while the list pointer stays the same.
  void groups(std::vector<NearGroup> list) {
    model->state().nearGroups = std::make_shared<const std::vector<NearGroup>>(std::move(list));
  }
  // The id must have been added with `files` first, since the row is used without a check.
  bool trashed(const std::string& id) { return rig.row(id)->trashedMs().has_value(); }
  // Writes to the index behind the model's back, so its list still shows the group as it was
  // before.
  void trashNow(const std::string& id) {
    rig.index.exec("UPDATE files SET trashed_ms = 5 WHERE id = ?", {DbValue(id)});
  }
  // One row stands for one pair of files, so a group of n files kept apart adds n(n-1)/2 rows: 3
  // for three files, 1 for two.
  size_t pairs() {
    size_t n = 0;
    db->call([&](sync::db::DbContext& context) {
      context.eachRow("SELECT 1 FROM near_dismissals", {}, [&](const sync::db::RowView&) { ++n; });
    });
    return n;
  }
};

TEST(NearDuplicatesModel, ATrashedGroupLeavesAtOnceAndItsUndoBringsItBack) {
  ModelRig m;
  m.files({"keep", "copy"});
  m.files({"other"}, "trip");
  m.groups({modelGroup(NearSet::thumbCopy, {"keep", "copy", "other"})});
  const std::string key = "keep|copy|other";
  // Picks "copy" in place of the default, which makes "keep" and "other" the files that go.
  m.model->state().setPick(*m.model->state().groupByKey(key), "copy");
  bool asideWhileRunning = false;
  QObject::connect(m.model.get(), &NearDuplicatesModel::changed, [&] {
    // Looks while the merge is still running. Checked afterwards, an early set-aside could not be
    // told from a late one.
    if (m.model->merging()) asideWhileRunning = !m.model->hasGroups();
  });
  QCoro::waitFor(m.model->trashGroupRun(key));
  EXPECT_TRUE(asideWhileRunning);
  EXPECT_FALSE(m.model->merging());
  EXPECT_TRUE(m.trashed("keep"));
  EXPECT_TRUE(m.trashed("other"));
  EXPECT_FALSE(m.trashed("copy"));
  // "other" was in "trip" and "copy" was not, so the kept photo joins that one album. "home" adds
  // nothing to the count, as "copy" is already there.
  EXPECT_TRUE(m.rig.inAlbum("copy", "trip"));
  EXPECT_TRUE(m.question->asked.empty()) << "nothing exists only here: no question";
  ASSERT_EQ(m.toasts.told.size(), 1u);
  EXPECT_EQ(m.toasts.last().text, "2 moved to trash. The kept photo joined 1 album.");
  const auto entry = m.toasts.last().entry;
  EXPECT_EQ(entry->description(), "Merge duplicates, 2 photos");
  EXPECT_FALSE(entry->redo);
  EXPECT_EQ(m.model->state().setAside.keys(), (std::set<std::string>{key}));

  EXPECT_EQ(m.rig.check(entry), std::nullopt);
  m.rig.undo(entry);
  EXPECT_TRUE(m.model->state().setAside.empty());
  EXPECT_FALSE(m.trashed("keep"));
  EXPECT_FALSE(m.rig.inAlbum("copy", "trip"));
}

TEST(NearDuplicatesModel, ACancelledOrFailedTrashPutsTheGroupBack) {
  ModelRig m;
  m.files({"a", "b"});
  // "gone" and "b2" get no rows, so the second group is listed but its merge has to fail.
  m.groups({modelGroup(NearSet::sameSize, {"a", "b"}), modelGroup(NearSet::sameSize, {"gone", "b2"})});
  // A count above 0 is what makes trashing a single group ask first; at 0 it goes ahead without a
  // question.
  m.onlyHere = 1;
  m.question->answer = false;
  QCoro::waitFor(m.model->trashGroupRun("a|b"));
  ASSERT_EQ(m.question->asked.size(), 1u);
  EXPECT_EQ(m.question->asked[0].title, "Move to trash?");
  EXPECT_TRUE(m.model->state().setAside.empty()) << "cancelled: nothing set aside";
  EXPECT_FALSE(m.trashed("b"));

  m.onlyHere = 0;
  QCoro::waitFor(m.model->trashGroupRun("gone|b2"));
  EXPECT_TRUE(m.model->state().setAside.empty());
  EXPECT_FALSE(m.model->merging());
  // One toast after two runs: the cancelled one told nothing, the failed one told an error with no
  // undo entry.
  ASSERT_EQ(m.toasts.told.size(), 1u);
  EXPECT_TRUE(m.toasts.last().error);
  EXPECT_FALSE(m.toasts.last().entry);
}

TEST(NearDuplicatesModel, KeepApartRemembersAndItsUndoAndRedoMoveTheGroup) {
  ModelRig m;
  m.files({"a", "b", "c"});
  m.groups({modelGroup(NearSet::renamedCopy, {"a", "b", "c"})});
  QCoro::waitFor(m.model->keepApartRun("a|b|c"));
  EXPECT_EQ(m.pairs(), 3u);
  EXPECT_EQ(m.toasts.last().text, "Kept as different photos.");
  const auto entry = m.toasts.last().entry;
  EXPECT_EQ(entry->description(), "Keep as different photos");
  EXPECT_FALSE(m.model->hasGroups());
  m.rig.undo(entry);
  EXPECT_EQ(m.pairs(), 0u);
  EXPECT_TRUE(m.model->hasGroups());
  // The redo writes its pairs anew, and the undo after it has to remove those and not just the
  // ones of the first run.
  m.rig.redo(entry);
  EXPECT_EQ(m.pairs(), 3u);
  EXPECT_FALSE(m.model->hasGroups());
  m.rig.undo(entry);
  EXPECT_EQ(m.pairs(), 0u) << "the redo's pairs serve the next undo";
}

TEST(NearDuplicatesModel, ABatchOf250PublishesItsProgressPerSliceAndTrashesEveryGoingFile) {
  ModelRig m;
  std::vector<NearGroup> groups;
  for (int i = 0; i < 250; ++i) {
    const std::string k = "k" + std::to_string(i), o = "o" + std::to_string(i);
    m.files({k, o});
    groups.push_back(modelGroup(NearSet::thumbCopy, {k, o}));
  }
  m.groups(groups);
  m.model->pick(int(NearSet::thumbCopy) + 1);
  // No group was ticked by hand, so these start ticked. One file of 1,000 bytes goes from each of
  // 250 groups, which gives 250 kB.
  EXPECT_EQ(m.model->batchBar().value("text").toString().toStdString(), "250 of 250 groups, 250 kB");
  std::vector<QString> seen;
  QObject::connect(m.model.get(), &NearDuplicatesModel::changed, [&] {
    const QString text = m.model->batchProgress().value("text").toString();
    // The model may signal several times with the same text. Storing a text only when it differs
    // from the last one leaves the bare sequence of steps.
    if (seen.empty() || seen.back() != text) seen.push_back(text);
  });
  QCoro::waitFor(m.model->trashCheckedRun());
  // The progress can still be shown when the run returns, so the event loop is turned until it
  // hides.
  ASSERT_TRUE(testing::spinUntil([&] { return !m.model->batchProgress().value("shown").toBool(); }));
  ASSERT_EQ(m.question->asked.size(), 1u);
  EXPECT_EQ(m.question->asked[0].title, "Move 250 photos to trash?");
  EXPECT_EQ(
      m.question->asked[0].text,
      "Frees 250 kB once the trash is emptied. You can restore them from the trash.\n\nEach kept photo "
      "takes over the albums, favorite, rating, tags and captions. Files on your devices stay where they "
      "are.");
  // Slices of 100 groups: 250 make two full ones and a last one of 50, hence the steps 0, 100, 200
  // and 250. The empty texts are from before the start and after the end.
  EXPECT_EQ(seen, (std::vector<QString>{"", "Moving to trash: 0 of 250", "Moving to trash: 100 of 250",
                                        "Moving to trash: 200 of 250", "Moving to trash: 250 of 250", ""}));
  EXPECT_TRUE(m.trashed("o0"));
  EXPECT_TRUE(m.trashed("o249"));
  EXPECT_FALSE(m.trashed("k7"));
  EXPECT_EQ(m.toasts.last().text, "250 moved to trash.");
  EXPECT_EQ(m.toasts.last().stay, std::chrono::milliseconds(30'000));
  const auto entry = m.toasts.last().entry;
  EXPECT_EQ(entry->description(), "Merge duplicates, 250 photos");
  EXPECT_FALSE(m.model->hasGroups());

  // One entry covers all three slices, so a single undo also restores a file of the first.
  m.rig.undo(entry);
  EXPECT_FALSE(m.trashed("o0"));
  EXPECT_TRUE(m.model->hasGroups()) << "the merged groups come back once undone";
}

TEST(NearDuplicatesModel, ABatchWhoseGroupsAllChangedMovesNothingAndBringsThemBack) {
  ModelRig m;
  m.files({"a", "b", "c", "d"});
  m.groups({modelGroup(NearSet::smallerCopy, {"a", "b"}), modelGroup(NearSet::smallerCopy, {"c", "d"})});
  // Trashed after the groups were listed, one file of each, so no group of the batch still matches
  // its listing.
  m.trashNow("b");
  m.trashNow("d");
  m.model->pick(int(NearSet::smallerCopy) + 1);
  QCoro::waitFor(m.model->trashCheckedRun());
  EXPECT_EQ(m.toasts.lastText(), "Nothing moved: the photos changed or an album key has not synced yet.");
  EXPECT_TRUE(m.toasts.last().error);
  EXPECT_TRUE(m.model->state().setAside.empty());
  EXPECT_TRUE(UndoStack::instance().undoList().empty());
}

TEST(NearDuplicatesModel, ABurstBatchRemembersTwoKeptFramesAndItsUndoForgetsThem) {
  ModelRig m;
  m.files({"f1", "f2", "f3", "g1", "g2"});
  bursts::BurstGroup one;
  one.group = modelGroup(NearSet::burst, {"f1", "f2", "f3"});
  one.suggested = "f1";
  one.keep = {"f1", "f2"};
  // The favorite is the frame that goes, which brings the extra sentence about marked frames into
  // the question.
  one.favorites = {"f3"};
  bursts::BurstGroup two;
  two.group = modelGroup(NearSet::burst, {"g1", "g2"});
  two.suggested = "g2";
  two.keep = {"g2"};
  m.model->state().bursts =
      std::make_shared<const std::vector<bursts::BurstGroup>>(std::vector<bursts::BurstGroup>{one, two});
  m.model->pick(int(NearSet::burst) + 1);
  m.model->setChecked("burst:f1|f2|f3", true);
  m.model->setChecked("burst:g1|g2", true);
  // f3 goes from the first burst and g1 from the second: 2 frames of 1,000 bytes.
  EXPECT_EQ(m.model->batchBar().value("text").toString().toStdString(), "2 of 2 bursts, 2 frames, 2 kB");
  QCoro::waitFor(m.model->trashCheckedRun());
  ASSERT_EQ(m.question->asked.size(), 1u);
  EXPECT_EQ(m.question->asked[0].title, "Keep the best of 2 bursts?");
  EXPECT_NE(m.question->asked[0].text.find("1 of them is a favorite or rated. You marked it to go."),
            std::string::npos);
  EXPECT_TRUE(m.trashed("f3"));
  EXPECT_TRUE(m.trashed("g1"));
  // Two kept frames make one pair. The second burst keeps g2 alone and so adds none.
  EXPECT_EQ(m.pairs(), 1u) << "f1 and f2 stay as different photos";
  const auto entry = m.toasts.last().entry;
  EXPECT_EQ(entry->description(), "Keep the best of each burst, 2 photos");
  m.rig.undo(entry);
  EXPECT_EQ(m.pairs(), 0u);
  EXPECT_FALSE(m.trashed("f3"));
}

// A burst that changed since it was listed is left alone between ones that merge: it alone comes back at
// once, and only the merged burst's kept frames are remembered.
TEST(NearDuplicatesModel, ABurstBatchLeavesAChangedBurstOutOfWhatItSetsAsideAndRemembers) {
  ModelRig m;
  m.files({"f1", "f2", "f3", "g1", "g2", "g3", "h1", "h2"});
  const auto burst = [](std::vector<std::string> ids, std::vector<std::string> keep) {
    bursts::BurstGroup b;
    b.group = modelGroup(NearSet::burst, ids);
    // Has to come before the move below, which empties `keep`. The list must name at least one
    // frame.
    b.suggested = keep.front();
    b.keep = std::move(keep);
    return b;
  };
  m.model->state().bursts = std::make_shared<const std::vector<bursts::BurstGroup>>(
      std::vector<bursts::BurstGroup>{burst({"f1", "f2", "f3"}, {"f1", "f2"}),
                                      burst({"g1", "g2", "g3"}, {"g1", "g2"}), burst({"h1", "h2"}, {"h2"})});
  // Changes the first burst only after it was listed, so the batch meets it first and has to carry
  // on with the other two.
  m.trashNow("f3");
  m.model->pick(int(NearSet::burst) + 1);
  for (const char* key : {"burst:f1|f2|f3", "burst:g1|g2|g3", "burst:h1|h2"})
    m.model->setChecked(key, true);
  QCoro::waitFor(m.model->trashCheckedRun());
  EXPECT_EQ(m.toasts.lastText(), "2 moved to trash. 1 group left alone.");
  EXPECT_TRUE(m.trashed("g3"));
  EXPECT_TRUE(m.trashed("h1"));
  EXPECT_FALSE(m.trashed("f1"));
  EXPECT_EQ(m.model->state().setAside.keys(), (std::set<std::string>{"burst:g1|g2|g3", "burst:h1|h2"}));
  std::set<std::string> dismissed;
  m.db->call([&](sync::db::DbContext& context) {
    context.eachRow("SELECT file_a, file_b FROM near_dismissals", {}, [&](const sync::db::RowView& row) {
      dismissed.insert(std::string(row.text(0)) + "|" + std::string(row.text(1)));
    });
  });
  // f1 and f2 are missing because their burst was left alone, and h2 has no second kept frame to
  // pair with.
  EXPECT_EQ(dismissed, (std::set<std::string>{"g1|g2"}));
  const auto entry = m.toasts.last().entry;
  EXPECT_EQ(entry->description(), "Keep the best of each burst, 2 photos");
  m.rig.undo(entry);
  EXPECT_TRUE(m.model->state().setAside.empty());
  EXPECT_EQ(m.pairs(), 0u);
  EXPECT_FALSE(m.trashed("g3"));
  EXPECT_FALSE(m.trashed("h1"));
}

TEST(NearDuplicatesModel, BatchKeepApartUndoAndRedo) {
  ModelRig m;
  m.files({"a", "b", "c", "d"});
  m.groups({modelGroup(NearSet::thumbCopy, {"a", "b"}), modelGroup(NearSet::thumbCopy, {"c", "d"})});
  m.model->pick(int(NearSet::thumbCopy) + 1);
  QCoro::waitFor(m.model->dismissCheckedRun());
  EXPECT_EQ(m.toasts.last().text, "2 groups kept as different photos.");
  const auto entry = m.toasts.last().entry;
  EXPECT_EQ(entry->description(), "Keep as different photos, 2 groups");
  EXPECT_EQ(m.pairs(), 2u);
  m.rig.undo(entry);
  EXPECT_EQ(m.pairs(), 0u);
  EXPECT_EQ(m.model->state().setAside.size(), 0u);
  // A redo has to set both groups aside again, as well as remember their pairs.
  m.rig.redo(entry);
  EXPECT_EQ(m.model->state().setAside.size(), 2u);
}

TEST(NearDuplicatesModel, KeysReachTheActionsAndTheViewer) {
  ModelRig m;
  m.files({"a", "b"});
  m.groups({modelGroup(NearSet::thumbCopy, {"a", "b"})});
  EXPECT_TRUE(m.model->key(Qt::Key_Right, Qt::NoModifier, false, true));
  EXPECT_TRUE(m.model->key(Qt::Key_Return, Qt::NoModifier, false, true));
  ASSERT_EQ(m.opened.size(), 1u);
  // Right moved from the first file to the second, so the viewer opens on index 1 with the whole
  // group to browse.
  EXPECT_EQ(m.opened[0], (std::pair<std::vector<std::string>, int>{{"a", "b"}, 1}));
  // With Ctrl held the key is left unhandled; the same key without it keeps the group apart.
  EXPECT_FALSE(m.model->key(Qt::Key_N, Qt::ControlModifier, false, true));
  EXPECT_TRUE(m.model->key(Qt::Key_N, Qt::NoModifier, false, true));
  // `key` returns before the action it started has finished, so the toast is waited for.
  ASSERT_TRUE(testing::spinUntil([&] { return !m.toasts.told.empty(); }));
  EXPECT_EQ(m.toasts.last().text, "Kept as different photos.");
  EXPECT_FALSE(m.model->key(Qt::Key_Down, Qt::NoModifier, false, true)) << "nothing left to move along";
}

TEST(NearDuplicatesModel, TheLastKeepFrameIsRefusedWithItsToast) {
  // No files are added: toggling a frame works on the state alone and needs no rows.
  ModelRig m;
  bursts::BurstGroup b;
  b.group = modelGroup(NearSet::burst, {"f1", "f2"});
  b.suggested = "f1";
  b.keep = {"f1"};
  m.model->state().bursts =
      std::make_shared<const std::vector<bursts::BurstGroup>>(std::vector<bursts::BurstGroup>{b});
  // f1 is the one frame on Keep, so taking it off would leave the burst with none.
  m.model->toggleFrame("burst:f1|f2", "f1");
  EXPECT_EQ(m.toasts.lastText(), "One frame of a burst has to stay. Keep all moves nothing.");
  EXPECT_TRUE(m.model->onlyBursts());
}

}  // namespace ombrel::duplicates::model_test

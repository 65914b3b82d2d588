/*
 * Tests the merging of near-duplicate photos, from the pure metadata rules up to whole batches.
 * The metadata tests compare the patch computed for the kept file. The others set up rows in a
 * test index, run a merge that enriches the kept file and trashes the others, and then often hand
 * the returned outcome back to the undo. That outcome is the only record the undo is given, so the
 * tests look closely at what it lists. Batches add slices, progress and a refusal to run two at
 * once.
 */
#include "features/duplicates/merge/near_merge.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/queries.h"
#include "features/library/actions/tests/actions_rig.h"

namespace ombrel::duplicates::merge_test {

using sync::db::DbValue;

TEST(MergeNearMetadata, TagsRatingsAndCaptions) {
  struct Case {
    const char* name;
    // The expected value is a patch with just the keys that change, so an empty object means there
    // is nothing to write.
    Json kept;
    std::vector<Json> others;
    Json expected;
  };
  // 1,500 units, a newline and 499 units of the second caption make the limit of 2,000; the other
  // 500 of its 999 are dropped.
  const std::string longText(1500, 'x');
  const std::vector<Case> cases = {
      {"a better rating", {{"rating", 2}}, {{{"rating", 4}}}, {{"rating", 4}}},
      {"a worse rating", {{"rating", 5}}, {{{"rating", 3}}}, Json::object()},
      {"a fractional rating", {{"rating", 1}}, {{{"rating", 3.9}}}, {{"rating", 3}}},
      {"a rating above five", Json::object(), {{{"rating", 9}}}, {{"rating", 5}}},
      {"a rating that is no number", {{"rating", 2}}, {{{"rating", "5"}}}, Json::object()},
      {"tags joined and normalised",
       {{"tags", {"Beach"}}},
       {{{"tags", {"beach "}}}, {{"tags", {"sea  side"}}}},
       {{"tags", {"Beach", "sea side"}}}},
      {"tags that are no texts", {{"tags", {"a"}}}, {{{"tags", {1, nullptr, "b"}}}}, {{"tags", {"a", "b"}}}},
      {"tags that are no list", {{"tags", "a"}}, {{{"tags", {"b"}}}}, {{"tags", {"b"}}}},
      {"captions heed case",
       {{"caption", "Lunch"}},
       {{{"caption", "lunch"}}, {{"caption", " Lunch "}}},
       {{"caption", "Lunch\nlunch"}}},
      {"a long caption is cut",
       {{"caption", longText}},
       {{{"caption", std::string(999, 'y')}}},
       {{"caption", longText + "\n" + std::string(499, 'y')}}},
      {"metadata that is no object", Json::array(), {Json("text"), {{"rating", 3}}}, {{"rating", 3}}},
      {"nothing to add",
       {{"caption", "a"}, {"tags", {"x"}}},
       {{{"caption", "a"}, {"tags", {"X"}}}},
       Json::object()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mergeNearMetadata(c.kept, c.others), c.expected) << c.name;
}

TEST(MergeNearMetadata, TheCaptionCutNeverSplitsASurrogatePair) {
  // 1,999 units, then a character of two units: the cut keeps 1,999.
  std::string caption(1999, 'a');
  // The four bytes are one character that would take units 2,000 and 2,001. It is dropped whole,
  // and the b behind it does not move up into the free unit.
  Json patch = mergeNearMetadata(Json::object(), {{{"caption", caption + "\xF0\x9F\x98\x80" + "b"}}});
  EXPECT_EQ(patch["caption"], caption);
}

// A real keyed index with its replicator and op writer, one album keyed and one whose key has not synced.
struct MergeRig {
  // Must be declared before the merge, whose initialiser reads the index, writer, metadata and
  // crypto from it.
  testing::ActionsRig rig;
  // The index outlives the merge: the rig owns it.
  NearMerge merge{
      NearMergeParts{std::shared_ptr<sync::db::LibraryDb>(rig.index.db.get(), [](sync::db::LibraryDb*) {}),
                     [w = rig.writer] { return w; }, rig.metadata, rig.crypto, nullptr}};

  // The three albums are added alike; "keyless" loses its key only in a test that calls unkey().
  MergeRig() {
    rig.addAlbum("home");
    rig.addAlbum("trip");
    rig.addAlbum("keyless");
  }
  void file(const std::string& id, const std::string& meta = R"({"v":1})",
            const std::string& album = "home") {
    rig.addFile(id, album, meta);
  }
  // Adds a second membership by copying the wrapped file key from one the file already has. LIMIT
  // 1 keeps it to a single new row, and a file without an album gets none.
  void join(const std::string& id, const std::string& album) {
    rig.index.exec(
        "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json) "
        "SELECT file_id, ?, file_key_wrapped_json FROM file_collections WHERE file_id = ? LIMIT 1",
        {DbValue(album), DbValue(id)});
  }
  void unkey(const std::string& album) {
    rig.index.exec("UPDATE collections SET key_wrapped_json = '' WHERE id = ?", {DbValue(album)});
  }
  void favorite(const std::string& id) {
    rig.index.exec("UPDATE files SET favorite = 1 WHERE id = ?", {DbValue(id)});
  }
  // Touches the named row only, so the other half of a pair stays where it is.
  void trashed(const std::string& id) {
    rig.index.exec("UPDATE files SET trashed_ms = 5 WHERE id = ?", {DbValue(id)});
  }
  // A still with its clip: the clip is the pair's second file.
  void pair(const std::string& still, const std::string& clip) {
    file(still);
    file(clip);
    // Both rows share one pair id built from the still, such as 'pair-whole', and the statement
    // after it gives the role to the clip alone.
    rig.index.exec("UPDATE files SET pair_id = 'pair-' || ? WHERE id IN (?, ?)",
                   {DbValue(still), DbValue(still), DbValue(clip)});
    rig.index.exec("UPDATE files SET pair_role = 'video' WHERE id = ?", {DbValue(clip)});
  }
  // The row must still exist, because it is dereferenced without a check.
  bool inTrash(const std::string& id) { return rig.row(id)->trashedMs().has_value(); }
  // Gives the message of a refused merge, or an empty text when the work went through. Any other
  // exception passes on and fails the test.
  std::string failure(const std::function<void()>& work) {
    try {
      work();
    } catch (const NearMergeFailed& failed) {
      return failed.message();
    }
    return "";
  }
};

TEST(NearMerge, TheKeptFileTakesAlbumsFavouriteAndMetadataAndTheOthersGo) {
  MergeRig m;
  m.file("keep", R"({"v":1,"rating":2,"tags":["Beach"],"caption":"Lunch"})");
  m.file("a", R"({"v":1,"rating":4,"tags":["beach "],"caption":"lunch"})", "trip");
  m.file("b", R"({"v":1,"tags":["sea  side"],"caption":"Lunch"})");
  m.favorite("b");
  auto outcome = m.merge.run("keep", {"a", "b"});

  EXPECT_EQ(outcome.movedIds, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(outcome.addedAlbumIds, (std::vector<std::string>{"trip"}));
  EXPECT_TRUE(outcome.favorited);
  // Rating 4 beats 2, "beach " counts as the "Beach" already there, and "sea  side" is stored with
  // one space. The caption gains "lunch" because case matters, while the second "Lunch" adds
  // nothing.
  EXPECT_EQ(m.rig.meta("keep"),
            Json::parse(R"({"v":1,"rating":4,"tags":["Beach","sea side"],"caption":"Lunch\nlunch"})"));
  // Before and after cover the changed keys only, which is why "v" is missing from both.
  EXPECT_EQ(*outcome.before, Json::parse(R"({"tags":["Beach"],"rating":2,"caption":"Lunch"})"));
  EXPECT_EQ(*outcome.after,
            Json::parse(R"({"tags":["Beach","sea side"],"rating":4,"caption":"Lunch\nlunch"})"));
  EXPECT_TRUE(m.rig.inAlbum("keep", "trip"));
  EXPECT_TRUE(m.rig.row("keep")->favorite());
  EXPECT_TRUE(m.inTrash("a"));
  EXPECT_TRUE(m.inTrash("b"));
  EXPECT_FALSE(m.inTrash("keep"));
  // The recovery record is written by an upload, so without this wait the comparison could still
  // meet the old metadata.
  m.rig.metadata->waitForUploads();
  EXPECT_EQ(m.rig.recoveryRecordMeta("keep"), m.rig.meta("keep"));

  // No value means that the undo may go ahead; otherwise the check returns the reason against it.
  EXPECT_EQ(m.merge.check({outcome}), std::nullopt);
  m.merge.undo(outcome);
  EXPECT_EQ(m.rig.meta("keep"), Json::parse(R"({"v":1,"rating":2,"tags":["Beach"],"caption":"Lunch"})"));
  EXPECT_FALSE(m.rig.inAlbum("keep", "trip"));
  // The undo takes back only the album listed in the outcome, so the membership from before the
  // merge stays.
  EXPECT_TRUE(m.rig.inAlbum("keep", "home"));
  EXPECT_FALSE(m.rig.row("keep")->favorite());
  EXPECT_FALSE(m.inTrash("a"));
  EXPECT_FALSE(m.inTrash("b"));
}

TEST(NearMerge, TheOthersAlbumsAreJoinedInTheOrderOfTheirNames) {
  MergeRig m;
  m.file("keep");
  m.file("a", R"({"v":1})", "trip");
  m.join("a", "keyless");
  // Names that sort the other way round from the ids.
  m.rig.index.exec("UPDATE collections SET name = 'a walk' WHERE id = 'trip'");
  // unkey() is not called here, so "keyless" still has its key and can be joined like any other
  // album.
  m.rig.index.exec("UPDATE collections SET name = 'b fair' WHERE id = 'keyless'");
  auto albums = m.rig.index->call([](sync::db::DbContext& context) {
    return albumsOfFilesIn(context, {"a", "keep"});
  });
  ASSERT_EQ(albums["a"].size(), 2u);
  EXPECT_EQ(albums["a"][0].albumId, "trip");
  EXPECT_EQ(albums["a"][0].name, "a walk");
  EXPECT_EQ(albums["a"][1].albumId, "keyless");
  auto outcome = m.merge.run("keep", {"a"});
  // The run has to add albums in the order the query lists them; by id, "keyless" would come
  // before "trip".
  EXPECT_EQ(outcome.addedAlbumIds, (std::vector<std::string>{"trip", "keyless"}));
}

TEST(NearMerge, AKeyThatWasAbsentComesBackWithNoValueAndAFavouriteStays) {
  MergeRig m;
  m.file("keep");
  m.file("a", R"({"v":1,"rating":3})");
  m.favorite("keep");
  m.favorite("a");
  auto outcome = m.merge.run("keep", {"a"});
  // This tells whether the merge set the favourite, not whether the file is one. The kept file
  // already was, so the undo must not clear it.
  EXPECT_FALSE(outcome.favorited);
  // The null records that there was no rating before; without it the undo could not know that the
  // 3 has to go.
  EXPECT_EQ(*outcome.before, Json::parse(R"({"rating":null})"));
  m.merge.undo(outcome);
  EXPECT_EQ(m.rig.meta("keep")["rating"], nullptr);
  EXPECT_TRUE(m.rig.row("keep")->favorite());
}

TEST(NearMerge, NothingChangedCasesWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(MergeRig&)> arrange;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"an other file in the trash", [](MergeRig& m) { m.trashed("a"); },
       "Nothing changed: a photo to move is gone or in the trash already."},
      {"an other file gone", [](MergeRig& m) { m.rig.index.exec("DELETE FROM files WHERE id = 'a'"); },
       "Nothing changed: a photo to move is gone or in the trash already."},
      {"the kept file in the trash", [](MergeRig& m) { m.trashed("keep"); }, "That photo is gone."},
      {"an album whose key has not synced",
       [](MergeRig& m) {
         // The file is now in "trip" and "keyless". One unusable key refuses the whole merge, so
         // "trip" must not be joined either.
         m.join("a", "keyless");
         m.unkey("keyless");
       },
       "Nothing changed: an album key has not synced yet."},
      {"kept metadata of a newer version",
       [](MergeRig& m) { m.rig.index.exec(R"(UPDATE files SET meta_json = '{"v":2}' WHERE id = 'keep')"); },
       "Nothing changed: the metadata of the kept photo cannot be written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MergeRig m;
    m.file("keep");
    // The other file has a better rating, another album and a favourite, so a merge that stopped
    // halfway would leave something to see.
    m.file("a", R"({"v":1,"rating":5})", "trip");
    m.favorite("a");
    c.arrange(m);
    // Counted after the arranging, so that anything the setup queued does not count as written by
    // the merge.
    const auto before = m.rig.outboxSize();
    EXPECT_EQ(m.failure([&] { m.merge.run("keep", {"a"}); }), c.expected);
    EXPECT_EQ(m.rig.outboxSize(), before);
    EXPECT_FALSE(m.rig.inAlbum("keep", "trip"));
    if (m.rig.row("keep")) EXPECT_FALSE(m.rig.row("keep")->favorite());
  }
}

TEST(NearMerge, TheUndoRestoresExactlyTheCompanionsTheMergeTrashed) {
  MergeRig m;
  m.file("keep");
  // A photo whose clip the user trashed before the merge, and a pair merged whole.
  m.pair("lone", "lone-clip");
  // Trashed ahead of the run, so the merge must not claim this clip as its own doing.
  m.trashed("lone-clip");
  m.pair("whole", "whole-clip");
  auto outcome = m.merge.run("keep", {"lone", "whole"});
  // The run names only the two stills. "whole-clip" follows its still into the trash and is
  // listed; "lone-clip" was there already and is not.
  EXPECT_EQ(outcome.trashedCompanionIds, (std::vector<std::string>{"whole-clip"}));
  EXPECT_TRUE(m.inTrash("whole-clip"));
  m.merge.undo(outcome);
  EXPECT_FALSE(m.inTrash("lone"));
  // Restoring by pair instead of by the listed ids would wrongly bring this clip back as well.
  EXPECT_TRUE(m.inTrash("lone-clip"));
  EXPECT_FALSE(m.inTrash("whole"));
  EXPECT_FALSE(m.inTrash("whole-clip"));

  // The same through a batch.
  auto batch = m.merge.runBatch({{"keep", {"lone", "whole"}}});
  // The undo above took the stills and "whole-clip" out of the trash again, which lets the batch
  // merge the same ids a second time.
  ASSERT_EQ(batch.merged.size(), 1u);
  EXPECT_EQ(batch.merged[0].trashedCompanionIds, (std::vector<std::string>{"whole-clip"}));
  m.merge.undoBatch(batch.merged);
  EXPECT_TRUE(m.inTrash("lone-clip"));
  EXPECT_FALSE(m.inTrash("whole-clip"));
}

TEST(NearMerge, AnUndoIsRefusedOnceAPhotoIsGoneOrTheKeptOneEdited) {
  MergeRig m;
  m.file("keep");
  m.file("a", R"({"v":1,"rating":3})");
  auto outcome = m.merge.run("keep", {"a"});
  m.rig.index.exec(R"(UPDATE files SET meta_json = '{"v":1,"rating":1}' WHERE id = 'keep')");
  // The merge left a rating of 3 and the row now holds 1, so an undo would overwrite the later
  // edit.
  EXPECT_EQ(m.merge.check({outcome}), "a kept photo was edited since.");
  m.rig.index.exec("UPDATE files SET deleted_hlc = 'x' WHERE id = 'a'");
  // The edit still stands at this point, so the deleted photo is reported ahead of it.
  EXPECT_EQ(m.merge.check({outcome}), "a photo in it was deleted for good.");
}

TEST(NearMerge, ABatchRunsInSlicesAndPublishesEach) {
  MergeRig m;
  std::vector<NearMergeJob> jobs;
  for (int i = 0; i < 250; ++i) {
    const std::string k = "k" + std::to_string(i), o = "o" + std::to_string(i);
    m.file(k);
    m.file(o, R"({"v":1,"rating":2})");
    jobs.push_back({k, {o}});
  }
  // One group that cannot be merged is left alone.
  m.trashed("o7");
  std::vector<NearBatchProgress> published;
  m.merge.progress().setListener([&](const std::optional<NearBatchProgress>& p) {
    // The progress value is empty while no batch runs; those notifications are skipped, and only
    // the steps are compared.
    if (p) published.push_back(*p);
  });
  std::optional<NearBatchOutcome> second;
  // Runs while the outer batch is still under way, so the inner one must be refused with nothing
  // merged. The guard on `second` keeps it to a single attempt.
  m.merge.afterSlice = [&] {
    if (!second) second = m.merge.runBatch({{"k1", {"o1"}}});
  };
  auto outcome = m.merge.runBatch(jobs);
  // 250 jobs go in slices of 100, 100 and 50. The count is of jobs dealt with, not of merges, so
  // it reaches 250 although the group with "o7" was left alone.
  EXPECT_EQ(published, (std::vector<NearBatchProgress>{
                           {0, 250, false}, {100, 250, false}, {200, 250, false}, {250, 250, false}}));
  EXPECT_EQ(m.merge.progress().value(), std::nullopt);
  EXPECT_EQ(outcome.merged.size(), 249u);
  EXPECT_EQ(outcome.leftAlone, 1);
  EXPECT_FALSE(outcome.stopError);
  ASSERT_TRUE(second && second->stopError);
  EXPECT_EQ(second->stopError->text, "Another batch is running.");
  EXPECT_TRUE(second->merged.empty());
  EXPECT_EQ(m.rig.meta("k200")["rating"], 2);
  EXPECT_TRUE(m.inTrash("o249"));

  published.clear();
  m.merge.undoBatch(outcome.merged);
  // The undo covers the 249 merged groups and publishes at 0, 100, 200 and 249, which makes four
  // steps.
  EXPECT_EQ(published.size(), 4u);
  EXPECT_TRUE(published.front().restoring);
  EXPECT_EQ(published.back().done, 249);
  EXPECT_FALSE(m.inTrash("o249"));
  EXPECT_EQ(m.rig.meta("k200")["rating"], nullptr);
  EXPECT_EQ(m.merge.progress().value(), std::nullopt);
}

TEST(NearMerge, AFailingSliceKeepsTheSlicesBefore) {
  MergeRig m;
  // Five jobs now make slices of k0 and k1, k2 and k3, and k4 alone.
  m.merge.sliceSize = 2;
  std::vector<NearMergeJob> jobs;
  for (int i = 0; i < 5; ++i) {
    const std::string k = "k" + std::to_string(i), o = "o" + std::to_string(i);
    m.file(k);
    m.file(o);
    jobs.push_back({k, {o}});
  }
  // The index refuses to trash o3: the second slice fails whole, the batch stops.
  m.rig.index.exec(
      "CREATE TRIGGER refuse_o3 BEFORE UPDATE OF trashed_ms ON files WHEN NEW.id = 'o3' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto outcome = m.merge.runBatch(jobs);
  ASSERT_TRUE(outcome.stopError);
  EXPECT_TRUE(outcome.stopError->error);
  EXPECT_EQ(outcome.merged.size(), 2u);
  // Left alone are k3, which was refused, k2, which shared its slice, and k4, whose slice was
  // never started.
  EXPECT_EQ(outcome.leftAlone, 3);
  EXPECT_TRUE(m.inTrash("o1"));
  // This file went into the trash in the same slice as the refused "o3", so its change must be
  // rolled back with it.
  EXPECT_FALSE(m.inTrash("o2"));
  EXPECT_EQ(m.merge.progress().value(), std::nullopt);
}

}  // namespace ombrel::duplicates::merge_test

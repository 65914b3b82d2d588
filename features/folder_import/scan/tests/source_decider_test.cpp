/*
 * Checks how a scan decides, per source item, whether to hand back an upload candidate. The
 * decider loads the recorded source items and the queue state once in open, then answers decide
 * from that and counts what it left out. The helpers fill a PipelineRig database with one item for
 * each state a library file can be in. QueueStates, the table of queue rows by item, is tested
 * alone with many items.
 */
#include "features/folder_import/scan/source_decider.h"

#include <gtest/gtest.h>

#include <set>

#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"

namespace ombrel::folder_import {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using testing::PipelineRig;

const std::string kKind = "macos_file";

void execute(PipelineRig& rig, const std::string& sql, const std::vector<DbValue>& args = {}) {
  rig.db->call([&](DbContext& context) { context.execute(sql, args); });
}

// The values 1 and "d" only have to be non-null to mark the file as trashed or deleted. A file out
// of the album still gets its membership row, with removed set to 1.
void fileRow(PipelineRig& rig, const std::string& id, bool trashed, bool deleted, bool inAlbum) {
  execute(rig,
          "INSERT INTO files (id, created_hlc, primary_collection_id, trashed_ms, deleted_hlc) "
          "VALUES (?, 'h', ?, ?, ?)",
          {DbValue(id), DbValue(rig.collectionId), trashed ? DbValue(int64_t{1}) : DbValue{},
           deleted ? DbValue(std::string("d")) : DbValue{}});
  execute(rig, "INSERT INTO file_collections (file_id, collection_id, removed) VALUES (?, ?, ?)",
          {DbValue(id), DbValue(rig.collectionId), DbValue(int64_t{inAlbum ? 0 : 1})});
}

// One source item per presence; the "left" variants are files the user took out of every album.
void fillLibrary(PipelineRig& rig) {
  fileRow(rig, "f-live", false, false, true);
  fileRow(rig, "f-left", false, false, false);
  fileRow(rig, "f-trashed", true, false, true);
  fileRow(rig, "f-trashed-left", true, false, false);
  fileRow(rig, "f-deleted", false, true, true);
  // /s/missing points at f-none, which has no row in files. That is how an item whose file is gone
  // from the library is made.
  for (auto [id, file] :
       std::initializer_list<std::pair<const char*, const char*>>{{"/s/live", "f-live"},
                                                                  {"/s/left", "f-left"},
                                                                  {"/s/trashed", "f-trashed"},
                                                                  {"/s/trashed-left", "f-trashed-left"},
                                                                  {"/s/deleted", "f-deleted"},
                                                                  {"/s/missing", "f-none"}})
    rig.db->recordSourceItem(kKind, id, std::string("h"), 5, std::string(file));
}

TEST(SourceDecider, DecisionTable) {
  // Expected: "-" nothing, "new" a candidate that is not known, "known" a known candidate.
  struct Case {
    const char* id;
    bool reimport;
    bool changed;
    const char* expected;
  };
  // Without reimport, a recorded item comes back only if it changed and its file is neither
  // trashed nor deleted. With reimport, an unchanged item comes back if its file is in no album or
  // is gone, while changed content always comes back. An unchanged trashed file still in its album
  // gives nothing, since it is restored in place.
  const Case cases[] = {
      {"/s/new", false, false, "new"},
      {"/s/new", true, true, "new"},
      {"/s/live", false, false, "-"},
      {"/s/live", false, true, "known"},
      {"/s/live", true, false, "-"},
      {"/s/left", true, false, "known"},
      {"/s/live", true, true, "known"},
      {"/s/trashed", false, false, "-"},
      {"/s/trashed", false, true, "-"},
      {"/s/trashed", true, false, "-"},
      {"/s/trashed-left", true, false, "known"},
      {"/s/trashed", true, true, "known"},
      {"/s/deleted", false, true, "-"},
      {"/s/missing", false, false, "-"},
      {"/s/missing", true, false, "known"},
      {"/s/deleted", true, true, "known"},
  };
  for (const auto& c : cases) {
    // Each case gets its own database and decider, because decide can restore a file and its
    // counters add up over calls.
    PipelineRig rig;
    fillLibrary(rig);
    auto decider = SourceDecider::open(*rig.db, *rig.writer, kKind);
    auto got = decider.decide(c.changed, "a.jpg", c.reimport, 42, c.id, true);
    std::string label = std::string(c.id) + (c.reimport ? " reimport" : "") + (c.changed ? " changed" : "");
    std::string expected = c.expected;
    if (expected == "-") {
      EXPECT_FALSE(got) << label;
      EXPECT_EQ(decider.skipped, 1) << label;
      continue;
    }
    ASSERT_TRUE(got) << label;
    // replace tells a known item from a new one: only /s/new comes back without it.
    EXPECT_EQ(got->replace, expected == "known") << label;
    EXPECT_EQ(got->retryFailed, c.reimport || c.changed) << label;
    EXPECT_EQ(got->review, !c.changed) << label;
    EXPECT_EQ(got->sourceId, c.id);
    EXPECT_EQ(got->sizeBytes, 42);
    EXPECT_EQ(decider.skipped, 0) << label;
  }
}

TEST(SourceDecider, CountsWhatItLeftOutAndRestoresOnReimport) {
  PipelineRig rig;
  fillLibrary(rig);
  auto decider = SourceDecider::open(*rig.db, *rig.writer, kKind);
  decider.decide(false, "a", false, 1, "/s/trashed");
  decider.decide(true, "a", false, 1, "/s/deleted");
  // One trashed and one deleted file. The deleted one stays out even though its content changed.
  EXPECT_EQ(decider.stayedOut, 2);
  decider.decide(false, "a", true, 1, "/s/live");
  decider.decide(false, "a", true, 1, "/s/left");
  // Both reimports count here, although /s/left also yields a candidate because it is in no album.
  EXPECT_EQ(decider.alreadyInLibrary, 2);
  // No candidate comes back, as nothing has to be uploaded: the file's trash mark is cleared in
  // the database instead, which the query below confirms.
  EXPECT_FALSE(decider.decide(false, "a", true, 1, "/s/trashed"));
  EXPECT_EQ(decider.restored, 1);
  auto trashed = rig.db->call([&](DbContext& context) {
    return context.select("SELECT trashed_ms FROM files WHERE id = 'f-trashed'", {}).front().at(0);
  });
  EXPECT_TRUE(sync::db::isNull(trashed));
  // The decider answers from what it loaded: a restore does not change later answers in the same scan.
  EXPECT_EQ(decider.stateOf("/s/trashed")->presence, SourcePresence::trashed);
  EXPECT_EQ(decider.stateOf("/s/missing")->presence, SourcePresence::gone);
  // All six recorded items are listed, including the trashed, deleted and missing ones: the list
  // says what was once backed up, not what is still there.
  EXPECT_EQ(decider.backedUp().size(), 6u);
}

TEST(SourceDecider, WaitingUploadsAreNotQueuedTwiceAndFailedOnesOnlyWhenChanged) {
  PipelineRig rig;
  auto waiting = rig.queue("/s/waiting", kKind);
  auto failed = rig.queue("/s/failed", kKind);
  sync::db::recordQueueFailure(*rig.db, failed.id(), std::string("io"), 10);
  auto decider = SourceDecider::open(*rig.db, *rig.writer, kKind);
  // A waiting upload blocks the item whatever the flags say, so neither a change nor a reimport
  // queues it a second time.
  EXPECT_FALSE(decider.decide(true, "w", false, 1, "/s/waiting"));
  EXPECT_FALSE(decider.decide(true, "w", true, 1, "/s/waiting"));
  EXPECT_FALSE(decider.decide(false, "f", false, 1, "/s/failed"));
  auto retried = decider.decide(true, "f", false, 1, "/s/failed");
  ASSERT_TRUE(retried);
  EXPECT_TRUE(retried->retryFailed);
  // A reimport is enough to retry a failed upload, even with unchanged content.
  EXPECT_TRUE(decider.decide(false, "f", true, 1, "/s/failed"));
  // Two answers for the waiting item and one for the failed item without a change.
  EXPECT_EQ(decider.skipped, 3);
  (void)waiting;
}

TEST(QueueStates, KeepsEachItemsNewestRowWhateverTheOrderTheRowsCome) {
  QueueStates states;
  EXPECT_FALSE(states.find("/s/0.jpg"));
  // Enough items for the table to grow many times; some have an older failed row too, before or after.
  const int items = 5000;
  auto itemOf = [](int i) { return "/s/" + std::to_string(i) + ".jpg"; };
  // Every item has a row numbered items + i; an extra row i is older. Item 3 gets row 3 first and
  // then 5003, item 4 gets 5004 first and then row 4, and item 2 has no older row. In each case
  // the row from items upward must win, with its own failed flag.
  for (int i = 0; i < items; ++i) {
    if (i % 3 == 0) states.add(itemOf(i), i, true);
    states.add(itemOf(i), items + i, i % 5 == 0);
    if (i % 3 == 1) states.add(itemOf(i), i, true);
  }
  // The empty string is an ordinary key, hence the one extra in the size.
  states.add("", 1, true);
  EXPECT_EQ(states.size(), static_cast<size_t>(items) + 1);
  for (int i = 0; i < items; ++i) {
    auto state = states.find(itemOf(i));
    ASSERT_TRUE(state) << i;
    EXPECT_EQ(state->rowId, items + i);
    EXPECT_EQ(state->failed, i % 5 == 0);
  }
  ASSERT_TRUE(states.find(""));
  EXPECT_TRUE(states.find("")->failed);
  // Near misses: a bare prefix, the first number past the end, and names one character short at
  // either end.
  for (const char* absent : {"/s/", "/s/5000.jpg", "/s/1.jp", "s/1.jpg"})
    EXPECT_FALSE(states.find(absent)) << absent;
}

TEST(SourceDecider, LimitedToAPartItLoadsOnlyTheStateThere) {
  PipelineRig rig;
  fillLibrary(rig);
  rig.queue("/t/waiting", kKind);
  rig.queue("/u/waiting", kKind);
  // Everything that starts with a prefix, and the single items.
  auto decider = SourceDecider::open(*rig.db, *rig.writer, kKind,
                                     SourceDecider::Within{{"/t/", "/s/l"}, {"/s/trashed"}});
  // The prefix /s/l takes in both live and left, and need not end at a slash. /t/waiting is
  // missing because it is only queued, not yet recorded as backed up.
  EXPECT_EQ(decider.backedUp(), (std::set<std::string>{"/s/left", "/s/live", "/s/trashed"}));
  EXPECT_FALSE(decider.decide(false, "w", false, 1, "/t/waiting"));
  EXPECT_FALSE(decider.decide(false, "t", false, 1, "/s/trashed"));
  EXPECT_EQ(decider.stayedOut, 1);
  // Outside the part nothing is known: such an item is never asked about by a scan of the part.
  EXPECT_EQ(decider.stateOf("/s/deleted"), nullptr);
  // The item is waiting in the queue, yet it comes back as a candidate, which shows that queue
  // rows outside the part were not loaded.
  EXPECT_TRUE(decider.decide(false, "u", false, 1, "/u/waiting"));
}

TEST(SourceDecider, ActiveCollectionNeedsALiveMembership) {
  PipelineRig rig;
  fillLibrary(rig);
  EXPECT_TRUE(inActiveCollection(*rig.db, "f-live"));
  EXPECT_FALSE(inActiveCollection(*rig.db, "f-left"));
  // The membership row is left as it is, so the answer can only change because the collection
  // itself is looked at.
  execute(rig, "UPDATE collections SET deleted_hlc = 'x' WHERE id = ?", {DbValue(rig.collectionId)});
  EXPECT_FALSE(inActiveCollection(*rig.db, "f-live"));
}

}  // namespace
}  // namespace ombrel::folder_import

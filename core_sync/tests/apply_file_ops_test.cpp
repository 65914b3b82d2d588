/*
 * Exercises how one replica merges file ops: add, meta update, trash, restore, private flags,
 * joining a collection and deletion. Each test applies ops in a chosen arrival order and then
 * reads the rows back, because the outcome must follow the stamps the ops carry, not the order
 * they came in. Groups of columns such as meta, trash state and each private flag are guarded by a
 * stamp of their own, and a deletion overrides them all. The result of apply says whether the op
 * changed anything, so a false is checked as carefully as a stored value.
 */
#include <gtest/gtest.h>

#include "core_sync/tests/replicator_fixtures.h"

namespace ombrel::sync {
namespace {

using fixtures::at;
using fixtures::stamped;

// The coordinates 48.5 and 2.25 have exact binary forms, so the plain equality check on lat needs
// no tolerance.
constexpr const char* kMeta = R"({"captureMs":1700000000000,"kind":"image","lat":48.5,"lon":2.25})";

struct FileOpsTest : ::testing::Test {
  fixtures::TestLibrary library;
  fixtures::Replica replica{library};

  void SetUp() override {
    // The collection goes in with stamp 100, earlier than every op the tests apply, so that files
    // added to c1 find it in place. Only the fixture's own replica gets it; replicas that a test
    // builds for itself start without it.
    auto album = std::make_shared<CollectionCreated>(library.collectionCreated("c1", "Trip"));
    album->hlc = at(100);
    replica.apply(album);
  }
  // Creation facts such as the byte size come from the library fixture; only the stamp and the
  // meta vary between calls.
  OpPtr added(int64_t ms, const std::string& meta = kMeta, const std::string& node = "dev-a") {
    auto op = std::make_shared<FileAdded>(library.fileAdded("f1", "c1", meta));
    op->hlc = at(ms, node);
    return op;
  }
  // Works for op types that need nothing but a file id, which here are trash, restore and delete.
  template <class T>
  OpPtr fileOp(int64_t ms) {
    auto op = stamped<T>(at(ms));
    op->fileId = "f1";
    return op;
  }
  OpPtr metaUpdate(int64_t ms, const std::string& meta) {
    auto op = stamped<FileMetaUpdated>(at(ms));
    op->fileId = "f1";
    // The meta travels sealed for f1, so a replica that has no key for the file can store it but
    // not read it.
    op->meta = library.sealMeta("f1", meta);
    return op;
  }
};

TEST_F(FileOpsTest, AddedFileTakesItsFactsMembershipAndOpensItsMeta) {
  EXPECT_TRUE(replica.apply(added(1000)));
  auto row = replica.file("f1");
  EXPECT_EQ(row->createdHlc(), at(1000).toString());
  EXPECT_EQ(row->primaryCollectionId(), "c1");
  // This 1000 is the size the library fixture fills in, not the stamp: an add stamped 2000 further
  // down stores the same number.
  EXPECT_EQ(row->originalBytes(), 1000);
  EXPECT_EQ(row->fileEncVersion(), 2);
  EXPECT_EQ(row->metaJson(), kMeta);
  EXPECT_EQ(row->captureMs(), 1'700'000'000'000);
  EXPECT_EQ(row->lat(), 48.5);
  auto member = replica.membership("f1", "c1");
  ASSERT_TRUE(member);
  EXPECT_TRUE(member->fileKeyWrappedJson().has_value());
  EXPECT_FALSE(member->removed());
  // Applied again: nothing changes.
  auto before = fixtures::canonicalDump(replica, library);
  // An equal stamp does not count as newer, so a repeated op reports no change. The dump
  // comparison also catches a write that the return value failed to report.
  EXPECT_FALSE(replica.apply(added(1000)));
  EXPECT_EQ(fixtures::canonicalDump(replica, library), before);
}

TEST_F(FileOpsTest, TrashStateFollowsTheNewerStampAndKeepsTheWritersTime) {
  struct Case {
    // The pairs are listed in arrival order, which differs from stamp order in the cases that
    // matter.
    std::vector<std::pair<bool, int64_t>> ops;  // trashed?, stamp
    std::optional<int64_t> trashedMs;
  };
  const Case cases[] = {
      {{{true, 2000}}, 2000},
      {{{true, 2000}, {false, 1500}}, 2000},  // an older restore arriving later loses
      {{{false, 3000}, {true, 2000}}, std::nullopt},
      {{{true, 2000}, {false, 3000}, {true, 2500}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case needs an empty replica, because the winning stamp stays on the row and would
    // decide the next case too. In the last case the trash at 2500 is newer than the first trash
    // at 2000, but it loses to the restore at 3000, so the file ends up not trashed.
    fixtures::Replica fresh{library};
    for (auto [trashed, ms] : c.ops)
      fresh.apply(trashed ? fileOp<FileTrashed>(ms) : fileOp<FileRestored>(ms));
    EXPECT_EQ(fresh.file("f1")->trashedMs(), c.trashedMs);
  }
}

// A caller that read the files' trash state in its transaction hands it over, and the index ends as if each
// row had been read again: a tombstone still refuses, a stored newer stamp still wins, a second op on the
// same file in the list sees the first one's stamp, and files left out are read as before.
TEST_F(FileOpsTest, TrashStateHandedOverEndsAsReadingTheRows) {
  struct Step {
    const char* file;
    bool trashed;
    int64_t ms;
  };
  // Each file stands for one situation. The file "newer" already holds 9000, above anything in the
  // list; "left" has a row whose state is not handed over; "unread" has no row at all.
  const std::vector<Step> before = {{"live", false, 500},
                                    {"newer", true, 9000},
                                    {"gone", true, 600},
                                    {"left", true, 700},
                                    {"twice", true, 800}};
  // For "twice", the stored 800 loses to the restore at 3000, and the trash at 2500 must then be
  // measured against 3000, not against the 800 that was handed over. For "live", the trash at 2000
  // wins over 500 and the restore at 1000 then loses.
  const std::vector<Step> list = {{"live", true, 2000},   {"newer", false, 2100}, {"gone", false, 2200},
                                  {"left", false, 2300},  {"twice", false, 3000}, {"twice", true, 2500},
                                  {"unread", true, 2400}, {"live", false, 1000}};
  auto opsOf = [](const std::vector<Step>& steps) {
    std::vector<OpPtr> ops;
    for (const auto& step : steps) {
      if (step.trashed) {
        auto op = stamped<FileTrashed>(at(step.ms));
        op->fileId = step.file;
        ops.push_back(op);
      } else {
        auto op = stamped<FileRestored>(at(step.ms));
        op->fileId = step.file;
        ops.push_back(op);
      }
    }
    return ops;
  };
  fixtures::Replica reading{library}, handed{library};
  // Both replicas get the same history first, so a difference at the end can only come from the
  // last call.
  for (auto* replica : {&reading, &handed}) {
    for (const auto& op : opsOf(before))
      replica->apply(op);
    // The deletion at 1500 is older than the restore at 2200 in the list, so that restore is
    // refused because of the tombstone and not because of its stamp.
    auto gone = stamped<FileDeleted>(at(1500));
    gone->fileId = "gone";
    replica->apply(gone);
  }
  KnownTrashStates known;
  // The states are read before the list is applied, as a caller would do it. The file "unread"
  // cannot be here, since it has no row to read yet.
  for (const char* id : {"live", "newer", "gone", "twice"}) {
    auto row = handed.file(id);
    known[id] = {row->deletedHlc().has_value(), row->trashHlc()};
  }
  const auto ops = opsOf(list);
  reading.index->call([&](db::DbContext& context) { reading.replicator.applyAll(context, ops); });
  // The map is passed as a variable that the call may change: afterwards it holds the new states,
  // which the loop at the end compares with the rows.
  handed.index->call([&](db::DbContext& context) { handed.replicator.applyAllKnowing(context, ops, known); });

  EXPECT_EQ(fixtures::firstDifference(fixtures::canonicalDump(handed, library),
                                      fixtures::canonicalDump(reading, library)),
            "");
  // The marker for the newest applied stamp must move in the same way on both paths, even though
  // some ops in the list lose.
  EXPECT_EQ(handed.kv("newestAppliedHlc"), reading.kv("newestAppliedHlc"));
  EXPECT_EQ(handed.file("twice")->trashedMs(), std::nullopt);
  EXPECT_EQ(handed.file("newer")->trashedMs(), 9000);
  EXPECT_EQ(handed.file("unread")->trashedMs(), 2400);
  // The states handed over are the rows' states after the list.
  for (const auto& [id, state] : known) {
    auto row = handed.file(id);
    EXPECT_EQ(state.trashHlc, row->trashHlc()) << id;
    EXPECT_EQ(state.deleted, row->deletedHlc().has_value()) << id;
  }
}

TEST_F(FileOpsTest, PrivateFlagsOnlyTouchTheFlagsTheyCarry) {
  // Favorite is left unset here, so this op must not write that flag or its stamp, even though it
  // touches the same row.
  auto both = stamped<FilePrivateUpdated>(at(2000));
  both->fileId = "f1";
  both->archived = true;
  both->hidden = true;
  auto favorite = stamped<FilePrivateUpdated>(at(1000));
  favorite->fileId = "f1";
  favorite->favorite = true;
  EXPECT_TRUE(replica.apply(both));
  EXPECT_TRUE(replica.apply(favorite));  // older, but its field has never been written
  auto row = replica.file("f1");
  EXPECT_TRUE(row->favorite());
  EXPECT_TRUE(row->archived());
  EXPECT_EQ(row->archivedHlc(), at(2000).toString());
  EXPECT_EQ(row->hiddenHlc(), at(2000).toString());
  // With no flag set there is nothing to write, and even the newest stamp of the test changes
  // nothing.
  auto nothing = stamped<FilePrivateUpdated>(at(9000));
  nothing->fileId = "f1";
  EXPECT_FALSE(replica.apply(nothing));
}

TEST_F(FileOpsTest, MetaUpdateBeforeTheAddKeepsTheNewerMeta) {
  const std::string newer = R"({"captureMs":5,"kind":"video"})";
  EXPECT_TRUE(replica.apply(metaUpdate(2000, newer)));
  auto bare = replica.file("f1");
  // The update makes a row by itself. Its empty creation stamp marks a file whose add has not
  // arrived yet.
  EXPECT_EQ(bare->createdHlc(), "");
  EXPECT_EQ(bare->metaJson(), std::nullopt);  // no key yet
  // The add is older than the stored meta but still reports a change, because the creation facts
  // and the membership were missing. Its own meta loses, 1000 against 2000.
  EXPECT_TRUE(replica.apply(added(1000)));
  auto row = replica.file("f1");
  EXPECT_EQ(row->createdHlc(), at(1000).toString());
  EXPECT_EQ(row->metaHlc(), at(2000).toString());
  // The membership brought the key, so the newer meta opened.
  EXPECT_EQ(row->metaJson(), newer);
  EXPECT_EQ(row->kind(), "video");
  // The 1500 is newer than the add but older than the stored meta, which shows that the meta is
  // compared with its own stamp and not with the creation stamp.
  EXPECT_FALSE(replica.apply(metaUpdate(1500, kMeta)));
}

TEST_F(FileOpsTest, SecondAddKeepsTheFirstCreationFacts) {
  EXPECT_TRUE(replica.apply(added(2000)));
  auto again = std::make_shared<FileAdded>(library.fileAdded("f1", "c1", kMeta));
  again->hlc = at(1000);
  // A size unlike the stored one makes an unwanted overwrite visible.
  again->originalBytes = 5;
  again->collectionId = "c1";
  // Older: its meta loses and its membership is older; only a missing key could still be filled.
  EXPECT_FALSE(replica.apply(again));
  EXPECT_EQ(replica.file("f1")->originalBytes(), 1000);
  again->hlc = at(3000);
  // The newer add is accepted for its meta, whose stamp moves to 3000, while the size stays as the
  // first add left it.
  EXPECT_TRUE(replica.apply(again));
  EXPECT_EQ(replica.file("f1")->originalBytes(), 1000);
  EXPECT_EQ(replica.file("f1")->metaHlc(), at(3000).toString());
}

TEST_F(FileOpsTest, DeletionLeavesATombstoneThatRefusesEveryLaterFileOp) {
  // Deleted before it was ever seen.
  EXPECT_TRUE(replica.apply(fileOp<FileDeleted>(5000)));
  EXPECT_EQ(replica.file("f1")->deletedHlc(), at(5000).toString());
  // One of these is older than the deletion at 5000 and two are newer. All are refused, so no
  // stamp brings a deleted file back.
  for (const OpPtr& late : {added(1000), metaUpdate(6000, kMeta), fileOp<FileTrashed>(6000)})
    EXPECT_FALSE(replica.apply(late)) << late->kind();
  auto join = stamped<FileAddedToCollection>(at(6000));
  join->fileId = "f1";
  join->collectionId = "c1";
  join->fileKeyByCollectionKey = library.fileKeyWrapped("f1", "c1");
  EXPECT_FALSE(replica.apply(join));
  EXPECT_EQ(replica.count("file_collections"), 0);
  EXPECT_EQ(replica.file("f1")->createdHlc(), "");
  // An older deletion changes nothing; a newer one moves the stamp.
  EXPECT_FALSE(replica.apply(fileOp<FileDeleted>(4000)));
  EXPECT_TRUE(replica.apply(fileOp<FileDeleted>(7000)));
  EXPECT_EQ(replica.file("f1")->deletedHlc(), at(7000).toString());
}

TEST_F(FileOpsTest, MembershipsThatArrivedBeforeAnyFileRowGoWithTheDeletion) {
  // Otherwise whether a deleted file keeps a membership would depend on the order ops arrived in.
  auto join = stamped<FileAddedToCollection>(at(1000));
  join->fileId = "f1";
  join->collectionId = "c1";
  join->fileKeyByCollectionKey = library.fileKeyWrapped("f1", "c1");
  // Joining a collection stores the membership alone and makes no file row, so the deletion below
  // has to clear memberships even when it finds no row for the file.
  EXPECT_TRUE(replica.apply(join));
  EXPECT_EQ(replica.file("f1"), std::nullopt);
  EXPECT_TRUE(replica.apply(fileOp<FileDeleted>(2000)));
  EXPECT_EQ(replica.count("file_collections"), 0);
}

TEST_F(FileOpsTest, DeletingALiveFileEmptiesEveryColumnAndItsMemberships) {
  replica.apply(added(1000));
  // Trash state and a flag are set first, so that the empty values expected below prove a reset
  // and not columns that were never written.
  replica.apply(fileOp<FileTrashed>(1100));
  auto flags = stamped<FilePrivateUpdated>(at(1200));
  flags->fileId = "f1";
  flags->favorite = true;
  replica.apply(flags);
  EXPECT_TRUE(replica.apply(fileOp<FileDeleted>(2000)));
  EXPECT_EQ(replica.count("file_collections"), 0);
  auto rows = replica.rows("files");
  // Stops the test here if the row is missing, since the next check reads the first element.
  ASSERT_EQ(rows.size(), 1u);
  // Only the id and the deletion stamp survive. The stamps of meta, flags and trash are emptied
  // along with their values, so nothing of the file's content or history stays in the tombstone.
  EXPECT_EQ(rows[0],
            "id='f1' created_hlc='' meta_sealed='' meta_json=NULL meta_hlc='' primary_collection_id=NULL "
            "original_bytes=0 thumb_s_bytes=0 thumb_l_bytes=0 file_enc_version=0 blob_enc_version=0 "
            "capture_ms=NULL tz_offset_min=NULL content_hash=NULL mime=NULL kind=NULL width=NULL height=NULL "
            "duration_ms=NULL size_bytes=NULL file_name=NULL pair_id=NULL pair_role=NULL lat=NULL lon=NULL "
            "capture_source=NULL quarter_turns=0 edit_json=NULL favorite=0 favorite_hlc='' archived=0 "
            "archived_hlc='' hidden=0 hidden_hlc='' trashed_ms=NULL trash_hlc='' deleted_hlc='" +
                at(2000).toString() + "'");
}

}  // namespace
}  // namespace ombrel::sync

/*
 * Checks that OpWriter stamps an op, applies it through the replicator and queues it in the outbox
 * as one unit. Most tests write through the writer of a rig and then compare two records: the ops
 * the fake replicator was given, and the rows read back from the outbox. Both must agree in order,
 * text and stamp, and the kv entry "newestAppliedHlc" follows the last stamp. When applying, the
 * caller's bookkeeping or the surrounding transaction fails, none of that may remain. Other tests
 * cover which ops the convenience methods write and which they leave out.
 */
#include "core_sync/src/op_writer.h"

#include <gtest/gtest.h>

#include <set>

#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/library_locked.h"
#include "core_sync/tests/fake_replicator.h"
#include "core_sync/tests/log_flush_counter.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"

namespace ombrel::sync {
namespace {

using db::DbValue;
using db::fixtures::addFile;
using db::fixtures::TestIndex;

// Copies of the row's values, so a test can keep them after the query's rows are gone.
struct OutboxEntry {
  std::string opJson;
  std::string hlc;
  int64_t createdMs;
};

// Reads only rows not yet sent. The tests rely on getting them in the order they were written.
std::vector<OutboxEntry> outbox(TestIndex& index) {
  std::vector<OutboxEntry> rows;
  for (const auto& row : db::unsentOutbox(*index))
    rows.push_back({row.opJson(), row.hlc(), row.createdMs()});
  return rows;
}

// The members build on one another in this order: the rig needs the index and the clock, and
// writer refers into the rig. The device clock gives the rows' creation time, while the stamps
// come from the rig's own time.
struct OpWriterTest : ::testing::Test {
  TestIndex index;
  testing::FakeClock deviceClock{42};
  fakes::WriterRig rig{*index, deviceClock};
  OpWriter& writer = rig.writer;
};

TEST_F(OpWriterTest, WritesStampApplyAndQueueInOrder) {
  auto op = std::make_shared<FileTrashed>();
  op->fileId = "a";
  // A stamp the op brings along does not count; the writer replaces it with one of its own device.
  op->hlc = Hlc(99, 9, "elsewhere");
  auto first = writer.write(op);
  // The same op can be written twice because the test still holds it, so each write stamps a copy.
  auto second = writer.write(op);
  EXPECT_EQ(first->hlc, Hlc(rig.nowMs, 0, "dev"));
  EXPECT_TRUE(second->hlc > first->hlc);
  auto rows = outbox(index);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].hlc, first->hlc.toString());
  EXPECT_EQ(rows[0].opJson, opJsonText(*first));
  EXPECT_EQ(rows[1].hlc, second->hlc.toString());
  // This is the value of the device clock, not the time inside the stamp.
  EXPECT_EQ(rows[0].createdMs, 42);
  EXPECT_EQ(db::getKv(*index, "newestAppliedHlc"), second->hlc.toString());
}

// An op commits without a flush of its own: the outbox's read for a push flushes every op before it, once.
TEST(OpWriterFlushes, OpsReachTheDiskWhenTheOutboxIsReadNotAtEachWrite) {
  db::testing_support::LogFlushCounter counter;
  TestIndex index;
  testing::FakeClock deviceClock{42};
  fakes::WriterRig rig{*index, deviceClock};
  auto op = std::make_shared<FileTrashed>();
  op->fileId = "a";
  // The first write may start a fresh log, whose header SQLite flushes by itself.
  rig.writer.write(op);
  // Takes the count so far and drops it, so that only the flushes from here on are measured.
  counter.take();
  for (int i = 0; i < 3; ++i) {
    rig.writer.write(op);
    rig.writer.writeAll(std::vector<OpPtr>{op, op});
  }
  EXPECT_EQ(counter.take(), 0);
  // One write before the loop and three rounds of one and two make ten. This read is also what
  // causes the single flush counted next.
  EXPECT_EQ(outbox(index).size(), 10u);
  EXPECT_EQ(counter.take(), 1);
}

// An op handed over that nobody else holds is the very op applied, queued and answered; one still held
// elsewhere, or twice in the list, is copied, and the held op keeps its stamp.
TEST_F(OpWriterTest, HandedOverOpsAreStampedThemselvesHeldOnesNever) {
  // Answers the only reference to a new op, so each test line decides for itself whether anyone
  // else holds it.
  auto trashed = [](const std::string& id) {
    auto op = std::make_shared<FileTrashed>();
    op->fileId = id;
    return OpPtr(op);
  };
  const OpPtr held = trashed("held");
  OpPtr alone = trashed("alone");
  const Op* aloneObject = alone.get();
  EXPECT_EQ(writer.write(std::move(alone)).get(), aloneObject);
  // Passing a copy of the pointer leaves two holders, so the writer has to stamp another object.
  EXPECT_NE(writer.write(OpPtr(held)).get(), held.get());
  OpPtr twice = trashed("twice");
  OpPtr inList = trashed("inList");
  const Op* inListObject = inList.get();
  std::vector<OpPtr> list{held, twice, std::move(inList), twice};
  // After this only the list holds the op, but in two places. Stamping it in place for both would
  // give two entries the same stamp.
  twice.reset();
  writer.writeAll(std::move(list));
  const auto& applied = rig.replicator.applied;
  ASSERT_EQ(applied.size(), 6u);
  EXPECT_EQ(applied[0].get(), aloneObject);
  // Two single writes come first, so the list starts at index 2 and its third entry is at index 4.
  EXPECT_EQ(applied[4].get(), inListObject);
  std::set<const Op*> objects;
  for (const auto& op : applied)
    objects.insert(op.get());
  // Six different objects, although two ops were written twice. The replicator still holds them
  // all, so no address can have been used again.
  EXPECT_EQ(objects.size(), 6u);
  EXPECT_FALSE(objects.count(held.get()));
  EXPECT_EQ(held->hlc, Hlc::zero());
  auto rows = outbox(index);
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].opJson, opJsonText(*applied[i])) << i;
    EXPECT_EQ(rows[i].hlc, applied[i]->hlc.toString()) << i;
    if (i > 0) {
      // Stamps rise strictly, across separate calls as well as inside one list.
      EXPECT_TRUE(applied[i]->hlc > applied[i - 1]->hlc) << i;
    }
  }
  EXPECT_EQ(rig.replicator.kinds(),
            (std::vector<std::string>{"fileTrashed:alone", "fileTrashed:held", "fileTrashed:held",
                                      "fileTrashed:twice", "fileTrashed:inList", "fileTrashed:twice"}));
}

TEST_F(OpWriterTest, WriteAllSharesOneTransactionAndTime) {
  // An empty list writes no row and applies nothing.
  writer.writeAll({});
  EXPECT_TRUE(outbox(index).empty());
  EXPECT_TRUE(rig.replicator.applied.empty());
  writer.setArchived({"a", "b", "c"}, true);
  auto rows = outbox(index);
  ASSERT_EQ(rows.size(), 3u);
  // Here the stamps are compared as text. Their fixed widths make the text order follow the stamp
  // order.
  EXPECT_LT(rows[0].hlc, rows[1].hlc);
  EXPECT_LT(rows[1].hlc, rows[2].hlc);
  EXPECT_EQ(rows[0].createdMs, rows[2].createdMs);
  EXPECT_EQ(db::getKv(*index, "newestAppliedHlc"), rows[2].hlc);
  // The op ends right after the archived flag, so the flags that were not asked for are absent.
  EXPECT_EQ(rows[0].opJson.find(R"("fileId":"a","archived":true})") != std::string::npos, true);
}

TEST_F(OpWriterTest, BookkeepingAlongsideLandsOrFailsWithTheOps) {
  auto op = std::make_shared<FileTrashed>();
  op->fileId = "a";
  // The callback gets the database context of the transaction that writes the ops, so its row
  // commits together with them.
  writer.writeAll({op}, [](db::DbContext& context) {
    context.execute("INSERT INTO kv (key, value) VALUES ('note', 'a')");
  });
  EXPECT_EQ(db::getKv(*index, "note"), "a");
  EXPECT_EQ(outbox(index).size(), 1u);
  EXPECT_THROW(writer.writeAll({op},
                               [](db::DbContext& context) {
                                 context.execute("INSERT INTO kv (key, value) VALUES ('note2', 'b')");
                                 // Thrown after the insert, to show that both the row just added
                                 // and the op of this call are undone, and that the caller still
                                 // sees the exception.
                                 throw std::runtime_error("bookkeeping failed");
                               }),
               std::runtime_error);
  EXPECT_EQ(db::getKv(*index, "note2"), std::nullopt);
  EXPECT_EQ(outbox(index).size(), 1u);
}

// Ops written inside the caller's transaction land with its commit, and an inner level that fails takes
// only its own ops with it.
TEST_F(OpWriterTest, OpsWithinTheCallersTransactionShareItsFate) {
  auto trash = [](const char* id) {
    auto op = std::make_shared<FileTrashed>();
    op->fileId = id;
    return op;
  };
  index->call([&](db::DbContext& context) {
    context.transaction([&] {
      writer.writeWithin(context, trash("a"));
      try {
        // A transaction inside a transaction: its failure undoes "b" and "c" but leaves "a",
        // written one level further out.
        context.transaction([&] {
          writer.writeAllWithin(context, {trash("b"), trash("c")});
          // Caught outside the inner level but inside the outer one, so the outer transaction goes
          // on and can still take "d".
          throw std::runtime_error("this level fails");
        });
      } catch (const std::runtime_error&) {
      }
      writer.writeAllWithin(context, {trash("d")});
    });
  });
  auto rows = outbox(index);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].opJson.find("\"a\""), std::string::npos);
  EXPECT_NE(rows[1].opJson.find("\"d\""), std::string::npos);

  // Nobody catches the exception inside this time, so the outer level is undone as well and "e"
  // never reaches the outbox.
  EXPECT_THROW(index->call([&](db::DbContext& context) {
    context.transaction([&] {
      writer.writeWithin(context, trash("e"));
      throw std::runtime_error("the whole merge fails");
    });
  }),
               std::runtime_error);
  EXPECT_EQ(outbox(index).size(), 2u);
}

TEST_F(OpWriterTest, StaysAheadOfAppliedStamps) {
  // Another device's op far ahead of this clock was applied to the index.
  Hlc ahead(rig.nowMs + 3'600'000, 4, "other");
  // Stored after the writer was built, so the writer has to look at the entry when it writes and
  // not only at the start.
  index->putKv("newestAppliedHlc", ahead.toString());
  auto stamped = writer.setLibrarySetting("trash.retentionDays", "14");
  // The time of the stored stamp is an hour ahead and is kept; the counter goes from 4 to 5 and
  // the node is the writer's own.
  EXPECT_EQ(stamped->hlc, Hlc(ahead.wallMs(), 5, "dev"));
  // An entry that cannot be read does not stop the write, and the next stamp still follows the
  // last one given.
  index->putKv("newestAppliedHlc", "not a stamp");
  EXPECT_TRUE(writer.setLibrarySetting("k", "v")->hlc > stamped->hlc);
}

TEST_F(OpWriterTest, FailedApplyLeavesNothingBehind) {
  addFile(index, "a");
  rig.replicator.failOn = "fileTrashed";
  // The list form and the single form are both tried, as each has to undo its work.
  EXPECT_THROW(writer.trashFiles({"a"}), std::runtime_error);
  EXPECT_THROW(writer.trashFile("a"), std::runtime_error);
  EXPECT_TRUE(outbox(index).empty());
  // The file's row, the outbox and the newest stamp all stay as they were before the failed calls.
  EXPECT_FALSE(db::fileById(*index, "a")->trashedMs());
  EXPECT_FALSE(db::getKv(*index, "newestAppliedHlc"));
  // Stamps are not reused after a failure.
  rig.replicator.failOn.clear();
  auto next = writer.trashFile("a");
  // The failed writes used up their stamps, so the counter has already moved on from 0.
  EXPECT_GT(next->hlc.counter(), 0);
}

TEST_F(OpWriterTest, TrashAndRestoreCarryLiveCompanions) {
  // Pair p is one file and its clip. Pair q has two files without the clip role beside its clip,
  // so one of them stays live when the other is trashed.
  addFile(index, "still", "pair_id = 'p'");
  addFile(index, "clip", "pair_id = 'p', pair_role = 'clip'");
  addFile(index, "still2", "pair_id = 'q'");
  addFile(index, "other", "pair_id = 'q'");
  addFile(index, "clip2", "pair_id = 'q', pair_role = 'clip'");
  // The clip is trashed along with its file, but the answer is the op of the file that was asked
  // for.
  auto first = writer.trashFile("still");
  EXPECT_EQ(first->payload()["fileId"], "still");
  // No op for "clip2" follows, as "other" still stands in the same pair. The restore after it does
  // name the clip.
  writer.trashFiles({"still2"});
  writer.restoreFiles({"still2"});
  // This id has no row in the index. The op is written all the same, without a companion.
  writer.trashFile("plain");
  EXPECT_EQ(rig.replicator.kinds(),
            (std::vector<std::string>{"fileTrashed:still", "fileTrashed:clip", "fileTrashed:still2",
                                      "fileRestored:still2", "fileRestored:clip2", "fileTrashed:plain"}));
  writer.restoreFile("still");
  EXPECT_EQ(rig.replicator.kinds().back(), "fileRestored:clip");
  auto rows = outbox(index);
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_LT(rows[i - 1].hlc, rows[i].hlc);
}

TEST_F(OpWriterTest, DeletedContentsOnlyWhenTheStateChanges) {
  index.exec("INSERT INTO deleted_contents (fingerprint, deleted) VALUES ('gone', 1), ('back', 0)");
  // "gone" is already deleted and is passed over, "new" counts once although it is given twice,
  // and "back" changes from not deleted to deleted.
  writer.setDeletedContents({"gone", "new", "new", "back"});
  // A fingerprint without a record counts as not deleted, so clearing "unknown" changes nothing
  // and only "gone" gets an op.
  writer.setDeletedContents({"unknown", "gone"}, false);
  writer.setDeletedContents({});
  std::vector<std::string> written;
  for (const auto& op : rig.replicator.applied) {
    const auto& set = dynamic_cast<const DeletedContentSet&>(*op);
    // A plus stands for deleted and a minus for no longer deleted.
    written.push_back(set.fingerprint + (set.deleted ? "+" : "-"));
  }
  EXPECT_EQ(written, (std::vector<std::string>{"new+", "back+", "gone-"}));
}

// Lists whose every fingerprint is recorded as deleted, alone and across slices of the IN list, next to a
// slice with one that is not.
TEST_F(OpWriterTest, DeletedContentsAllRecordedAlreadyWriteOnlyWhatChanges) {
  std::vector<std::string> many;
  for (int i = 0; i < 1'200; ++i)
    many.push_back("fp" + std::to_string(i));
  for (const auto& fingerprint : many)
    index.exec("INSERT INTO deleted_contents (fingerprint, deleted) VALUES ('" + fingerprint + "', 1)");
  // The one entry that differs lies behind the first thousand, so a check that looked only at the
  // start of the list would miss it.
  index.exec("UPDATE deleted_contents SET deleted = 0 WHERE fingerprint = 'fp1100'");
  struct Case {
    std::vector<std::string> fingerprints;
    bool deleted;
    std::vector<std::string> written;
  };
  const std::vector<Case> cases = {
      {{"fp3", "fp7"}, true, {}},
      {std::vector<std::string>(many.begin(), many.begin() + 1'000), true, {}},
      {many, true, {"fp1100+"}},
      {{"fp3", "fp7", "fp3"}, false, {"fp3-", "fp7-"}},
  };
  for (const auto& c : cases) {
    // The replicator collects ops over all writes, so the list is emptied to see those of this
    // case alone.
    rig.replicator.applied.clear();
    writer.setDeletedContents(c.fingerprints, c.deleted);
    std::vector<std::string> written;
    for (const auto& op : rig.replicator.applied) {
      const auto& set = dynamic_cast<const DeletedContentSet&>(*op);
      written.push_back(set.fingerprint + (set.deleted ? "+" : "-"));
    }
    EXPECT_EQ(written, c.written) << c.fingerprints.size() << " fingerprints, deleted " << c.deleted;
  }
}

TEST_F(OpWriterTest, ConvenienceWritersBuildTheirOps) {
  // An empty list of stores is written as no "stores" member, while the list for the collection is
  // sorted and loses its repeated entry.
  writer.setFilePlacement({"a", "b"}, std::vector<std::string>{});
  writer.setCollectionPlacement("c", std::vector<std::string>{"s2", "s1", "s2"});
  // The encryption versions are not passed in: the writer sets 2 for the file and 1 for the blobs.
  writer.addFile("f", "c", Json::object({{"n", "x"}}), "meta", 10, 2, 3);
  // This form takes no time and leaves "sinceMs" out; the single form below is given 77 and writes
  // it.
  writer.filesLeaving({{"f", "s1"}});
  writer.fileLeaving("f", "s2", 77);
  std::vector<std::string> texts;
  for (const auto& op : rig.replicator.applied)
    texts.push_back(compactJson(op->payload()));
  EXPECT_EQ(
      texts,
      (std::vector<std::string>{
          R"({"fileId":"a"})", R"({"fileId":"b"})", R"({"collectionId":"c","stores":["s1","s2"]})",
          R"({"fileId":"f","collectionId":"c","fileKeyByCollectionKey":{"n":"x"},"meta":"meta","fileEncVersion":2,"blobEncVersion":1,"originalBytes":10,"thumbSBytes":2,"thumbLBytes":3})",
          R"({"fileId":"f","storeId":"s1"})", R"({"fileId":"f","storeId":"s2","sinceMs":77})"}));
}

// The outbox rows of a batch and of single writes each hold their own op's text and stamp, whatever the
// device id holds, however the texts' lengths change from one op to the next and however long the batch.
TEST(OpWriterOutbox, EachRowHoldsItsOpsTextAndStamp) {
  for (const std::string& device :
       {std::string("dev"), std::string("d\"q\\"), std::string("caf\xc3\xa9"), std::string(80, 'd')}) {
    TestIndex index;
    fakes::FakeReplicator replicator;
    // The clock stands still, so the stamps of one device differ only in their counter and any
    // mix-up between rows shows.
    HlcClock clock(device, [] { return int64_t{1'700'000'000'000}; });
    OpWriter writer(*index, replicator, clock, device);
    auto added = std::make_shared<FileAdded>();
    added->fileId = "f";
    // A long text followed by a short and then a middling one: anything left over from the text
    // before would show in the next row.
    added->meta = std::string(300, 'm');
    auto trashed = std::make_shared<FileTrashed>();
    trashed->fileId = "f";
    auto flagged = std::make_shared<FilePrivateUpdated>();
    flagged->fileId = "a much longer file id than the one before";
    flagged->hidden = true;
    writer.writeAll({added, trashed, flagged, trashed});
    writer.write(trashed);
    writer.write(added);
    std::vector<OpPtr> longBatch;
    for (int i = 0; i < 150; ++i)
      longBatch.push_back(i % 3 == 0 ? OpPtr(added) : i % 3 == 1 ? OpPtr(trashed) : OpPtr(flagged));
    writer.writeAll(longBatch);
    auto rows = outbox(index);
    // Four in the first batch, two single writes and 150 in the long batch make 156.
    ASSERT_EQ(rows.size(), 156u) << device;
    ASSERT_EQ(replicator.applied.size(), 156u);
    for (size_t i = 0; i < rows.size(); ++i) {
      const Op& op = *replicator.applied[i];
      EXPECT_EQ(rows[i].opJson, opJsonText(op)) << device << " " << i;
      EXPECT_EQ(rows[i].hlc, op.hlc.toString()) << device << " " << i;
      EXPECT_EQ(op.hlc.node(), device);
      // Reading the JSON undoes the escaping, so a device id with a quote or backslash must give
      // the same stamp as the plain text in the row's own column.
      EXPECT_EQ(parseJson(rows[i].opJson)->at("h"), rows[i].hlc);
    }
  }
}

TEST(OpWriterBuild, NeedsADeviceIdAndFoldsTheNewestStamp) {
  TestIndex index;
  fakes::FakeReplicator replicator;
  HlcClock clock("dev", [] { return int64_t{5}; });
  // The writer's device id is checked when it is built, before any op can be stamped without a
  // node.
  EXPECT_THROW(OpWriter(*index, replicator, clock, ""), LibraryLocked);
  index->putKv("newestAppliedHlc", Hlc(1000, 3, "x").toString());
  OpWriter writer(*index, replicator, clock, "dev");
  // The clock runs at 5, far behind the stored 1000. Building the writer alone moves it up to
  // exactly that stamp, with the other device's node and without counting on.
  EXPECT_EQ(clock.last(), Hlc(1000, 3, "x"));
}

}  // namespace
}  // namespace ombrel::sync

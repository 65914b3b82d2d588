/*
 * Checks cancelling uploads from the mark to the clean-up. `cancel`, `cancelCollections` and
 * `cancelOperation` take rows out of the queue's normal course, and a sweep then has the worker
 * let go of them and removes rows, slots, encrypted copies and stored objects. The sweep is
 * awaited with `waitIdle`, so the tests look at the index, the folders and the store only after
 * it. Further tests cover the upkeep that deletes finished operations and the two functions that
 * remove emptied folders.
 */
#include "features/upload/pipeline/upload_canceller.h"

#include <gtest/gtest.h>

#include "core_base/src/log.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/upload_operations_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "features/upload/pipeline/tests/fault_store.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using sync::db::DbContext;
using sync::db::DbValue;
using testing::PipelineRig;

// The worker side: answers at once (with `failure` when set) and counts the calls.
struct FakeWorker final : CancelledRowsStopper {
  void dropCancelled(std::function<void(std::exception_ptr)> done) override {
    ++calls;
    // `done` runs before this call returns, on the caller's thread, so the canceller has to cope
    // with an answer that arrives inside its own request. A null `failure` means success.
    done(failure);
  }
  std::atomic<int> calls = 0;
  // Not guarded by a lock, so tests change it only while the canceller is idle.
  std::exception_ptr failure;
};

// Keeps the lines logged while it lives.
struct LogLines final : LogSink {
  // The sink is set for the whole process and reset to none, not to an earlier one, so two of
  // these must not overlap.
  LogLines() { setLogSink(this); }
  ~LogLines() override { setLogSink(nullptr); }
  void write(LogLevel level, std::string_view scope, std::string_view message, std::string_view) override {
    std::lock_guard lock(mutex);
    // Lines below warning are dropped, and the last argument of `write` is ignored, so tests
    // compare only scope and message, joined as "scope: message".
    if (level >= LogLevel::warning) warnings.push_back(std::string(scope) + ": " + std::string(message));
  }
  // Gives a copy and clears nothing: a later call returns the earlier warnings too.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return warnings;
  }
  std::mutex mutex;
  std::vector<std::string> warnings;
};

// A canceller over a rig's index, store and folders.
struct CancelRig {
  explicit CancelRig(storage::ObjectStore* store = nullptr) : rig(store) {
    UploadCanceller::Hooks hooks;
    // The hooks may be called while the test's own thread goes on, so they take the mutex. Tests
    // read `finished` and `tidied` without it, but only after `waitIdle`.
    hooks.operationFinished = [this](const sync::db::UploadOperationRow& op) {
      std::lock_guard lock(mutex);
      finished.push_back(op.id());
    };
    hooks.tidyFolders = [this](const std::set<std::string>& ids) {
      std::lock_guard lock(mutex);
      tidied.insert(ids.begin(), ids.end());
    };
    // The store and the writer belong to the rig. The canceller wants shared pointers, so they are
    // wrapped with deleters that do nothing; otherwise they would be deleted twice.
    canceller = std::make_unique<UploadCanceller>(
        *rig.db, &worker, [this] { return std::shared_ptr<storage::ObjectStore>(&rig.store, [](auto*) {}); },
        [this] { return std::shared_ptr<sync::OpWriter>(rig.writer.get(), [](auto*) {}); }, rig.dir,
        rig.tempDir, clock, hooks);
  }

  int64_t queue(const std::string& sourceId, const std::string& kind = "staged_file",
                const std::string& status = "pending") {
    int64_t id = rig.queue(sourceId, kind).id();
    // The status is written straight into the table, so a row can start as `uploading`, `done` or
    // `failed` without a real upload.
    execute("UPDATE upload_queue SET status = ? WHERE id = ?", {DbValue(status), DbValue(id)});
    return id;
  }
  void execute(const std::string& sql, const std::vector<DbValue>& args) {
    rig.db->call([&](DbContext& context) { context.execute(sql, args); });
  }
  void setKv(const std::string& key, const std::string& value) {
    execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)", {DbValue(key), DbValue(value)});
  }
  // The query must name its number `n` and give at least one row, since the first is taken
  // unchecked. `COUNT(*)` without grouping gives exactly one, even when nothing matches.
  int64_t count(const std::string& sql) {
    return rig.db->call(
        [&](DbContext& context) { return sync::db::convertInteger(context.select(sql).front()["n"], "n"); });
  }
  // A staged file in a fresh drop-inbox slot.
  std::string staged(const std::string& slot) {
    // The file name is the same in each slot, so a slot name used twice in one rig would overwrite
    // the earlier file.
    fs::path file = rig.dir / "drop_inbox" / slot / "p.jpg";
    testing::writeFile(file, toBytes("x"));
    return file.string();
  }

  PipelineRig rig;
  testing::FakeClock clock{1'700'000'000'000};
  FakeWorker worker;
  std::mutex mutex;
  std::vector<int64_t> finished;
  std::set<std::string> tidied;
  // Declared last and so destroyed first: its hooks and pointers reach into the members above,
  // which have to be there until it is gone.
  std::unique_ptr<UploadCanceller> canceller;
};

TEST(UploadCanceller, CancellingTakesWaitingRowsAndTheSweepRemovesThem) {
  CancelRig c;
  // One row for each status, each with its own slot, so the checks can tell which files went along
  // with which rows.
  int64_t pending = c.queue(c.staged("a")), failed = c.queue(c.staged("b"), "plain_file", "failed");
  int64_t uploading = c.queue(c.staged("c"), "staged_file", "uploading");
  int64_t done = c.queue(c.staged("d"), "staged_file", "done");
  int64_t duplicate = c.queue(c.staged("e"), "staged_file", "duplicate");
  c.setKv("uploadExplicit:" + std::to_string(pending), "1");

  // Only finished rows: nothing taken and no operation made.
  int64_t operations = c.count("SELECT COUNT(*) AS n FROM upload_operations");
  // Finished rows cannot be cancelled: the count is 0 and the worker is not asked to stop
  // anything.
  EXPECT_EQ(c.canceller->cancel({done, duplicate}), 0);
  EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM upload_operations"), operations);
  EXPECT_EQ(c.worker.calls, 0);

  // Of five ids two are taken, the pending and the failed one. The uploading row is passed over
  // because in-flight rows need the second argument, and the last two are finished.
  EXPECT_EQ(c.canceller->cancel({pending, failed, uploading, done, duplicate}), 2);
  c.canceller->waitIdle();
  // At least one call, since the number of sweeps is not fixed.
  EXPECT_GE(c.worker.calls, 1);
  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, pending));
  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, failed));
  // The row's entry in the key-value table goes with it and does not outlive its id.
  EXPECT_FALSE(sync::db::getKv(*c.rig.db, "uploadExplicit:" + std::to_string(pending)));
  EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM upload_operations WHERE cancelled_ms IS NOT NULL"), 0);
  // The hook is told once for the operation that held both rows, not once for each row.
  EXPECT_EQ(c.finished.size(), 1u);
  EXPECT_EQ(c.tidied, std::set<std::string>{c.rig.collectionId});
  // Their slots went with them; the in-flight row and the finished ones are as they were.
  EXPECT_FALSE(fs::exists(c.rig.dir / "drop_inbox" / "a"));
  EXPECT_FALSE(fs::exists(c.rig.dir / "drop_inbox" / "b"));
  EXPECT_TRUE(fs::exists(c.rig.dir / "drop_inbox" / "c"));
  EXPECT_EQ(sync::db::queueRowById(*c.rig.db, uploading)->status(), "uploading");
  EXPECT_TRUE(sync::db::queueRowById(*c.rig.db, done));

  // With in-flight rows too, the uploading one goes.
  EXPECT_EQ(c.canceller->cancel({uploading}, true), 1);
  c.canceller->waitIdle();
  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, uploading));
  EXPECT_FALSE(fs::exists(c.rig.dir / "drop_inbox" / "c"));
}

TEST(UploadCanceller, CancellingCollectionsTakesTheirUnfinishedRowsOnly) {
  CancelRig c;
  int64_t pending = c.queue(c.staged("a")), failed = c.queue(c.staged("b"), "staged_file", "failed");
  int64_t done = c.queue(c.staged("d"), "staged_file", "done");
  int64_t elsewhere = c.queue(c.staged("e"));
  // Moves this row to another collection, since the rig queues into its own.
  c.execute("UPDATE upload_queue SET collection_id = 'other' WHERE id = ?", {DbValue(elsewhere)});
  // An empty set, or a collection without queued rows, ends before the worker is asked.
  c.canceller->cancelCollections({});
  c.canceller->cancelCollections({"nothing-queued"});
  EXPECT_EQ(c.worker.calls, 0);
  // An id without rows in the set does not keep the others from being taken.
  c.canceller->cancelCollections({c.rig.collectionId, "nothing-queued"});
  c.canceller->waitIdle();
  EXPECT_GE(c.worker.calls, 1);
  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, pending));
  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, failed));
  EXPECT_TRUE(sync::db::queueRowById(*c.rig.db, done));
  EXPECT_TRUE(sync::db::queueRowById(*c.rig.db, elsewhere));
}

TEST(UploadCanceller, TakingFoldersOutOfTheQueueTakesTheirUploadsInFlightToo) {
  CancelRig c;
  int64_t uploading = c.queue(c.staged("a"), "plain_file", "uploading");
  int64_t pending = c.queue(c.staged("b"), "plain_file");
  int64_t elsewhere = c.queue(c.staged("c"), "plain_file", "uploading");
  c.execute("UPDATE upload_queue SET collection_id = 'other' WHERE id = ?", {DbValue(elsewhere)});
  // Takes rows in flight without being told to, unlike `cancel`, which leaves them alone unless
  // its second argument is true.
  c.canceller->cancelCollections({c.rig.collectionId});
  c.canceller->waitIdle();
  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, uploading));
  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, pending));
  EXPECT_FALSE(fs::exists(c.rig.dir / "drop_inbox" / "a"));
  // An upload in flight of another folder goes on.
  ASSERT_TRUE(sync::db::queueRowById(*c.rig.db, elsewhere));
  EXPECT_EQ(sync::db::queueRowById(*c.rig.db, elsewhere)->status(), "uploading");
  EXPECT_TRUE(fs::exists(c.rig.dir / "drop_inbox" / "c"));
}

TEST(UploadCanceller, UnfinishedUploadsLeaveNothingBehindInTheBucketOrTheTemporaryFolder) {
  storage::MemoryObjectStore memory;
  // Calls go through the fault store, which can make them fail and count them, while the memory
  // store beneath shows what is really left.
  testing::FaultStore faults(memory);
  CancelRig c(&faults);
  auto& store = c.rig.store;
  int64_t op = sync::db::operationFor(*c.rig.db, "drop", "Dropped", c.clock.nowMs());

  // One row half sent in parts, with its encrypted copy in the temporary folder; one row whose temporary
  // path is gone, so its copy is found by its file id.
  int64_t parts = c.queue(c.staged("a"));
  // Started but not completed, so it shows up among the open multipart uploads until it is
  // aborted.
  std::string upload = store.createMultipartUpload("files/F1/original");
  store.put("files/F1/thumb_s", toBytes("t"), {});
  fs::path copy = c.rig.tempDir / "F1.bin";
  testing::writeFile(copy, toBytes("sealed"));
  c.execute("UPDATE upload_queue SET multipart_upload_id = ?, temp_path = ? WHERE id = ?",
            {DbValue(upload), DbValue(copy.string()), DbValue(parts)});
  // The saved state names the file id under "f". It links the row to `files/F1/` in the store.
  c.setKv("uploadState:" + std::to_string(parts), R"({"f":"F1"})");
  // This row has no `temp_path`; the id F2 in its state is all that leads to `F2.bin`.
  int64_t whole = c.queue(c.staged("b"), "staged_file", "failed");
  testing::writeFile(c.rig.tempDir / "F2.bin", toBytes("sealed"));
  store.put("files/F2/meta", toBytes("m"), {});
  c.setKv("uploadState:" + std::to_string(whole), R"({"f":"F2"})");
  c.execute("UPDATE upload_queue SET operation_id = ? WHERE id IN (?, ?)",
            {DbValue(op), DbValue(parts), DbValue(whole)});

  // The deletion of stored objects fails with a network error. The rest of the sweep must still go
  // through, and the file ids must be kept for a later try.
  faults.failOn("deleteMany", 1, [] { throw storage::StoreNetworkFailure("reset"); });
  c.canceller->cancelOperation(op, false);
  c.canceller->waitIdle();

  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, parts));
  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, whole));
  EXPECT_FALSE(sync::db::getKv(*c.rig.db, "uploadState:" + std::to_string(parts)));
  EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM upload_operations WHERE id = " + std::to_string(op)), 0);
  // Only the first row had a multipart upload, so there is exactly one to abort.
  EXPECT_EQ(faults.succeeded("abortMultipartUpload"), 1);
  EXPECT_TRUE(memory.listMultipartUploads("files/").empty());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(c.rig.tempDir / "F2.bin"));
  // The bucket refused the deletion: both files wait for a later purge.
  auto purges = parseJson(sync::db::getKv(*c.rig.db, "pendingPurges").value_or("[]"));
  // Both ids are noted although their rows are gone by now; this list is what still tells that
  // objects may be left in the store.
  EXPECT_EQ(*purges, Json::array({"F1", "F2"}));
}

TEST(UploadCanceller, WhatTheImportAddedStaysUnlessItsRemovalWasAsked) {
  for (bool removeUploaded : {false, true}) {
    SCOPED_TRACE(removeUploaded);
    CancelRig c;
    fs::path photo = c.staged("a");
    // Replaces the placeholder content with a real JPEG, because this row goes through the actual
    // pipeline.
    testing::writeFile(photo, testing::testJpeg(120, 90, removeUploaded ? 1 : 2));
    auto row = c.rig.queue(photo);
    ASSERT_EQ(c.rig.pipeline()->uploadRow(row).outcome, UploadOutcome::done);
    std::string fileId = *c.rig.row(row.id()).fileId();
    int64_t waiting = c.queue(c.staged("b"));
    // Puts the waiting row into the finished row's operation, so that one cancel meets both an
    // uploaded file and one still to come.
    c.execute("UPDATE upload_queue SET operation_id = ? WHERE id = ?",
              {DbValue(*row.operationId()), DbValue(waiting)});

    // Both rows leave the queue either way; the flag decides only about the file already in the
    // library.
    c.canceller->cancelOperation(*row.operationId(), removeUploaded);
    c.canceller->waitIdle();
    EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, row.id()));
    EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, waiting));
    // Asked for, the removal trashes the file once; otherwise no such event is sent.
    EXPECT_EQ(c.rig.replicator.count("fileTrashed"), removeUploaded ? 1 : 0);
    // The stored objects of a file in the library are never purged.
    EXPECT_TRUE(c.rig.store.head("files/" + fileId + "/original"));
  }
}

// A row's source id or temporary path holding ".." or a link never leads a deletion out of its folder.
TEST(UploadCanceller, RowsNeverPointTheRemovalOutsideTheInboxes) {
  CancelRig c;
  testing::TempDir outside;
  testing::writeFile(outside / "victim" / "keep.jpg", toBytes("mine"));
  const std::string drop = (c.rig.dir / "drop_inbox").string();
  const std::string share = (c.rig.dir / "share_inbox").string();
  // The folders have to exist, or a path such as `share_inbox/../index.sqlite` would not resolve
  // and the test would pass without proving anything.
  fs::create_directories(share);
  fs::create_directories(c.rig.tempDir);
  std::string legit = c.staged("legit");
  // This path holds no "..", so comparing its text with the inbox's would find it inside; only
  // resolving the link shows that it leads out.
  fs::create_directory_symlink(outside / "victim", c.rig.dir / "drop_inbox" / "linked");

  // In the first path "x/.." leads back to the drop inbox, the next ".." to the rig's folder and
  // the last to its parent, from where it goes down into `victim`.
  std::vector<int64_t> ids{
      c.queue(drop + "/x/../../../" + outside.path().filename().string() + "/victim/keep.jpg"),
      c.queue(drop + "/../index.sqlite"),
      c.queue(share + "/../index.sqlite", "plain_file"),
      c.queue(drop + "/linked/keep.jpg"),
      c.queue(legit),
  };
  int64_t temp = c.queue(drop + "/none/p.jpg");
  // Here the source path stays inside the inbox, and it is the temporary path that climbs out of
  // its folder.
  c.execute("UPDATE upload_queue SET temp_path = ? WHERE id = ?",
            {DbValue((c.rig.tempDir / ".." / "index.sqlite").string()), DbValue(temp)});
  ids.push_back(temp);

  // Five rows from the list and the one added after it: a bad path does not keep a row from being
  // cancelled, it only keeps its files from being deleted.
  EXPECT_EQ(c.canceller->cancel(ids), 6);
  c.canceller->waitIdle();
  EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM upload_queue WHERE status = 'pending'"), 0);
  EXPECT_TRUE(fs::exists(c.rig.dir / "index.sqlite"));
  EXPECT_TRUE(fs::exists(share));
  EXPECT_TRUE(fs::exists(outside / "victim" / "keep.jpg"));
  EXPECT_TRUE(fs::is_symlink(c.rig.dir / "drop_inbox" / "linked"));
  // The one proper slot does go, which shows that the sweep was deleting files and not merely
  // skipping them all.
  EXPECT_FALSE(fs::exists(fs::path(legit).parent_path()));
}

TEST(UploadCanceller, StartUpFinishesCancelledImportsAndRowsBoundForDeletedCollections) {
  CancelRig c;
  // Both rows are bound for the same collection, which is marked deleted below, so only their
  // kinds tell them apart.
  int64_t photo = c.queue("/photos/a.jpg", "macos_file");
  int64_t plain = c.queue("/files/a.txt", "plain_file");
  int64_t cancelledOp = sync::db::operationFor(*c.rig.db, "drop", "Dropped", c.clock.nowMs());
  // Stands for a cancel that an earlier run did not finish: the mark is in the index, but no sweep
  // has followed.
  sync::db::setOperationCancelled(*c.rig.db, cancelledOp, c.clock.nowMs(), false);
  c.execute("UPDATE collections SET deleted_hlc = 'h' WHERE id = ?", {DbValue(c.rig.collectionId)});

  c.canceller->resumeAfterStart();
  c.canceller->waitIdle();
  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, photo));
  // The plain file's row stays even though its collection is deleted; only the photo's is removed.
  EXPECT_TRUE(sync::db::queueRowById(*c.rig.db, plain));
  EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM upload_operations WHERE cancelled_ms IS NOT NULL"), 0);
  // Told once at start-up and once more when removed.
  EXPECT_EQ(std::count(c.finished.begin(), c.finished.end(), cancelledOp), 2);

  // Once stopped, nothing runs any more.
  int64_t late = c.queue("/photos/b.jpg", "macos_file");
  c.canceller->stop();
  // The row is still taken and its operation marked, but no sweep follows, so the mark stays in
  // the index, where `resumeAfterStart` looks for such operations.
  EXPECT_EQ(c.canceller->cancel({late}), 1);
  c.canceller->waitIdle();
  EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM upload_operations WHERE cancelled_ms IS NOT NULL"), 1);
}

TEST(UploadOperationsUpkeep, DeletesFinishedOperationsButNotFreshOrScannedOnes) {
  CancelRig c;
  auto& db = *c.rig.db;
  const int64_t now = c.clock.nowMs();
  // 60'000 ms is one minute and 660'000 ms is eleven. An operation without rows goes only when it
  // is old enough: the first stays, the second goes.
  int64_t fresh = sync::db::operationFor(db, "drop", "fresh", now - 60'000);
  int64_t stale = sync::db::operationFor(db, "drop", "stale", now - 660'000);
  // Made just now, yet deleted below: once all its rows are done or duplicates, its age no longer
  // protects it.
  int64_t finished = sync::db::operationFor(db, "drop", "finished", now);
  int64_t busy = sync::db::operationFor(db, "drop", "busy", now - 660'000);
  int64_t scanned =
      sync::db::operationFor(db, "watched", "scanned", now - 660'000, std::nullopt, std::string("folder-1"));
  // A cancelled operation is left alone even when old and empty, since removing it is the sweep's
  // work.
  int64_t cancelled = sync::db::operationFor(db, "drop", "cancelled", now - 660'000);
  sync::db::setOperationCancelled(db, cancelled, now, false);
  auto into = [&](int64_t row, int64_t op) {
    c.execute("UPDATE upload_queue SET operation_id = ? WHERE id = ?", {DbValue(op), DbValue(row)});
  };
  into(c.queue("/a", "macos_file", "done"), finished);
  into(c.queue("/b", "macos_file", "duplicate"), finished);
  into(c.queue("/c", "macos_file", "done"), busy);
  // One failed row is enough to keep the whole operation, and its done row with it.
  into(c.queue("/d", "macos_file", "failed"), busy);
  into(c.queue("/e", "macos_file", "done"), scanned);

  // The set names the folders being scanned. `scanned` belongs to `folder-1`, so it stays although
  // its only row is done.
  tidyUploadOperations(db, c.rig.dir, c.clock, {"folder-1"});
  auto left = [&](int64_t op) {
    return c.count("SELECT COUNT(*) AS n FROM upload_operations WHERE id = " + std::to_string(op)) == 1;
  };
  EXPECT_TRUE(left(fresh));
  EXPECT_FALSE(left(stale));
  EXPECT_FALSE(left(finished));
  EXPECT_TRUE(left(busy));
  EXPECT_TRUE(left(scanned));
  EXPECT_TRUE(left(cancelled));
  // No queue row may go on pointing at an operation that has been deleted.
  EXPECT_EQ(
      c.count("SELECT COUNT(*) AS n FROM upload_queue WHERE operation_id = " + std::to_string(finished)), 0);
  EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM upload_queue WHERE operation_id = " + std::to_string(busy)),
            2);
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

TEST(UploadCanceller, EmptiedFileFoldersGoUpToTheFirstOneStillInUse) {
  struct Case {
    const char* name;
    std::function<void(CancelRig&)> setUp;
    std::vector<std::string> deleted;
  };
  // Makes the set-up step for a file whose primary collection is `folder`. A null `trashed_ms`
  // means the file is not in the trash.
  auto liveFile = [](const char* folder, bool trashed) {
    return [=](CancelRig& c) {
      c.execute(
          "INSERT INTO files (id, created_hlc, primary_collection_id, trashed_ms) VALUES ('f', 'h', ?, ?)",
          {DbValue(folder), trashed ? DbValue(int64_t{1}) : DbValue{}});
    };
  };
  // With `cancelled` the row stays in the queue but its operation is marked, and such a row no
  // longer keeps its folder alive.
  auto queued = [](bool cancelled) {
    return [=](CancelRig& c) {
      int64_t row = c.queue("/files/c.txt", "plain_file");
      c.execute("UPDATE upload_queue SET collection_id = 'C' WHERE id = ?", {DbValue(row)});
      if (cancelled) sync::db::setOperationCancelled(*c.rig.db, *c.rig.row(row).operationId(), 1, false);
    };
  };
  // C is the emptied folder. With nothing left, C, B and A go in turn and the empty D goes with A,
  // but not the root. A live file in D keeps A, so the climb ends after C and B.
  std::vector<Case> cases{
      {"nothing left", [](CancelRig&) {}, {"C", "B", "A", "D"}},
      {"a file beside", liveFile("D", false), {"C", "B"}},
      {"a trashed file beside", liveFile("D", true), {"C", "B", "A", "D"}},
      {"a queued file inside", queued(false), {}},
      {"a cancelled queued file inside", queued(true), {"C", "B", "A", "D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CancelRig rig;
    // Files root R, then A with B (holding C) and D.
    for (auto [id, kind, parent] : {std::tuple{"R", "file_root", ""},
                                    {"A", "file_folder", "R"},
                                    {"B", "file_folder", "A"},
                                    {"C", "file_folder", "B"},
                                    {"D", "file_folder", "A"}})
      rig.execute("INSERT INTO collections (id, kind, created_hlc, parent_id) VALUES (?, ?, 'h', ?)",
                  {DbValue(id), DbValue(kind), *parent ? DbValue(parent) : DbValue{}});
    c.setUp(rig);
    // The vectors are compared in order as well, so the climb from the emptied folder upwards is
    // part of what is checked.
    EXPECT_EQ(tidyEmptiedFolders(*rig.rig.db, *rig.rig.writer, {"C"}), c.deleted);
    EXPECT_EQ(rig.rig.replicator.count("collectionDeleted"), int(c.deleted.size()));
  }
}

TEST(UploadCanceller, PurgedFoldersGoOnlyWhenNothingAtAllIsLeftAndTheirParentsStay) {
  struct Case {
    const char* name;
    // The folders handed to `tidyPurgedFolders`, from which files were purged.
    std::set<std::string> noted;
    // A file in this folder (none: no file), trashed or not; a queued row in C.
    const char* fileIn;
    bool trashed;
    bool queuedInC;
    std::vector<std::string> deleted;
  };
  // Stricter than the test before, as a trashed file counts too. Noting B takes B and C, but
  // noting C takes C alone, although B is then empty. With a trashed file in D, noting A removes
  // nothing, not even the empty B and C.
  std::vector<Case> cases{
      {"the emptied folder alone", {"C"}, nullptr, false, false, {"C"}},
      {"with the empty folders below it", {"B"}, nullptr, false, false, {"B", "C"}},
      {"a trashed file still inside", {"C"}, "C", true, false, {}},
      {"a trashed file below", {"A"}, "D", true, false, {}},
      {"a file beside keeps nothing alive", {"C"}, "D", false, false, {"C"}},
      {"a queued file inside", {"C"}, nullptr, false, true, {}},
      {"the root is never taken", {"R"}, nullptr, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CancelRig rig;
    // The same tree as in the test before: R holds A, A holds B and D, and B holds C. The root's
    // empty parent is stored as null.
    for (auto [id, kind, parent] : {std::tuple{"R", "file_root", ""},
                                    {"A", "file_folder", "R"},
                                    {"B", "file_folder", "A"},
                                    {"C", "file_folder", "B"},
                                    {"D", "file_folder", "A"}})
      rig.execute("INSERT INTO collections (id, kind, created_hlc, parent_id) VALUES (?, ?, 'h', ?)",
                  {DbValue(id), DbValue(kind), *parent ? DbValue(parent) : DbValue{}});
    if (c.fileIn) {
      rig.execute("INSERT INTO files (id, created_hlc, trashed_ms) VALUES ('f', 'h', ?)",
                  {c.trashed ? DbValue(int64_t{1}) : DbValue{}});
      // The file is tied to its folder by a membership row here, not by `primary_collection_id` as
      // in the test before.
      rig.execute("INSERT INTO file_collections (file_id, collection_id, removed) VALUES ('f', ?, 0)",
                  {DbValue(c.fileIn)});
    }
    if (c.queuedInC) {
      int64_t row = rig.queue("/files/c.txt", "plain_file");
      rig.execute("UPDATE upload_queue SET collection_id = 'C' WHERE id = ?", {DbValue(row)});
    }
    EXPECT_EQ(tidyPurgedFolders(*rig.rig.db, *rig.rig.writer, c.noted), c.deleted);
    EXPECT_EQ(rig.rig.replicator.count("collectionDeleted"), int(c.deleted.size()));
  }
}

TEST(UploadOperationsUpkeep, TidiesWhenMadeAndOnEachPoke) {
  CancelRig c;
  auto& db = *c.rig.db;
  // The operation's only row is done, so the operation counts as finished as soon as it is made.
  auto finishedOperation = [&](const std::string& source) {
    int64_t row = c.queue(source, "macos_file", "done");
    return *c.rig.row(row).operationId();
  };
  int64_t first = finishedOperation("/a");
  std::set<std::string> scanning;
  // Making the upkeep already starts a pass, so the first operation has to go without a poke. The
  // lambda hands over the set of folders being scanned, empty here.
  UploadOperationsUpkeep upkeep(db, c.rig.dir, c.clock, [&] { return scanning; });
  upkeep.waitIdle();
  EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM upload_operations WHERE id = " + std::to_string(first)), 0);
  int64_t second = finishedOperation("/b");
  upkeep.poke();
  upkeep.waitIdle();
  EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM upload_operations WHERE id = " + std::to_string(second)), 0);
}

TEST(UploadCanceller, AStoppedSweepLeavesTheOperationForTheNextRunAndAClosedIndexLogsNothing) {
  CancelRig c;
  LogLines log;
  int64_t row = c.queue(c.staged("a"));
  // Makes the worker answer with an error, as if it could not let go of the cancelled rows.
  c.worker.failure = std::make_exception_ptr(std::runtime_error("worker gone"));
  // The cancel itself succeeds and is stored before the worker is asked, so the caller gets 1
  // although the sweep then fails.
  EXPECT_EQ(c.canceller->cancel({row}), 1);
  c.canceller->waitIdle();
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"upload.cancel: stopping cancelled uploads failed",
                                                   "upload.cancel: removing a cancelled import stopped"}));
  // Row and file stay, because nothing may be deleted while the worker might still be using it.
  EXPECT_TRUE(sync::db::queueRowById(*c.rig.db, row));
  EXPECT_TRUE(fs::exists(c.rig.dir / "drop_inbox" / "a"));

  c.worker.failure = nullptr;
  // No new cancel is needed: the mark left in the index is enough for this run to finish the work.
  c.canceller->run();
  c.canceller->waitIdle();
  EXPECT_FALSE(sync::db::queueRowById(*c.rig.db, row));

  // With the index closed, as at shutdown, both the sweep and the upkeep have to end quietly.
  c.rig.db->close();
  c.canceller->run();
  c.canceller->waitIdle();
  tidyUploadOperations(*c.rig.db, c.rig.dir, c.clock, {});
  // Still the two warnings from the failed sweep, so nothing was logged after the index was
  // closed.
  EXPECT_EQ(log.taken().size(), 2u);
}

}  // namespace
}  // namespace ombrel

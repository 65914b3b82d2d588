/*
 * Runs the upload pipeline over real files in a rig's folders, with a database and an in-memory
 * object store, and checks what a run leaves behind. A test writes a source file, queues a row for
 * it and hands that row to uploadRow, then compares the result with the reloaded row, the stored
 * objects and the replicator's call counts. Faults come from a store wrapped around the memory
 * store, from a replicator that fails once, or from progress and stage callbacks that change the
 * source or the row in mid-run. Resuming is tested by building a second pipeline on the same rig,
 * so that the two share the database, the store and the temporary folder but no pipeline object.
 */
#include "features/upload/pipeline/upload_pipeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>

#include "core_crypto/src/chunked_file.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/pipeline/tests/fault_store.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"

namespace ombrel {
namespace {

using testing::FaultStore;
using testing::PipelineRig;
using testing::SimulatedCrash;

namespace fs = std::filesystem;

constexpr size_t kMiB = 1 << 20;

// Follows one photo from queue to library: the original must read back byte for byte, the metadata
// must match the source, and the row, the file record and the source item must agree on one file
// id.
TEST(UploadPipeline, StoresAPhotoWhoseObjectsOpenUnderItsKeys) {
  PipelineRig rig;
  auto photo = rig.inbox / "slot1" / "IMG_0001.jpg";
  Bytes bytes = testing::testJpeg(640, 480, 1);
  testing::writeFile(photo, bytes);
  auto row = rig.queue(photo);

  std::vector<double> fractions;
  std::mutex mutex;
  UploadPipeline::Options options;
  options.onProgress = [&](int64_t, double fraction, int64_t) {
    // The lock keeps the vector whole if a report arrives on a thread other than the test's own.
    std::lock_guard lock(mutex);
    fractions.push_back(fraction);
  };
  auto pipeline = rig.pipeline(options);
  auto result = pipeline->uploadRow(row);
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  ASSERT_TRUE(result.fileId);
  const std::string& id = *result.fileId;

  EXPECT_EQ(rig.storedOriginal(id), bytes);
  Json meta = rig.storedMetadata(id);
  EXPECT_EQ(meta["contentHash"], hashFile(photo.string()));
  EXPECT_EQ(meta["kind"], "image");
  EXPECT_EQ(meta["width"], 640);
  EXPECT_EQ(meta["sizeBytes"], static_cast<int64_t>(bytes.size()));
  for (const char* thumb : {"thumb_s", "thumb_l"}) {
    Bytes jpeg = rig.storedThumbnail(id, thumb);
    ASSERT_GE(jpeg.size(), 2u);
    // FF D8 is the marker that opens a JPEG stream, so these two bytes show that the thumbnail was
    // read back as an image and not as stored cipher bytes.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
  }

  // The row in hand is a snapshot taken when it was queued, so the new status and file id show
  // only after it is read again.
  auto done = rig.row(row.id());
  EXPECT_EQ(done.status(), "done");
  EXPECT_EQ(done.fileId(), id);
  // The resume state kept under the row's key has to be gone once the row is done.
  EXPECT_FALSE(sync::db::getKv(*rig.db, UploadState::key(row.id())));
  EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
  auto file = sync::db::fileById(*rig.db, id);
  ASSERT_TRUE(file);
  // The recorded thumbnail size is that of the object as the store holds it, not of the JPEG read
  // back above.
  EXPECT_EQ(file->thumbSBytes(), static_cast<int64_t>(rig.store.get("files/" + id + "/thumb_s").size()));
  auto item = sync::db::sourceItemOf(*rig.db, "staged_file", photo.string());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->fileId(), id);
  // The comparison is exact, in order and without repeats. Tests further down hook into this
  // sequence at 0.9 and 0.99, so a change to these values must be carried over to them.
  EXPECT_EQ(fractions, (std::vector<double>{0.05, 0.1, 0.9, 0.94, 0.97, 0.99, 1.0}));

  // A row already done answers at once, without its source.
  std::filesystem::remove(photo);
  EXPECT_EQ(pipeline->uploadRow(rig.row(row.id())).outcome, UploadOutcome::done);
}

// The copies differ in folder and name, so nothing but their content can join them. The second row
// ends as a duplicate with the first file's id, and its own path still gets a source item that
// points to that file.
TEST(UploadPipeline, ContentAlreadyInTheLibraryJoinsTheFirstFile) {
  PipelineRig rig;
  Bytes bytes = testing::testJpeg(320, 200, 2);
  auto first = rig.inbox / "a" / "one.jpg";
  auto second = rig.inbox / "b" / "two.jpg";
  testing::writeFile(first, bytes);
  testing::writeFile(second, bytes);
  auto pipeline = rig.pipeline();
  auto stored = pipeline->uploadRow(rig.queue(first));
  auto again = pipeline->uploadRow(rig.queue(second));
  ASSERT_EQ(stored.outcome, UploadOutcome::done);
  EXPECT_EQ(again.outcome, UploadOutcome::duplicate);
  EXPECT_EQ(again.fileId, stored.fileId);
  EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
  EXPECT_EQ(sync::db::sourceItemOf(*rig.db, "staged_file", second.string())->fileId(), stored.fileId);
}

// Two threads push rows of equal content through one pipeline. Either may win, so the outcomes are
// compared as a multiset: one done and one duplicate, in whichever order, both with the same file
// id.
TEST(UploadPipeline, TwoRowsOfOneContentStartedTogetherStoreItOnce) {
  PipelineRig rig;
  Bytes bytes = testing::testJpeg(400, 300, 3);
  std::vector<sync::db::UploadQueueRow> rows;
  for (const char* name : {"x/a.jpg", "y/b.jpg"}) {
    testing::writeFile(rig.inbox / name, bytes);
    rows.push_back(rig.queue(rig.inbox / name));
  }
  auto pipeline = rig.pipeline();
  // Sized before the threads start, so that each writes to its own element and the vector never
  // reallocates under them.
  std::vector<UploadResult> results(2);
  std::thread a([&] { results[0] = pipeline->uploadRow(rows[0]); });
  std::thread b([&] { results[1] = pipeline->uploadRow(rows[1]); });
  a.join();
  b.join();
  std::multiset<UploadOutcome> outcomes{results[0].outcome, results[1].outcome};
  EXPECT_EQ(outcomes, (std::multiset<UploadOutcome>{UploadOutcome::done, UploadOutcome::duplicate}));
  EXPECT_EQ(results[0].fileId, results[1].fileId);
  EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
}

// Each step of a large upload dies once; a new pipeline (a new process) finishes the row with the same
// bytes, one recorded file and no finished part sent twice.
TEST(UploadPipeline, ALargeUploadResumesAfterACrashAtEachStep) {
  struct Case {
    const char* operation;
    // Counts from 1: with uploadPart and 2, the first part succeeds and the second throws.
    int nth;
  };
  for (Case c :
       {Case{"createMultipartUpload", 1}, Case{"uploadPart", 2}, Case{"uploadPart", 3},
        Case{"completeMultipartUpload", 1}, Case{"put", 1}, Case{"fileAdded", 1}, Case{"fileStored", 1}}) {
    SCOPED_TRACE(std::string(c.operation) + " #" + std::to_string(c.nth));
    storage::MemoryObjectStore memory;
    FaultStore faults(memory);
    PipelineRig rig(&faults);
    Bytes bytes = testing::seededBytes(20 * kMiB + 5, 4);
    auto file = rig.dir / "files" / "big.bin";
    testing::writeFile(file, bytes);
    // Seeded bytes are not an image. As a staged_file they would end with the reason decode, as
    // other tests here show; as a plain_file they are stored as they are.
    auto row = rig.queue(file, "plain_file");
    std::string what = c.operation;
    // These two steps are calls to the replicator and not to the store, so their fault is armed
    // there.
    if (what == "fileAdded" || what == "fileStored")
      rig.replicator.failOnce = what;
    else
      faults.failOn(what, c.nth);

    UploadPipeline::Options options;
    options.movedHome = std::make_pair(std::string("store-2"), std::string("lib-1"));
    {
      // The inner block destroys the first pipeline before the second is built. What the second
      // knows of the upload can then come only from the database, the store and the temporary
      // folder.
      auto first = rig.pipeline(options);
      EXPECT_ANY_THROW(first->uploadRow(row));
    }
    // A file has at most four objects here: the original, its metadata and two thumbnails. A crash
    // must not leave more than that.
    EXPECT_EQ(memory.list("files/").objects.size() <= 4, true);
    auto second = rig.pipeline(options);
    auto result = second->uploadRow(rig.row(row.id()));
    ASSERT_EQ(result.outcome, UploadOutcome::done);
    EXPECT_EQ(rig.storedOriginal(*result.fileId), bytes);
    EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
    EXPECT_LE(faults.succeeded("uploadPart"), 3 + (what == "createMultipartUpload" ? 0 : 0));
    // Together with the bound above this means exactly three. The count covers both pipelines and
    // leaves out calls that threw, so 20 MiB + 5 bytes goes up in three parts, and a finished part
    // sent again would make it four.
    EXPECT_GE(faults.succeeded("uploadPart"), 3);
    // Neither the temporary copy named after the file id nor an unfinished multipart upload may
    // outlast the finished row.
    EXPECT_FALSE(std::filesystem::exists(rig.tempDir / (*result.fileId + ".bin")));
    EXPECT_TRUE(memory.listMultipartUploads("files/").empty());
  }
}

// A large copy is written over the spare that the copy before it left, and cut to its own length: the same
// file on disk, each original stored whole.
TEST(UploadPipeline, WritesALargeCopyOverTheOneBeforeIt) {
  PipelineRig rig;
  auto pipeline = rig.pipeline();
  // Expects exactly one file in the temporary folder. A failed EXPECT does not stop the run, so an
  // empty folder yields an empty path instead of a call to front() on an empty vector. A fatal
  // ASSERT is no choice in a lambda that returns a value.
  auto onlyFile = [&] {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(rig.tempDir))
      files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? fs::path() : files.front();
  };
  ino_t firstInode = 0;
  // The longer file must come first. The second is 8 MiB + 2 bytes shorter, so a spare that was
  // overwritten but not cut would still carry the tail of the first and fail the size check below.
  for (size_t length : {20 * kMiB + 5, 12 * kMiB + 3}) {
    SCOPED_TRACE(length);
    Bytes bytes = testing::seededBytes(length, static_cast<uint32_t>(length));
    auto file = rig.dir / "files" / ("big-" + std::to_string(length) + ".bin");
    testing::writeFile(file, bytes);
    auto result = pipeline->uploadRow(rig.queue(file, "plain_file"));
    ASSERT_EQ(result.outcome, UploadOutcome::done) << result.reason.value_or("");
    EXPECT_EQ(rig.storedOriginal(*result.fileId), bytes);
    fs::path spare = onlyFile();
    EXPECT_TRUE(spare.filename().string().starts_with("spare-"));
    // The spare holds the encrypted copy, so its length is the cipher length for this plain length
    // and not the length of the source.
    EXPECT_EQ(fs::file_size(spare),
              static_cast<uintmax_t>(crypto::chunkedCipherLength(static_cast<int64_t>(length))));
    struct stat info {};
    ASSERT_EQ(::stat(spare.c_str(), &info), 0);
    // Zero stands for no file seen yet. The first round notes the inode, and the second must find
    // the same one, which shows that the spare was written over and not replaced by a new file.
    if (firstInode == 0)
      firstInode = info.st_ino;
    else
      EXPECT_EQ(info.st_ino, firstInode);
  }
  // The pipeline keeps its spare for as long as it lives, and destroying it has to remove that
  // last file.
  pipeline.reset();
  EXPECT_TRUE(fs::is_empty(rig.tempDir));
}

// Each case throws a different store error from the second put. A busy store or a broken
// connection leaves the row to be retried with the reason network, while a refused login or a full
// store fails it at once with the reason store.
TEST(UploadPipeline, StoreFaultsRetryOrFailWithTheirCode) {
  struct Case {
    std::function<void()> fault;
    UploadOutcome outcome;
    const char* code;
  };
  std::vector<Case> cases{
      {[] { throw storage::StoreUnavailable("busy", 503); }, UploadOutcome::retryLater, "network"},
      {[] { throw storage::StoreNetworkFailure("reset"); }, UploadOutcome::retryLater, "network"},
      {[] { throw storage::StoreAuthFailure("denied", 403); }, UploadOutcome::failed, "store"},
      {[] { throw storage::StoreFull("full", 507); }, UploadOutcome::failed, "store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    storage::MemoryObjectStore memory;
    FaultStore faults(memory);
    PipelineRig rig(&faults);
    auto photo = rig.inbox / "s" / "p.jpg";
    testing::writeFile(photo, testing::testJpeg(200, 100, 5));
    auto row = rig.queue(photo);
    // Failing the second put and not the first means that something is already stored when the
    // attempt breaks off, which gives the retry something to skip.
    faults.failOn("put", 2, c.fault);
    auto result = rig.pipeline()->uploadRow(row);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.reason, c.code);
    auto after = rig.row(row.id());
    // The attempt is counted in both kinds of outcome, also when the row fails for good.
    EXPECT_EQ(after.attempts(), 1);
    EXPECT_EQ(after.lastError(), c.code);
    if (c.outcome == UploadOutcome::retryLater) {
      // This was the first failed attempt, so the wait is that of uploadBackoff(1), two seconds.
      EXPECT_EQ(result.retryAfter, std::chrono::seconds(2));
      // The next attempt skips what is stored and records the file once.
      auto retried = rig.pipeline()->uploadRow(after);
      EXPECT_EQ(retried.outcome, UploadOutcome::done);
      EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
      // The fault store outlives both pipelines, so this counts the successful puts of both
      // attempts and leaves out the one that threw.
      EXPECT_EQ(faults.succeeded("put"), 6);
    }
  }
}

// The wait doubles from two seconds: attempt 7 gives 2 * 2^6 = 128. Attempt 12 would give 4096 and
// is held at the cap of 600. An eighth failure gets no further wait, and the row ends as failed.
TEST(UploadPipeline, TheEighthFailedAttemptGivesUp) {
  EXPECT_EQ(uploadBackoff(1), std::chrono::seconds(2));
  EXPECT_EQ(uploadBackoff(7), std::chrono::seconds(128));
  EXPECT_EQ(uploadBackoff(12), std::chrono::seconds(600));
  storage::MemoryObjectStore memory;
  FaultStore faults(memory);
  PipelineRig rig(&faults);
  auto photo = rig.inbox / "s" / "p.jpg";
  testing::writeFile(photo, testing::testJpeg(200, 100, 6));
  auto row = rig.queue(photo);
  // Setting the count to 6 in the table makes the next failure the seventh without running six
  // failing uploads first. The row must be read again afterwards, since the copy in hand still has
  // the old count.
  rig.db->call([&](sync::db::DbContext& context) {
    context.execute("UPDATE upload_queue SET attempts = 6 WHERE id = ?", {sync::db::DbValue(row.id())});
  });
  faults.failOn("put", 1, [] { throw storage::StoreUnavailable("busy", 503); });
  EXPECT_EQ(rig.pipeline()->uploadRow(rig.row(row.id())).retryAfter, std::chrono::seconds(128));
  // An armed fault fires once, so it has to be armed again for the eighth attempt.
  faults.failOn("put", 1, [] { throw storage::StoreUnavailable("busy", 503); });
  auto last = rig.pipeline()->uploadRow(rig.row(row.id()));
  EXPECT_EQ(last.outcome, UploadOutcome::failed);
  EXPECT_EQ(rig.row(row.id()).status(), "failed");
}

// Runs a table of sources that cannot be uploaded and expects each row to end as failed with its
// own reason, none of them to be tried again. One rig serves all cases, so the checks at the end
// cover the whole table.
TEST(UploadPipeline, BadInputFailsTheRowWithAReason) {
  PipelineRig rig;
  auto garbage = rig.inbox / "g" / "broken.jpg";
  testing::writeFile(garbage, testing::seededBytes(5000, 9));
  auto outside = rig.inbox / "h" / ".." / "h" / "x.jpg";
  // The file does exist under its plain path. The case that reaches it through ".." therefore
  // fails for the form of its path and not for a missing file.
  testing::writeFile(rig.inbox / "h" / "x.jpg", testing::testJpeg(50, 50, 1));
  struct Case {
    std::string path;
    std::string kind;
    const char* code;
  };
  std::vector<Case> cases{
      {(rig.inbox / "gone" / "none.jpg").string(), "staged_file", "source_gone"},
      {outside.string(), "staged_file", "source_gone"},
      {"relative/x.jpg", "plain_file", "source_gone"},
      {rig.inbox.string(), "staged_file", "source_gone"},
      {garbage.string(), "staged_file", "decode"},
      {garbage.string(), "apple_photo", "no_source"},
  };
  // Root reads files whatever their permission bits say, so the locked file would not fail with io
  // there and the case is left out.
  if (::geteuid() != 0) {
    auto locked = rig.inbox / "l" / "locked.jpg";
    testing::writeFile(locked, testing::testJpeg(60, 60, 2));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    cases.push_back({locked.string(), "staged_file", "io"});
  }
  auto pipeline = rig.pipeline();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.kind);
    auto row = rig.queue(c.path, c.kind);
    auto result = pipeline->uploadRow(row);
    EXPECT_EQ(result.outcome, UploadOutcome::failed);
    EXPECT_EQ(result.reason, c.code);
    EXPECT_EQ(rig.row(row.id()).status(), "failed");
  }
  // A file id that would name a path outside the temporary folder never becomes one.
  auto photo = rig.inbox / "e" / "p.jpg";
  testing::writeFile(photo, testing::testJpeg(64, 64, 3));
  auto row = rig.queue(photo);
  rig.db->call([&](sync::db::DbContext& context) {
    context.execute("UPDATE upload_queue SET file_id = '../escaped' WHERE id = ?",
                    {sync::db::DbValue(row.id())});
  });
  auto result = pipeline->uploadRow(rig.row(row.id()));
  EXPECT_EQ(result.outcome, UploadOutcome::failed);
  // The altered id ends the row with io before an object is stored or a file recorded.
  EXPECT_EQ(result.reason, "io");
  EXPECT_TRUE(rig.memory.list("files/").objects.empty());
  EXPECT_EQ(rig.replicator.count("fileAdded"), 0);
}

TEST(UploadPipeline, AFileWithoutMediaLeavesNothingBehindInMemoryOrOnDisk) {
  // Thumbnails are made while the original is sent: a file that turns out to have none must not keep it.
  PipelineRig rig;
  auto pipeline = rig.pipeline();
  // A small and a large source are both tried, through the same pipeline, so that what the first
  // leaves behind would show up in the second round.
  for (size_t size : {size_t{5000}, size_t{9'000'000}}) {
    SCOPED_TRACE(size);
    auto broken = rig.inbox / std::to_string(size) / "broken.jpg";
    testing::writeFile(broken, testing::seededBytes(size, 11));
    auto row = rig.queue(broken);
    auto result = pipeline->uploadRow(row);
    EXPECT_EQ(result.outcome, UploadOutcome::failed);
    EXPECT_EQ(result.reason, "decode");
    EXPECT_EQ(rig.row(row.id()).status(), "failed");
    EXPECT_TRUE(rig.memory.list("files/").objects.empty());
    EXPECT_FALSE(sync::db::getKv(*rig.db, UploadState::key(row.id())));
    // The folder may never have been created. The existence check has to come first, because
    // is_empty throws on a path that does not exist.
    EXPECT_TRUE(!std::filesystem::exists(rig.tempDir) || std::filesystem::is_empty(rig.tempDir));
  }
  EXPECT_EQ(rig.replicator.count("fileAdded"), 0);
}

// The stage callback overwrites the photo with another image of the same dimensions once the
// pipeline reports that it is preparing. The attempt must end as retryLater with the reason
// changing and leave no object behind.
TEST(UploadPipeline, ASourceThatChangesWhileItIsEncryptedIsTriedAgain) {
  PipelineRig rig;
  auto photo = rig.inbox / "c" / "p.jpg";
  testing::writeFile(photo, testing::testJpeg(300, 200, 7));
  auto row = rig.queue(photo);
  auto pipeline = rig.pipeline();
  pipeline->setOnStage([&](int64_t, UploadPhase phase, int64_t, int64_t) {
    if (phase == UploadPhase::preparing) testing::writeFile(photo, testing::testJpeg(300, 200, 8));
  });
  auto result = pipeline->uploadRow(row);
  EXPECT_EQ(result.outcome, UploadOutcome::retryLater);
  EXPECT_EQ(result.reason, "changing");
  EXPECT_EQ(result.retryAfter, std::chrono::seconds(2));
  EXPECT_TRUE(rig.memory.list("files/").objects.empty());

  // Without this the retry would have its source overwritten too. With the callback gone it finds
  // a file at rest and stores the second image, which is why the original is compared with the
  // file as it is on disk now.
  pipeline->setOnStage(nullptr);
  auto retried = pipeline->uploadRow(rig.row(row.id()));
  ASSERT_EQ(retried.outcome, UploadOutcome::done);
  EXPECT_EQ(rig.storedOriginal(*retried.fileId), testing::readFile(photo));
}

// The metadata and thumbnails are read from the source beside the original's sending: a source replaced
// meanwhile is tried again, so that the file's metadata never describes another file than its original.
TEST(UploadPipeline, ASourceReplacedWhileItsOriginalGoesIsTriedAgainAndStoredWhole) {
  PipelineRig rig;
  auto photo = rig.inbox / "m" / "p.jpg";
  testing::writeFile(photo, testing::testJpeg(640, 480, 9));
  // An old time, so that the replacement shows in the file's times however coarse the file system's clock.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
  // UTIME_OMIT leaves the access time as it is, and the second entry sets the modification time.
  // This has to follow writeFile, since writing would bring the time up to now.
  ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
  auto row = rig.queue(photo);
  const Bytes after = testing::testJpeg(300, 500, 10);
  // The retry runs through the same callback and reports 0.9 as well. The flag limits the
  // replacement to the first attempt, so that the second finds its source unchanged.
  bool replaced = false;
  UploadPipeline::Options options;
  options.onProgress = [&](int64_t, double fraction, int64_t) {
    // Comparing doubles for equality works because the pipeline reports exactly this value, as the
    // sequence in the first test shows. The steps at 0.94, 0.97 and 0.99 are still to come at this
    // point.
    if (fraction == 0.9 && !replaced) {
      replaced = true;
      testing::writeFile(photo, after);
    }
  };
  auto pipeline = rig.pipeline(options);
  auto result = pipeline->uploadRow(row);
  // If the callback never fired, the checks below would say nothing about a replaced source.
  ASSERT_TRUE(replaced);
  EXPECT_EQ(result.outcome, UploadOutcome::retryLater);
  EXPECT_EQ(result.reason, "changing");
  EXPECT_EQ(rig.replicator.count("fileAdded"), 0);

  auto retried = pipeline->uploadRow(rig.row(row.id()));
  ASSERT_EQ(retried.outcome, UploadOutcome::done);
  EXPECT_EQ(rig.storedOriginal(*retried.fileId), after);
  Json meta = rig.storedMetadata(*retried.fileId);
  EXPECT_EQ(meta["contentHash"], hashFile(photo.string()));
  // The first image is 640 wide and the replacement 300, so a width of 640 here would mean
  // metadata taken from the old content.
  EXPECT_EQ(meta["width"], 300);
  EXPECT_EQ(meta["sizeBytes"], static_cast<int64_t>(after.size()));
  EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
}

// A row whose file was recorded before a crash, and whose source was replaced since, ends for that file: the
// library file keeps its original, metadata and thumbnails, and nothing of the new content is read into it.
TEST(UploadPipeline, ASourceReplacedAfterItsFileWasRecordedLeavesThatFileAsItWas) {
  PipelineRig rig;
  auto photo = rig.inbox / "r" / "p.jpg";
  Bytes before = testing::testJpeg(640, 480, 5);
  testing::writeFile(photo, before);
  auto row = rig.queue(photo);
  UploadPipeline::Options options;
  options.movedHome = std::make_pair(std::string("store-2"), std::string("lib-1"));
  // The run dies after fileAdded went through and before the row is finished, so the file is on
  // record while the row still has work left.
  rig.replicator.failOnce = "fileStored";
  EXPECT_ANY_THROW(rig.pipeline(options)->uploadRow(row));
  ASSERT_EQ(rig.replicator.count("fileAdded"), 1);
  // The row did not finish, so its saved state is still there and names the file that the next run
  // has to complete.
  auto state = UploadState::load(*rig.db, row.id());
  ASSERT_TRUE(state.fileId);
  const std::string id = *state.fileId;
  Json meta = rig.storedMetadata(id);
  Bytes thumb = rig.storedThumbnail(id, "thumb_l");
  // The new image differs in content and in dimensions, so metadata or thumbnails made from it
  // would not equal those saved above.
  testing::writeFile(photo, testing::testJpeg(300, 500, 6));

  std::vector<std::string> thumbnailsFor;
  options.onThumbnails = [&](const std::string& fileId, const Bytes&, const Bytes&) {
    thumbnailsFor.push_back(fileId);
  };
  auto result = rig.pipeline(options)->uploadRow(rig.row(row.id()));
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  EXPECT_EQ(result.fileId, id);
  EXPECT_EQ(rig.storedOriginal(id), before);
  EXPECT_EQ(rig.storedMetadata(id), meta);
  EXPECT_EQ(rig.storedThumbnail(id, "thumb_l"), thumb);
  EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
  // The resumed run must not make thumbnails at all, since they could only come from the replaced
  // source.
  EXPECT_TRUE(thumbnailsFor.empty());
  EXPECT_EQ(sync::db::sourceItemOf(*rig.db, "staged_file", photo.string())->fileId(), id);
}

// A large file of a size no library file has is hashed and encrypted in one read. Bytes written during that
// read make its hash describe a mix of two states the file never had as a whole: the row is tried again.
TEST(UploadPipeline, ALargeNewFileWrittenToWhileItIsReadIsTriedAgain) {
  PipelineRig rig;
  auto file = rig.dir / "files" / "torn.bin";
  const size_t size = 66 * kMiB;
  Bytes block = testing::seededBytes(kMiB, 21);
  Bytes bytes;
  bytes.reserve(size);
  // The size is a whole number of blocks, so the loop stops after 66 copies at exactly that size.
  // Otherwise size - 1 would not be the last byte, and the expected content built at the end would
  // be wrong.
  while (bytes.size() < size)
    bytes.insert(bytes.end(), block.begin(), block.end());
  testing::writeFile(file, bytes);
  // An old time, so that the writes below show in the file's times however coarse the file system's clock.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto row = rig.queue(file, "plain_file");

  auto pipeline = rig.pipeline();
  std::optional<int64_t> flippedAt;
  pipeline->setOnStage([&](int64_t, UploadPhase phase, int64_t done, int64_t) {
    // Acts once, on the first report of the checking phase with some bytes already read. At zero
    // the read could still take in both changes, and the copy would not be torn.
    if (phase != UploadPhase::checking || done == 0 || flippedAt) return;
    flippedAt = done;
    // One byte behind the read and one ahead of it: the read takes the old first byte and the new last one.
    std::thread writer([&] {
      int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      for (size_t offset : {size_t{0}, size - 1}) {
        // Inverting all bits makes sure that the byte differs. Writing in place without truncating
        // leaves the length as it was, so the size alone cannot give the change away.
        uint8_t flipped = bytes[offset] ^ 0xff;
        EXPECT_EQ(::pwrite(fd, &flipped, 1, static_cast<off_t>(offset)), 1);
      }
      ::close(fd);
    });
    // Joining here means both bytes are on disk before the callback returns.
    writer.join();
  });
  auto result = pipeline->uploadRow(row);
  ASSERT_TRUE(flippedAt);
  // Fewer bytes than the offset of the last one had been reported as read, so the write at the end
  // of the file landed ahead of the read.
  ASSERT_LT(*flippedAt, static_cast<int64_t>(size) - 1);
  EXPECT_EQ(result.outcome, UploadOutcome::retryLater);
  EXPECT_EQ(result.reason, "changing");
  EXPECT_TRUE(rig.memory.list("files/").objects.empty());
  EXPECT_TRUE(!std::filesystem::exists(rig.tempDir) || std::filesystem::is_empty(rig.tempDir));
  EXPECT_EQ(rig.replicator.count("fileAdded"), 0);

  pipeline->setOnStage(nullptr);
  auto retried = pipeline->uploadRow(rig.row(row.id()));
  ASSERT_EQ(retried.outcome, UploadOutcome::done);
  // The expected content is the first one with both end bytes inverted, the state in which the
  // writer left the file.
  Bytes now = bytes;
  now.front() ^= 0xff;
  now.back() ^= 0xff;
  EXPECT_EQ(rig.storedOriginal(*retried.fileId), now);
}

TEST(UploadPipeline, ALargeFileEncryptedWhileHashedLeavesNoCopyWhenItTurnsOutADuplicate) {
  PipelineRig rig;
  Bytes bytes = testing::seededBytes(9 * kMiB, 12);
  auto first = rig.dir / "files" / "a.bin";
  auto second = rig.dir / "other" / "a.bin";
  testing::writeFile(first, bytes);
  testing::writeFile(second, bytes);
  auto small = rig.dir / "files" / "small.bin";
  testing::writeFile(small, testing::seededBytes(100, 1));
  // This pipeline reads the library's sizes before the first copy is recorded, so the second copy's size
  // looks new to it and it is encrypted while it is hashed.
  auto late = rig.pipeline();
  // Uploading this small file is what makes this pipeline take its view of the library's sizes.
  // The first copy then goes through another pipeline, so that this one does not learn of it.
  ASSERT_EQ(late->uploadRow(rig.queue(small, "plain_file")).outcome, UploadOutcome::done);
  auto stored = rig.pipeline()->uploadRow(rig.queue(first, "plain_file"));
  ASSERT_EQ(stored.outcome, UploadOutcome::done);
  EXPECT_EQ(rig.storedOriginal(*stored.fileId), bytes);

  auto again = late->uploadRow(rig.queue(second, "plain_file"));
  EXPECT_EQ(again.outcome, UploadOutcome::duplicate);
  EXPECT_EQ(again.fileId, stored.fileId);
  // This pipeline is still alive, so the folder is empty because the duplicate's copy was removed
  // and not because a destructor cleaned up.
  EXPECT_TRUE(std::filesystem::is_empty(rig.tempDir));
  // The small file and the first copy make two; the duplicate adds none.
  EXPECT_EQ(rig.replicator.count("fileAdded"), 2);
}

TEST(UploadPipeline, StoppingDuringPartsPausesAndTheNextRunResumesTheSameUpload) {
  PipelineRig rig;
  auto file = rig.dir / "files" / "big.bin";
  Bytes bytes = testing::seededBytes(40 * kMiB, 10);
  testing::writeFile(file, bytes);
  auto row = rig.queue(file, "plain_file");
  // The callback goes into the options before the pipeline exists, so it reaches it through this
  // pointer, which is set once the pipeline is built. While it is null the callback does nothing.
  UploadPipeline* current = nullptr;
  UploadPipeline::Options options;
  options.onProgress = [&](int64_t, double fraction, int64_t) {
    // Fractions between 0.1 and 0.9 are reported while the original's parts go up. A delay of zero
    // stops the pipeline there, with the multipart upload begun but not complete.
    if (fraction > 0.1 && fraction < 0.9 && current) current->dropPutsAfter(std::chrono::microseconds(0));
  };
  auto first = rig.pipeline(options);
  current = first.get();
  auto paused = first->uploadRow(row);
  EXPECT_EQ(paused.outcome, UploadOutcome::paused);
  auto after = rig.row(row.id());
  EXPECT_EQ(after.status(), "pending");
  // The row goes back to pending but keeps the id of the open multipart upload, through which a
  // later run can go on with it.
  ASSERT_TRUE(after.multipartUploadId());
  std::string uploadId = *after.multipartUploadId();
  // A pipeline once stopped stays stopped.
  EXPECT_EQ(first->uploadRow(after).outcome, UploadOutcome::paused);

  current = nullptr;
  auto second = rig.pipeline();
  auto callsBefore = rig.memory.callCounts()["createMultipartUpload"];
  auto result = second->uploadRow(rig.row(row.id()));
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  // An unchanged count shows that the second run continued the open upload and did not begin
  // another.
  EXPECT_EQ(rig.memory.callCounts()["createMultipartUpload"], callsBefore);
  EXPECT_EQ(rig.storedOriginal(*result.fileId), bytes);
  // A slot that the run took and did not give back would lower this count.
  EXPECT_EQ(second->partSlots().freeCount(), 6);
}

// Two ways to be turned away before work starts: a pipeline set to check only answers paused, and
// a row whose operation is cancelled answers cancelled. In both the row must stay pending.
TEST(UploadPipeline, CheckOnlyAndCancelledOperationsLeaveTheRowAlone) {
  PipelineRig rig;
  auto photo = rig.inbox / "k" / "p.jpg";
  testing::writeFile(photo, testing::testJpeg(120, 90, 11));
  auto row = rig.queue(photo);
  auto checker = rig.pipeline();
  checker->setCheckOnly(true);
  EXPECT_EQ(checker->uploadRow(row).outcome, UploadOutcome::paused);
  EXPECT_EQ(rig.row(row.id()).status(), "pending");
  EXPECT_TRUE(rig.memory.list("files/").objects.empty());

  sync::db::setOperationCancelled(*rig.db, *row.operationId(), rig.nowMs, false);
  EXPECT_EQ(rig.pipeline()->uploadRow(rig.row(row.id())).outcome, UploadOutcome::cancelled);
  EXPECT_EQ(rig.row(row.id()).status(), "pending");
}

// A row removed, or its import cancelled, while its objects were sent stops before its op: the objects go
// (the row's stored state with them when the row is gone) and no file is recorded.
TEST(UploadPipeline, ARowCancelledWhileItsObjectsWentStopsBeforeItsOp) {
  for (bool rowRemoved : {false, true}) {
    SCOPED_TRACE(rowRemoved ? "row removed" : "import cancelled");
    PipelineRig rig;
    auto photo = rig.inbox / "c" / "p.jpg";
    testing::writeFile(photo, testing::testJpeg(160, 120, 12));
    auto row = rig.queue(photo);
    UploadPipeline::Options options;
    options.onProgress = [&](int64_t, double fraction, int64_t) {
      // 0.99 is the last report before 1.0, so the objects have been sent by then but the file is
      // not yet recorded. Cancelling earlier would not test the removal of stored objects.
      if (fraction < 0.99) return;
      if (rowRemoved)
        rig.db->call([&](sync::db::DbContext& c) {
          c.execute("DELETE FROM upload_queue WHERE id = ?", {sync::db::DbValue(row.id())});
        });
      else
        sync::db::setOperationCancelled(*rig.db, *row.operationId(), rig.nowMs, false);
    };
    EXPECT_EQ(rig.pipeline(std::move(options))->uploadRow(row).outcome, UploadOutcome::cancelled);
    EXPECT_EQ(rig.replicator.count("fileAdded"), 0);
    EXPECT_TRUE(rig.memory.list("files/").objects.empty());
    if (rowRemoved) {
      // Checked only for the removed row, as the saved state has to go along with the row it
      // belongs to.
      EXPECT_FALSE(sync::db::getKv(*rig.db, UploadState::key(row.id())));
    }
  }
}

TEST(UploadPipeline, APlainFileWhoseFolderIsGoneGoesIntoTheFilesRoot) {
  PipelineRig rig;
  auto file = rig.dir / "files" / "notes.txt";
  testing::writeFile(file, Bytes{1, 2, 3});
  auto row = rig.queue(file, "plain_file");
  // The folder is marked as deleted after the row was queued, so the row still names it when the
  // upload starts. The collection's record itself stays in the table.
  rig.db->call([&](sync::db::DbContext& context) {
    context.execute("UPDATE collections SET deleted_hlc = 'gone' WHERE id = ?",
                    {sync::db::DbValue(rig.collectionId)});
  });
  auto result = rig.pipeline()->uploadRow(row);
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  // The pipeline writes the new folder into the row, so the row is read again to find out where
  // the file went.
  auto moved = rig.row(row.id());
  auto root = sync::db::collectionById(*rig.db, moved.collectionId());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->kind(), "file_root");
  EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
}

}  // namespace
}  // namespace ombrel

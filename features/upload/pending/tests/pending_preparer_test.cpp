/*
 * Checks how a PendingPreparer fills in the preview facts of queue rows. A test queues rows,
 * starts a preparer, and in most cases waits in settle until the awaited rows carry a prepared
 * time and the preparer is idle, then reads the rows back. Stub sources cover the ways a row gets
 * its facts: by opening a file, by asking an asset, or without opening anything. One source can
 * block its first opening, so inserts and stops land at a known point inside a drain.
 */
#include "features/upload/pending/pending_preparer.h"

#include <gtest/gtest.h>

#include <future>

#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "features/upload/pending/pending_queries.h"
#include "features/upload/pending/tests/pending_rig.h"
#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;
using sync::db::DbValue;
using testing::PipelineRig;

// Opens the row's path with an overlay, and can hold its first opening until the test lets it go.
class TestSource final : public UploadSource {
 public:
  explicit TestSource(std::string kind) : kind_(std::move(kind)) {}
  std::string kind() const override { return kind_; }
  OpenedSource open(const UploadQueueRow& row) override {
    // Workers may open rows at the same time, so the atomic exchange picks the single opening that
    // blocks. hold_ is a plain bool, which is why holdFirst has to be called before the preparer
    // starts.
    if (hold_ && !held_.exchange(true)) {
      entered_.set_value();
      gate_.get();
    }
    OpenedSource opened;
    opened.path = row.sourceId();
    opened.name = row.displayName();
    opened.overlay = overlay;
    // Counted so that a test can match closings with openings. The closer refers to this source,
    // which the rig keeps alive through its shared pointer.
    opened.close = [this] { ++closed; };
    return opened;
  }
  void holdFirst() { hold_ = true; }
  void waitEntered() { entered_.get_future().wait(); }
  void letGo() { release_.set_value(); }

  std::optional<SourceOverlay> overlay;
  std::atomic<int> closed{0};

 private:
  std::string kind_;
  bool hold_ = false;
  std::atomic<bool> held_{false};
  std::promise<void> entered_;
  std::promise<void> release_;
  // Declared after release_, because its initializer takes the future from that promise.
  std::shared_future<void> gate_ = release_.get_future().share();
};

class TestAssets final : public UploadSource, public AssetPreviewSource {
 public:
  std::string kind() const override { return "android_asset"; }
  // Throwing here means that facts found in an asset row cannot have come from opening it.
  OpenedSource open(const UploadQueueRow&) override { throw std::logic_error("assets are not opened"); }
  std::optional<sync::db::ItemFacts> previewFacts(const UploadQueueRow& row) override {
    // Plays an asset that can no longer be found: it gives no facts, and its row is expected to
    // end up as unread.
    if (row.sourceId() == "missing") return std::nullopt;
    sync::db::ItemFacts facts;
    facts.captureMs = 1234;
    facts.tzOffsetMin = -300;
    facts.width = 4000;
    facts.height = 3000;
    facts.kind = "video";
    facts.durationMs = 2500;
    facts.mime = "video/mp4";
    return facts;
  }
  std::optional<Bytes> previewThumbnail(const UploadQueueRow&, int) override { return std::nullopt; }
};

// A source of plain files from a watched folder: its files are never opened to be prepared.
class FolderFiles final : public UploadSource, public PlainFileSource {
 public:
  std::string kind() const override { return "folder_file"; }
  OpenedSource open(const UploadQueueRow&) override { throw std::logic_error("plain files are not opened"); }
};

struct PreparerRig : PipelineRig {
  PreparerRig() {
    sources->registerSource(assets);
    sources->registerSource(overlaid);
    sources->registerSource(std::make_shared<FolderFiles>());
  }
  // Writes the bytes before the row is queued, so a preparer that is already running cannot meet
  // the row while its file is still absent.
  sync::db::UploadQueueRow file(const std::string& name, const Bytes& bytes,
                                const std::string& kind = "staged_file") {
    auto path = dir / name;
    testing::writeFile(path, bytes);
    return queue(path, kind);
  }
  // Waits until the rows are prepared and the preparer has nothing left to do; the bound only turns a hang
  // into a failure.
  void settle(PendingPreparer& preparer, const std::vector<int64_t>& rowIds) {
    // Real time rather than the rig's fake clock, since the workers being waited for are real
    // threads.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    auto prepared = [&] {
      for (auto id : rowIds)
        if (!row(id).preparedMs()) return false;
      return true;
    };
    // Prepared rows alone are not enough: a drain may still be running after the last awaited row
    // was stored, and the tests go on to count drains or stop the preparer.
    while (!(prepared() && preparer.idle()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_TRUE(prepared() && preparer.idle());
  }

  testing::FakeClock clock;
  std::shared_ptr<TestAssets> assets = std::make_shared<TestAssets>();
  std::shared_ptr<TestSource> overlaid = std::make_shared<TestSource>("test_file");
};

TEST(PendingPreparer, FillsTheFactsOfEachKindOfRow) {
  PreparerRig rig;
  auto photo = rig.file("photo.jpg", testing::testJpeg(64, 48, 1));
  auto video = rig.file("clip.mp4", testing::seededBytes(300, 2));
  auto plain = rig.file("notes.txt", testing::seededBytes(10, 3), "plain_file");
  // This file and gone.jpg below are never written. The folder row can be prepared all the same
  // because its source is not read, while the staged one has to come out as unread.
  auto folder = rig.queue(rig.dir / "folder.txt", "folder_file");
  auto gone = rig.queue(rig.dir / "gone.jpg");
  auto asset = rig.queue("content://asset/1", "android_asset");
  auto missingAsset = rig.queue("missing", "android_asset");
  // No source is registered for this kind, so the row stays unprepared. It is left out of the
  // settle call, which would otherwise run into its deadline.
  auto unknownKind = rig.queue(rig.dir / "x.jpg", "no_such_source");
  rig.overlaid->overlay = SourceOverlay{};
  // The overlay makes the row the video half of a live pair. That alone has to hide its preview,
  // as the file itself is an ordinary JPEG.
  rig.overlaid->overlay->livePairId = "pair-1";
  rig.overlaid->overlay->pairRole = "video";
  auto partner = rig.file("partner.jpg", testing::testJpeg(32, 32, 4), "test_file");
  // A row that already holds a file id keeps it.
  sync::db::claimQueueFileId(*rig.db, photo.id(), "kept-id");

  PendingPreparer preparer(testing::sharedIndex(rig), rig.sources, rig.clock, 8);
  preparer.start();
  rig.settle(preparer, {photo.id(), video.id(), plain.id(), folder.id(), gone.id(), asset.id(),
                        missingAsset.id(), partner.id()});
  preparer.stop(0ms);

  auto p = rig.row(photo.id());
  EXPECT_EQ(p.fileId(), "kept-id");
  EXPECT_TRUE(p.preparedMs());
  EXPECT_EQ(p.mediaKind(), "image");
  // The photo carries no EXIF size, so its size comes from the JPEG header.
  EXPECT_EQ(p.width(), 64);
  EXPECT_EQ(p.height(), 48);
  EXPECT_EQ(p.mime(), "image/jpeg");
  EXPECT_FALSE(p.previewHidden());

  auto v = rig.row(video.id());
  EXPECT_EQ(v.mediaKind(), "video");
  // The 300 seeded bytes are not a real video, so no size can be read and it stays 0 by 0, yet the
  // row still counts as a video.
  EXPECT_EQ(v.width(), 0);
  EXPECT_EQ(v.height(), 0);

  for (auto id : {plain.id(), folder.id()}) {
    auto row = rig.row(id);
    EXPECT_EQ(row.mediaKind(), "file");
    EXPECT_TRUE(row.previewHidden());
    // With nothing read from the file, the time the row was created serves as capture time, and no
    // capture source is noted.
    EXPECT_EQ(row.captureMs(), row.createdMs());
    EXPECT_FALSE(row.captureSource());
    EXPECT_EQ(row.fileId()->size(), 36u);
  }

  auto g = rig.row(gone.id());
  // A failed read still prepares the row. The "unread" mark is what tells it from a row whose
  // facts are final, and it is what a later preparer looks for.
  EXPECT_EQ(g.captureSource(), "unread");
  EXPECT_EQ(g.mediaKind(), "image");
  EXPECT_EQ(g.captureMs(), g.createdMs());
  EXPECT_EQ(g.width(), 0);

  auto a = rig.row(asset.id());
  EXPECT_EQ(a.captureMs(), 1234);
  EXPECT_EQ(a.tzOffsetMin(), -300);
  EXPECT_EQ(a.width(), 4000);
  EXPECT_EQ(a.mediaKind(), "video");
  EXPECT_EQ(a.durationMs(), 2500);
  EXPECT_FALSE(a.captureSource());
  EXPECT_EQ(rig.row(missingAsset.id()).captureSource(), "unread");

  EXPECT_FALSE(rig.row(unknownKind.id()).preparedMs());
  EXPECT_TRUE(rig.row(partner.id()).previewHidden());
  // Only the partner row uses this source, so one closing shows that its opening was ended.
  EXPECT_EQ(rig.overlaid->closed, 1);
}

// Three preparers run one after another on the same queue, because unread rows are tried again
// when a preparer starts. The statuses are set before the first start: done, duplicate and
// cancelled rows must stay unprepared, while failed and review rows are prepared like waiting
// ones.
TEST(PendingPreparer, LeavesFinishedAndCancelledRowsAndRetriesUnreadOnesAtStart) {
  PreparerRig rig;
  auto done = rig.file("done.jpg", testing::testJpeg(16, 16, 1));
  sync::db::markQueueDone(*rig.db, done.id(), "f-done", rig.nowMs);
  auto dup = rig.file("dup.jpg", testing::testJpeg(16, 16, 2));
  sync::db::markQueueDuplicate(*rig.db, dup.id(), "f-dup", rig.nowMs);
  auto cancelled = rig.file("cancelled.jpg", testing::testJpeg(16, 16, 3));
  sync::db::setOperationCancelled(*rig.db, *cancelled.operationId(), rig.nowMs, false);
  auto failed = rig.file("failed.jpg", testing::testJpeg(16, 16, 4));
  sync::db::recordQueueFailure(*rig.db, failed.id(), std::string("io"), rig.nowMs);
  auto review = rig.file("review.jpg", testing::testJpeg(16, 16, 5));
  sync::db::setQueueStatus(*rig.db, review.id(), "review", rig.nowMs);
  auto later = rig.queue(rig.dir / "later.jpg");

  {
    PendingPreparer preparer(testing::sharedIndex(rig), rig.sources, rig.clock, 2);
    preparer.start();
    rig.settle(preparer, {failed.id(), review.id(), later.id()});
  }
  EXPECT_FALSE(rig.row(done.id()).preparedMs());
  EXPECT_FALSE(rig.row(dup.id()).preparedMs());
  EXPECT_FALSE(rig.row(cancelled.id()).preparedMs());
  EXPECT_TRUE(rig.row(failed.id()).preparedMs());
  EXPECT_TRUE(rig.row(review.id()).preparedMs());
  ASSERT_EQ(rig.row(later.id()).captureSource(), "unread");
  auto firstId = rig.row(later.id()).fileId();

  // The file appears; the next preparer (the next unlock) reads it, keeping its file id. An unread row
  // that already finished is left alone.
  testing::writeFile(rig.dir / "later.jpg", testing::testJpeg(20, 10, 6));
  // Its file is never written, so the second preparer marks it unread. It is then set to done,
  // which leaves the third preparer a row that is both unread and finished, and that it must not
  // touch.
  auto finishedUnread = rig.queue(rig.dir / "finished-unread.jpg");
  {
    PendingPreparer preparer(testing::sharedIndex(rig), rig.sources, rig.clock, 2);
    preparer.start();
    rig.settle(preparer, {finishedUnread.id()});
  }
  ASSERT_EQ(rig.row(finishedUnread.id()).captureSource(), "unread");
  sync::db::markQueueDone(*rig.db, finishedUnread.id(), "f-x", rig.nowMs);
  {
    PendingPreparer preparer(testing::sharedIndex(rig), rig.sources, rig.clock, 2);
    preparer.start();
    rig.settle(preparer, {later.id()});
  }
  auto read = rig.row(later.id());
  EXPECT_EQ(read.captureSource(), "fileMtime");
  // The width of the 20 by 10 file written after the first pass, which proves that the file was
  // read this time.
  EXPECT_EQ(read.width(), 20);
  EXPECT_EQ(read.fileId(), firstId);
  EXPECT_EQ(rig.row(finishedUnread.id()).captureSource(), "unread");
  EXPECT_TRUE(rig.row(finishedUnread.id()).preparedMs());
}

TEST(PendingPreparer, InsertsDuringADrainGiveOneMoreDrain) {
  PreparerRig rig;
  rig.overlaid->holdFirst();
  auto first = rig.file("first.jpg", testing::testJpeg(16, 16, 1), "test_file");
  PendingPreparer preparer(testing::sharedIndex(rig), rig.sources, rig.clock, 2);
  preparer.start();
  // Without this wait the three inserts could come before the first drain has begun and be taken
  // up by it, and the count below would no longer be certain.
  rig.overlaid->waitEntered();
  std::vector<int64_t> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(rig.file("more" + std::to_string(i) + ".jpg", testing::testJpeg(16, 16, i)).id());
  rig.overlaid->letGo();
  ids.push_back(first.id());
  rig.settle(preparer, ids);
  preparer.stop(0ms);
  // One drain for the first row and one for the three inserts together: 1 + 1 = 2, not one drain
  // per insert.
  EXPECT_EQ(preparer.drainsRun(), 2);
}

TEST(PendingPreparer, StoppingWithoutWaitReturnsAtOnce) {
  PreparerRig rig;
  rig.overlaid->holdFirst();
  auto held = rig.file("held.jpg", testing::testJpeg(16, 16, 1), "test_file");
  rig.file("next.jpg", testing::testJpeg(16, 16, 2), "test_file");
  auto preparer = std::make_unique<PendingPreparer>(testing::sharedIndex(rig), rig.sources, rig.clock, 2);
  preparer->start();
  rig.overlaid->waitEntered();
  // Returns while the drain is still held; a stopped preparer never starts again.
  preparer->stop(0ms);
  preparer->start();
  auto after = rig.file("after.jpg", testing::testJpeg(8, 8, 3));
  rig.overlaid->letGo();
  // The rows are read right after this without settling, so the checks rely on the destructor to
  // see the held drain through. The gate has to be opened before it.
  preparer.reset();
  // The row in hand is still stored (the other worker may have taken the next one); nothing new starts.
  EXPECT_TRUE(rig.row(held.id()).preparedMs());
  EXPECT_FALSE(rig.row(after.id()).preparedMs());
}

// The worker count is the given number kept within 2 and 4: 1 is raised to 2, 3 stays, and 16 is
// cut to 4.
TEST(PendingPreparer, RunsTwoToFourWorkers) {
  EXPECT_EQ(prepareParallelism(1), 2);
  EXPECT_EQ(prepareParallelism(3), 3);
  EXPECT_EQ(prepareParallelism(16), 4);
}

}  // namespace
}  // namespace ombrel

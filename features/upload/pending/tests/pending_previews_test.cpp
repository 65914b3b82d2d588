/*
 * Exercises PendingPreviews from a queued row to the preview bytes or the original's path. The
 * rig's pending method puts a file on disk and in the queue and returns once the store lists it,
 * because previews are asked for by file id and an id that is not pending gets nothing. A gate
 * inside the thumbnailer's decoder holds jobs in place, so tests can tell how many run at once and
 * in what order they start. Stub sources count openings and closings, or answer the way assets do.
 */
#include "features/upload/pending/pending_previews.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

#include "core_media/src/image_header.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pending/tests/pending_rig.h"
#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;
using testing::PipelineRig;

// Holds each decode until the test lets that file through, and notes the order in which decodes began.
class Gate {
 public:
  std::optional<media::RasterImage> decode(const std::string& path, int edge) {
    auto name = std::filesystem::path(path).filename().string();
    {
      std::unique_lock lock(mutex_);
      // Noted before the wait, so waitEntered also sees decodes that are still blocked. Files are
      // known by bare name, so the names within one test must differ.
      entered_.push_back(name);
      changed_.notify_all();
      changed_.wait(lock, [&] { return all_ || open_.count(name) > 0; });
    }
    // Decoding happens outside the lock, so other decodes can enter and the test can open the gate
    // meanwhile.
    return media::decodeToFit(path, edge, 1);
  }
  // Waits for at least n decodes since the gate was made, finished ones included, and returns a
  // copy of the whole order so far. Index n - 1 is thus the nth decode to begin.
  std::vector<std::string> waitEntered(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_.size() >= n; });
    return entered_;
  }
  // The name is remembered, so a file let through before its decode begins does not block at all.
  void let(const std::string& name) {
    std::lock_guard lock(mutex_);
    open_.insert(name);
    changed_.notify_all();
  }
  void letAll() {
    std::lock_guard lock(mutex_);
    all_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entered_;
  std::set<std::string> open_;
  bool all_ = false;
};

// Writes a fixed frame for any video.
class StillFrames final : public media::VideoFrameSource {
 public:
  bool saveFrame(const std::string&, std::optional<int64_t>, const std::string& outputPath, int, int,
                 const CancelToken&) override {
    // The fixed 400 by 200 size lets a test recognise this frame in the finished preview.
    testing::writeFile(outputPath, testing::testJpeg(400, 200, 9));
    return true;
  }
};

class CountingSource final : public UploadSource {
 public:
  std::string kind() const override { return "test_file"; }
  OpenedSource open(const UploadQueueRow& row) override {
    ++opened;
    OpenedSource source;
    source.path = row.sourceId();
    source.close = [this] { ++closed; };
    return source;
  }
  std::atomic<int> opened{0};
  std::atomic<int> closed{0};
};

class Assets final : public UploadSource, public AssetPreviewSource {
 public:
  std::string kind() const override { return "android_asset"; }
  OpenedSource open(const UploadQueueRow&) override { throw std::logic_error("not opened"); }
  std::optional<sync::db::ItemFacts> previewFacts(const UploadQueueRow&) override { return std::nullopt; }
  std::optional<Bytes> previewThumbnail(const UploadQueueRow&, int edge) override {
    askedEdge = edge;
    // These bytes are no JPEG, so getting them back unchanged shows that an asset's thumbnail is
    // passed on without being decoded.
    return Bytes{1, 2, 3};
  }
  std::atomic<int> askedEdge{0};
};

// Reads the size back from a file, reusing one path in the rig's folder, so a later call
// overwrites the earlier picture.
std::optional<media::PixelSize> sizeOf(PipelineRig& rig, const Bytes& jpeg) {
  auto path = rig.dir / "measured.jpg";
  testing::writeFile(path, jpeg);
  return media::readPixelSize(path);
}

struct PreviewRig : PipelineRig {
  explicit PreviewRig(std::shared_ptr<media::Thumbnailer> thumbnailer = nullptr) {
    sources->registerSource(counting);
    sources->registerSource(assets);
    // The store's reads are spaced on a fake clock, so items show without real waits.
    store = std::make_shared<PendingStore>(testing::sharedIndex(*this), nullptr, storeClock);
    previews = std::make_unique<PendingPreviews>(testing::sharedIndex(*this), store, sources,
                                                 std::move(thumbnailer));
  }
  ~PreviewRig() {
    // Previews share ownership of the store, so they go first. The reset after it can then end the
    // store while the fake clock it refers to still exists.
    previews.reset();
    store.reset();
  }
  // A queued, prepared row of a file written to the rig's folder; waits until the store lists it.
  UploadQueueRow pending(const std::string& name, const Bytes& bytes, const std::string& fileId,
                         const std::string& mediaKind = "image", const std::string& kind = "staged_file") {
    testing::writeFile(dir / name, bytes);
    auto row = queue(dir / name, kind);
    sync::db::PreparedUpload p;
    p.rowId = row.id();
    p.fileId = fileId;
    p.captureMs = 1000;
    p.mediaKind = mediaKind;
    // The listener runs on the store's loop, not on this thread. It captures copies of these
    // shared pointers, so the promise and the flag stay valid for as long as the listener does.
    auto listed = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    // Listening starts before the row is recorded as prepared, so the index that first lists the
    // file cannot be missed. The handle ends the listening when this method returns.
    auto handle = store->listen([=](const PendingIndexPtr& index) {
      // Later indexes may list the file as well, and setting a promise a second time would throw.
      if (index->contains(fileId)) std::call_once(*once, [&] { listed->set_value(); });
    });
    sync::db::recordPreparedUploads(*db, {p}, nowMs);
    EXPECT_EQ(listed->get_future().wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(previews->isPending(fileId));
    // Read again because the row from queue() predates the prepared facts. The local variable
    // hides the rig's method, hence this->.
    return this->row(row.id());
  }

  testing::FakeClock storeClock;
  std::shared_ptr<CountingSource> counting = std::make_shared<CountingSource>();
  std::shared_ptr<Assets> assets = std::make_shared<Assets>();
  std::shared_ptr<PendingStore> store;
  std::unique_ptr<PendingPreviews> previews;
};

std::shared_ptr<media::Thumbnailer> gatedThumbnailer(Gate& gate) {
  media::Thumbnailer::Options options;
  // The decoder keeps a reference to the gate, so the gate has to outlive the thumbnailer. The
  // tests declare it before the rig for that reason.
  options.decoder = [&gate](const std::string& path, int edge) { return gate.decode(path, edge); };
  options.orientationOf = [](const std::string&) { return 1; };
  return std::make_shared<media::Thumbnailer>(options);
}

TEST(PendingPreviews, RunsThreeJobsNewestFirstAndSharesOrWithdrawsQueuedOnes) {
  Gate gate;
  PreviewRig rig(gatedThumbnailer(gate));
  for (std::string n : {"a", "b", "c", "d", "e"})
    rig.pending(n + ".jpg", testing::testJpeg(48, 32, n[0]), "f-" + n);
  auto& previews = *rig.previews;

  auto a = previews.preview("f-a", ThumbKind::small);
  auto b = previews.preview("f-b", ThumbKind::small);
  auto c = previews.preview("f-c", ThumbKind::small);
  // Three jobs start at once on separate threads, so their order is not fixed and they are
  // compared as a set.
  auto started = gate.waitEntered(3);
  EXPECT_EQ(std::set<std::string>(started.begin(), started.end()),
            (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));

  // Equal requests share one job; withdrawing one of two waiters keeps it, withdrawing the last ends it.
  auto d1 = previews.preview("f-d", ThumbKind::small);
  auto d2 = previews.preview("f-d", ThumbKind::small);
  auto e = previews.preview("f-e", ThumbKind::small);
  previews.cancelPreview({"f-e", ThumbKind::small});
  // A zero wait shows that withdrawing completes the future within the call itself, with an empty
  // result, instead of leaving the caller waiting.
  ASSERT_EQ(e.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(e.get());
  previews.cancelPreview({"f-d", ThumbKind::small});
  EXPECT_NE(d1.wait_for(0s), std::future_status::ready);
  // A started job cannot be withdrawn.
  previews.cancelPreview({"f-a", ThumbKind::small});

  // When a slot frees, the newest waiting request goes first.
  auto eLarge = previews.preview("f-e", ThumbKind::large);
  gate.let("a.jpg");
  EXPECT_TRUE(a.get());
  EXPECT_EQ(gate.waitEntered(4)[3], "e.jpg");
  gate.letAll();
  EXPECT_EQ(gate.waitEntered(5)[4], "d.jpg");
  ASSERT_TRUE(d1.get());
  // Both requests were answered by one job and so hold the same bytes, although one of them was
  // withdrawn.
  EXPECT_EQ(d1.get(), d2.get());
  EXPECT_TRUE(eLarge.get());
  EXPECT_TRUE(b.get() && c.get());
  // Five decodes in total: a, b, c, e and d. The withdrawn small request for e never reached the
  // decoder, and the two requests for d took only one.
  EXPECT_EQ(gate.waitEntered(5).size(), 5u);
}

TEST(PendingPreviews, MakesPreviewsFromTheLocalSourceByKind) {
  media::Thumbnailer::Options options;
  options.videoFrames = std::make_shared<StillFrames>();
  PreviewRig rig(std::make_shared<media::Thumbnailer>(options));
  auto& previews = *rig.previews;
  rig.pending("wide.jpg", testing::testJpeg(2000, 1000, 1), "f-wide");
  rig.pending("clip.mp4", testing::seededBytes(100, 2), "f-clip", "video");
  rig.pending("doc.pdf", testing::seededBytes(100, 3), "f-doc", "file");
  rig.pending("odd.bin", testing::seededBytes(100, 4), "f-odd", "unknown");
  auto gone = rig.pending("gone.jpg", testing::testJpeg(20, 20, 5), "f-gone");

  auto small = previews.preview("f-wide", ThumbKind::small).get();
  ASSERT_TRUE(small);
  // The longer side is brought to 320, so 2000 by 1000 is scaled by 0.16 to 320 by 160. The large
  // preview below goes to 1600, a scale of 0.8, which gives 800 for the other side.
  EXPECT_EQ(sizeOf(rig, *small), (media::PixelSize{320, 160}));
  auto large = previews.preview("f-wide", ThumbKind::large).get();
  ASSERT_TRUE(large);
  EXPECT_EQ(sizeOf(rig, *large), (media::PixelSize{1600, 800}));
  auto frame = previews.preview("f-clip", ThumbKind::large).get();
  ASSERT_TRUE(frame);
  // The saved frame is already smaller than the large edge and keeps its size, as pictures are not
  // enlarged.
  EXPECT_EQ(sizeOf(rig, *frame), (media::PixelSize{400, 200}));
  // Plain files and items of unknown kind have no preview. The future still completes, with an
  // empty result.
  EXPECT_FALSE(previews.preview("f-doc", ThumbKind::small).get());
  EXPECT_FALSE(previews.preview("f-odd", ThumbKind::small).get());
  EXPECT_FALSE(previews.preview("not-pending", ThumbKind::small).get());

  // Row previews are small; asset sources are asked at the needed edge instead of being read.
  auto rowPreview = previews.previewOfRow(gone).get();
  ASSERT_TRUE(rowPreview);
  EXPECT_EQ(sizeOf(rig, *rowPreview), (media::PixelSize{20, 20}));
  auto asset = rig.queue("content://1", "android_asset");
  EXPECT_EQ(previews.previewOfRow(asset).get(), (Bytes{1, 2, 3}));
  // The same edge that the small preview of the wide photo was fitted to.
  EXPECT_EQ(rig.assets->askedEdge, 320);

  // A pending item whose row was deleted has neither a preview nor an original.
  rig.db->call([&](DbContext& context) {
    context.execute("DELETE FROM upload_queue WHERE id = ?", {sync::db::DbValue(gone.id())},
                    {"upload_queue"});
  });
  EXPECT_FALSE(previews.preview("f-gone", ThumbKind::small).get());
  EXPECT_THROW(previews.original("f-gone"), PendingOriginalUnavailable);
}

TEST(PendingPreviews, HoldsAnOriginalOpenOnceUntilItsLastRelease) {
  PreviewRig rig;
  auto& previews = *rig.previews;
  rig.pending("held.jpg", testing::testJpeg(20, 20, 1), "f-held", "image", "test_file");

  EXPECT_EQ(previews.original("f-held"), (rig.dir / "held.jpg").string());
  EXPECT_EQ(previews.original("f-held"), (rig.dir / "held.jpg").string());
  // The second request takes another hold on the source that is already open, so the source is
  // opened once and two releases are needed before it closes.
  EXPECT_EQ(rig.counting->opened, 1);
  previews.release("f-held");
  EXPECT_EQ(rig.counting->closed, 0);
  previews.release("f-held");
  EXPECT_EQ(rig.counting->closed, 1);
  // A release with no hold left does nothing, so the count of closings stays at 1.
  previews.release("f-held");
  EXPECT_EQ(rig.counting->closed, 1);
  EXPECT_THROW(previews.original("unknown"), PendingOriginalUnavailable);

  // Disposing closes what is still held and answers every request with nothing.
  previews.original("f-held");
  previews.dispose();
  // One closing from the last release and one from disposing, as the file was opened anew just
  // before.
  EXPECT_EQ(rig.counting->closed, 2);
  auto after = previews.preview("f-held", ThumbKind::small);
  ASSERT_EQ(after.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(after.get());
  EXPECT_THROW(previews.original("f-held"), PendingOriginalUnavailable);
}

TEST(PendingPreviews, DisposeCompletesQueuedJobsWithNothing) {
  Gate gate;
  PreviewRig rig(gatedThumbnailer(gate));
  for (std::string n : {"a", "b", "c", "d"})
    rig.pending(n + ".jpg", testing::testJpeg(16, 16, n[0]), "f-" + n);
  auto& previews = *rig.previews;
  std::vector<PreviewResult> running;
  for (std::string n : {"a", "b", "c"})
    running.push_back(previews.preview("f-" + n, ThumbKind::small));
  gate.waitEntered(3);
  auto queued = previews.preview("f-d", ThumbKind::small);
  previews.dispose();
  // The three running jobs are still blocked at the gate here, so dispose has completed the queued
  // job without waiting for them.
  ASSERT_EQ(queued.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(queued.get());
  // Running jobs finish, but answer nothing.
  gate.letAll();
  for (auto& result : running)
    EXPECT_FALSE(result.get());
}

// Uploaded a moment ago, a file may still be listed as waiting, but its done row no longer waits: a
// fetcher then asks the store for it rather than a local copy that is gone. A failed row still waits.
TEST(PendingPreviews, AFileWhoseRowIsDoneNoLongerWaitsInTheQueue) {
  PreviewRig rig;
  auto& previews = *rig.previews;
  const auto done = rig.pending("a.jpg", testing::testJpeg(16, 16, 1), "f-a");
  const auto failed = rig.pending("b.jpg", testing::testJpeg(16, 16, 2), "f-b");
  rig.pending("c.jpg", testing::testJpeg(16, 16, 3), "f-c");
  // Only the status is changed; the row itself stays in the table. The answers below therefore
  // have to come from the status, not from whether a row exists.
  sync::db::setQueueStatus(*rig.db, done.id(), sync::db::queue_status::done, rig.nowMs);
  sync::db::setQueueStatus(*rig.db, failed.id(), sync::db::queue_status::failed, rig.nowMs);
  EXPECT_FALSE(previews.inQueue("f-a"));
  EXPECT_TRUE(previews.inQueue("f-b"));
  EXPECT_TRUE(previews.inQueue("f-c"));
  EXPECT_FALSE(previews.inQueue("not-queued"));
}

// An asset source that never answers until the test lets it.
class StuckAssets final : public UploadSource, public AssetPreviewSource {
 public:
  std::string kind() const override { return "android_asset"; }
  OpenedSource open(const UploadQueueRow&) override { throw std::logic_error("not opened"); }
  std::optional<sync::db::ItemFacts> previewFacts(const UploadQueueRow&) override { return std::nullopt; }
  std::optional<Bytes> previewThumbnail(const UploadQueueRow&, int) override {
    gate.wait();
    return Bytes{1};
  }
  std::promise<void> release;
  // A shared future, so more than one call could wait on it. It is declared after the promise that
  // it is taken from.
  std::shared_future<void> gate = release.get_future().share();
};

TEST(PendingPreviews, AnAssetThatTakesTooLongGivesNoPreview) {
  testing::FakeClock clock;
  PipelineRig rig;
  auto stuck = std::make_shared<StuckAssets>();
  rig.sources->registerSource(stuck);
  auto store = std::make_shared<PendingStore>(testing::sharedIndex(rig), nullptr, clock);
  {
    PendingPreviews previews(testing::sharedIndex(rig), store, rig.sources, nullptr, clock);
    auto row = rig.queue("content://slow", "android_asset");
    // The asset is still blocked when this returns. The time limit runs on the fake clock, so it
    // passes without a real wait.
    EXPECT_FALSE(previews.previewOfRow(row).get());
    auto sleeps = clock.sleeps();
    // Shows that the empty answer came from waiting out the limit. The store sleeps on the same
    // clock, so the limit is searched for among the sleeps instead of being expected at a fixed
    // place.
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), kAssetThumbnailLimit), sleeps.end());
  }
  // Let go only after the previews are destroyed, so their destructor has to finish while the
  // asset call is still blocked.
  stuck->release.set_value();
}

}  // namespace
}  // namespace ombrel

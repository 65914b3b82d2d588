#include "features/upload/pending/pending_store.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>

#include "core_base/src/log.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pending/pending_preparer.h"
#include "features/upload/pending/tests/pending_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/held_clock.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;
using sync::db::DbValue;
using testing::PipelineRig;

// Collects what a store publishes; waits are bounded only so that a broken store fails instead of hanging.
class Published {
 public:
  void add(const PendingIndexPtr& index) {
    std::lock_guard lock(mutex_);
    seen_.push_back(index);
    changed_.notify_all();
  }
  PendingIndexPtr waitFor(const std::function<bool(const PendingIndex&)>& test,
                          std::chrono::milliseconds within = 20s) {
    std::unique_lock lock(mutex_);
    PendingIndexPtr found;
    changed_.wait_for(lock, within, [&] {
      for (const auto& index : seen_)
        if (test(*index)) found = index;
      return found != nullptr;
    });
    return found;
  }
  std::vector<PendingIndexPtr> all() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PendingIndexPtr> seen_;
};

struct Gone {
  std::mutex mutex;
  std::vector<std::string> ids;
  void add(const std::vector<std::string>& more) {
    std::lock_guard lock(mutex);
    ids.insert(ids.end(), more.begin(), more.end());
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return ids;
  }
};

// Queues a row and fills its facts as the preparer would.
sync::db::UploadQueueRow prepared(PipelineRig& rig, const std::string& name, const std::string& fileId,
                                  int64_t captureMs, const std::string& kind = "image", bool hidden = false) {
  auto row = rig.queue(rig.dir / name);
  sync::db::PreparedUpload p;
  p.rowId = row.id();
  p.fileId = fileId;
  p.captureMs = captureMs;
  p.width = 40;
  p.height = 30;
  p.mediaKind = kind;
  p.previewHidden = hidden;
  if (kind == "video") p.durationMs = 1500;
  sync::db::recordPreparedUploads(*rig.db, {p}, rig.nowMs);
  return rig.row(row.id());
}

std::vector<std::string> idsOf(const PendingIndex& index) {
  std::vector<std::string> ids;
  for (const auto& item : index.items())
    ids.push_back(item.fileId());
  return ids;
}

PendingItem item(const std::string& id, int64_t captureMs) {
  PendingItem i;
  i.entry.id = id;
  i.entry.captureMs = captureMs;
  return i;
}

TEST(PendingIndexBuilding, OrdersByCaptureThenIdAndMergesLandedItems) {
  std::string json = R"([[1,"pending","c","b",100,null,null,null,0,null],)"
                     R"([2,"hashing","c","a",100,60,10,20,1,900],[3,"failed","c","z",300,null,5,6,0,null]])";
  auto plain = buildPendingIndex(json, {});
  EXPECT_EQ(idsOf(*plain), (std::vector<std::string>{"z", "a", "b"}));
  EXPECT_TRUE(plain->landed().empty());
  auto a = plain->lookup("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->phase, PendingPhase::uploading);
  EXPECT_EQ(a->entry, (TimelineEntry{.id = "a",
                                     .captureMs = 100,
                                     .tzOffsetMin = 60,
                                     .width = 10,
                                     .height = 20,
                                     .durationMs = 900,
                                     .isVideo = true,
                                     .pending = true}));
  EXPECT_EQ(plain->lookup("z")->phase, PendingPhase::failed);
  EXPECT_EQ(plain->lookup("b")->phase, PendingPhase::waiting);
  EXPECT_EQ(plain->lookup("b")->entry.width, 0);
  EXPECT_EQ(plain->entries().size(), 3u);

  // Landed items fall into grid order; one that is queued again shows once, as the queued item.
  auto merged = buildPendingIndex(json, {item("aa", 100), item("0", 100), item("b", 999), item("y", 500)});
  EXPECT_EQ(idsOf(*merged), (std::vector<std::string>{"y", "z", "0", "a", "aa", "b"}));
  EXPECT_EQ(merged->landed(), (std::set<std::string>{"0", "aa", "y"}));
  EXPECT_EQ(merged->lookup("b")->rowId, 1);

  EXPECT_TRUE(buildPendingIndex("[]", {})->isEmpty());
  EXPECT_THROW(buildPendingIndex(R"([[1,"pending"]])", {}), std::exception);
}

TEST(PendingIndexBuilding, GapsAndToastTexts) {
  EXPECT_EQ(snapshotGap(300'000), 400ms);
  EXPECT_EQ(snapshotGap(300'001), 2000ms);
  EXPECT_EQ(toastSkippedWaiting(0), "");
  EXPECT_EQ(toastSkippedWaiting(1), "Skipped 1 file still waiting to upload");
  EXPECT_EQ(toastSkippedWaiting(7), "Skipped 7 files still waiting to upload");
}

TEST(PendingStore, ShowsOnlyPreparedVisibleUnfinishedRows) {
  PipelineRig rig;
  testing::FakeClock clock;
  // A first snapshot of "[]" publishes nothing and still makes the store ready.
  Published published;
  PendingStore store(testing::sharedIndex(rig), nullptr, clock);
  auto handle = store.listen([&](const PendingIndexPtr& index) { published.add(index); });
  ASSERT_EQ(store.ready().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(store.current(), PendingIndex::empty());
  EXPECT_TRUE(published.all().empty());

  rig.queue(rig.dir / "unprepared.jpg");
  prepared(rig, "hidden.txt", "f-hidden", 50, "file", true);
  auto done = prepared(rig, "done.jpg", "f-done", 60);
  sync::db::markQueueDone(*rig.db, done.id(), "f-done", rig.nowMs);
  auto dup = prepared(rig, "dup.jpg", "f-dup", 60);
  sync::db::markQueueDuplicate(*rig.db, dup.id(), "f-dup", rig.nowMs);
  auto review = prepared(rig, "review.jpg", "f-review", 60);
  sync::db::setQueueStatus(*rig.db, review.id(), "review", rig.nowMs);
  auto cancelled = prepared(rig, "cancelled.jpg", "f-cancelled", 60);
  sync::db::setOperationCancelled(*rig.db, *cancelled.operationId(), rig.nowMs, false);
  prepared(rig, "a.jpg", "f-a", 100);
  auto video = prepared(rig, "b.mp4", "f-b", 200, "video");
  auto failed = prepared(rig, "c.jpg", "f-c", 200);
  sync::db::recordQueueFailure(*rig.db, failed.id(), std::string("io"), rig.nowMs);

  auto index = published.waitFor([](const PendingIndex& i) {
    return i.items().size() == 3 && i.lookup("f-c")->phase == PendingPhase::failed;
  });
  ASSERT_TRUE(index);
  EXPECT_EQ(idsOf(*index), (std::vector<std::string>{"f-b", "f-c", "f-a"}));
  EXPECT_TRUE(index->lookup("f-b")->entry.isVideo);
  EXPECT_EQ(index->lookup("f-b")->entry.durationMs, 1500);
  EXPECT_EQ(index->lookup("f-b")->collectionId, rig.collectionId);
  EXPECT_EQ(index->lookup("f-c")->phase, PendingPhase::failed);
  EXPECT_EQ(index->lookup("f-a")->phase, PendingPhase::waiting);

  // The stream the timeline reads starts with the current index.
  Published stream;
  auto streamHandle = store.indexes([&](const PendingIndexPtr& i) { stream.add(i); });
  EXPECT_TRUE(stream.waitFor([](const PendingIndex& i) { return i.items().size() == 3; }));

  // Everything leaves: the one shared empty index is published.
  rig.db->call([](DbContext& context) { context.execute("DELETE FROM upload_queue", {}, {"upload_queue"}); });
  auto empty = published.waitFor([](const PendingIndex& i) { return i.isEmpty(); });
  EXPECT_EQ(empty, PendingIndex::empty());
  store.dispose();
}

TEST(PendingStore, LandedItemsLingerAndOthersAreForgotten) {
  PipelineRig rig;
  testing::FakeClock clock;
  Gone gone;
  auto photo = rig.dir / "photo.jpg";
  testing::writeFile(photo, testing::testJpeg(64, 48, 3));
  auto row = prepared(rig, "photo.jpg", "f-photo", 500);
  prepared(rig, "other.jpg", "f-other", 400);
  Published published;
  PendingStore store(
      testing::sharedIndex(rig), [&](const std::vector<std::string>& ids) { gone.add(ids); }, clock);
  auto handle = store.listen([&](const PendingIndexPtr& index) { published.add(index); });
  ASSERT_EQ(store.ready().wait_for(20s), std::future_status::ready);
  ASSERT_EQ(store.current()->items().size(), 2u);

  // The upload keeps the prepared file id, so the item and the library file share it.
  auto result = rig.pipeline()->uploadRow(row);
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  ASSERT_EQ(result.fileId, "f-photo");
  auto lingering = published.waitFor([](const PendingIndex& i) { return i.landed().count("f-photo") > 0; });
  ASSERT_TRUE(lingering);
  EXPECT_EQ(idsOf(*lingering), (std::vector<std::string>{"f-photo", "f-other"}));
  // At expiry a rebuild drops it without a new snapshot.
  auto after = published.waitFor([](const PendingIndex& i) { return !i.contains("f-photo"); });
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->landed().empty());
  auto sleeps = clock.sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), kLandedLinger), sleeps.end());
  EXPECT_TRUE(gone.get().empty());

  // A row removed without its file in the library is dropped at once and forgotten.
  rig.db->call([](DbContext& context) {
    context.execute("DELETE FROM upload_queue WHERE file_id = 'f-other'", {}, {"upload_queue"});
  });
  ASSERT_TRUE(published.waitFor([](const PendingIndex& i) { return i.isEmpty(); }));
  EXPECT_EQ(gone.get(), std::vector<std::string>{"f-other"});
  for (const auto& index : published.all())
    EXPECT_FALSE(index->landed().count("f-other"));
}

TEST(PendingStore, SettledIdsLeaveOutPendingOnlyFiles) {
  PipelineRig rig;
  testing::FakeClock clock;
  prepared(rig, "a.jpg", "f-a", 100);
  prepared(rig, "b.jpg", "f-b", 100);
  PendingStore store(testing::sharedIndex(rig), nullptr, clock);
  ASSERT_EQ(store.ready().wait_for(20s), std::future_status::ready);
  ASSERT_EQ(store.current()->items().size(), 2u);

  EXPECT_EQ(store.settledIds({"lib-1", "lib-2"}), (std::vector<std::string>{"lib-1", "lib-2"}));
  EXPECT_EQ(store.settledIds({"f-a", "lib-1", "f-b"}), std::vector<std::string>{"lib-1"});
  int runs = 0;
  EXPECT_EQ(store.runOnSettled({"f-a", "f-b"}, [&](const auto&) { ++runs; }), 2u);
  EXPECT_EQ(runs, 0);
  std::vector<std::string> acted;
  EXPECT_EQ(store.runOnSettled({"x", "f-a"}, [&](const auto& ids) { acted = ids; }), 1u);
  EXPECT_EQ(acted, std::vector<std::string>{"x"});
}

// The upload status shows the worker's counts as they move; the grid's badges come from this index. A
// record whose counts moved has the queue read again at once instead of after the pause between reads,
// so the badges never say "waiting" for files the status already counts as uploaded.
TEST(PendingStore, TheIndexFollowsTheWorkersRecordsWithoutWaitingOutThePause) {
  PipelineRig rig;
  // Its waits end only when released: here the pause between two reads never ends by itself.
  testing::HeldClock clock;
  auto a = prepared(rig, "a.jpg", "f-a", 300);
  auto b = prepared(rig, "b.jpg", "f-b", 200);
  auto c = prepared(rig, "c.jpg", "f-c", 100);
  Published published;
  PendingStore store(testing::sharedIndex(rig), nullptr, clock);
  auto handle = store.listen([&](const PendingIndexPtr& index) { published.add(index); });
  ASSERT_EQ(store.ready().wait_for(20s), std::future_status::ready);
  ASSERT_EQ(store.current()->items().size(), 3u);
  const auto waiting = [](const PendingIndex& index, const std::string& id) {
    auto item = index.lookup(id);
    return item && item->phase == PendingPhase::waiting;
  };

  // The worker takes the first file: its record comes before the upload marks the row in the queue.
  UploadProgress record;
  record.active = 1;
  record.pending = 2;
  store.followWorker(record);
  sync::db::setQueueStatus(*rig.db, a.id(), "hashing", rig.nowMs);
  EXPECT_TRUE(published.waitFor([&](const PendingIndex& index) {
    auto first = index.lookup("f-a");
    return first && first->phase == PendingPhase::uploading;
  }));

  // Later the two others go up, one after the other; the second's change alone waits out the pause.
  clock.advance(std::chrono::seconds(2));
  sync::db::markQueueDone(*rig.db, b.id(), "f-b", rig.nowMs);
  // A read owed for the hashing mark may still be running when this change lands (a loaded machine):
  // the change is then read after a pause from that read's end, and here that pause ends.
  size_t pauses = 0;
  PendingIndexPtr readB;
  for (int tries = 0; !readB && tries < 2000; ++tries) {
    readB = published.waitFor([&](const PendingIndex& index) { return !waiting(index, "f-b"); }, 10ms);
    if (!readB && clock.waits() > pauses) {
      ++pauses;
      clock.release();
    }
  }
  ASSERT_TRUE(readB);
  sync::db::markQueueDone(*rig.db, c.id(), "f-c", rig.nowMs);
  clock.waitFor(pauses + 1);
  EXPECT_TRUE(waiting(*store.current(), "f-c"));
  record.pending = 0;
  record.done = 2;
  store.followWorker(record);
  EXPECT_TRUE(published.waitFor([&](const PendingIndex& index) { return !waiting(index, "f-c"); }));

  // The last one: "All uploaded", and no badge is left.
  sync::db::markQueueDone(*rig.db, a.id(), "f-a", rig.nowMs);
  record.active = 0;
  record.done = 3;
  store.followWorker(record);
  EXPECT_TRUE(published.waitFor([&](const PendingIndex& index) {
    return std::none_of(index.items().begin(), index.items().end(),
                        [&](const PendingItem& item) { return !index.landed().count(item.fileId()); });
  }));
  store.dispose();
}

TEST(PendingStore, DisposeEndsPublishingAndReadiness) {
  PipelineRig rig;
  testing::FakeClock clock;
  auto store = std::make_unique<PendingStore>(testing::sharedIndex(rig), nullptr, clock);
  store->dispose();
  EXPECT_EQ(store->ready().wait_for(0s), std::future_status::ready);
  int calls = 0;
  auto handle = store->listen([&](const PendingIndexPtr&) { ++calls; });
  prepared(rig, "a.jpg", "f-a", 100);
  store.reset();
  EXPECT_EQ(calls, 0);
}

class CapturedLog final : public LogSink {
 public:
  void write(LogLevel level, std::string_view, std::string_view message, std::string_view) override {
    std::lock_guard lock(mutex_);
    if (level >= LogLevel::warning) warnings_.emplace_back(message);
  }
  std::vector<std::string> warnings() {
    std::lock_guard lock(mutex_);
    return warnings_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> warnings_;
};

TEST(PendingComponents, AClosedIndexIsQuiet) {
  CapturedLog log;
  setLogSink(&log);
  testing::FakeClock clock;
  auto closed = std::make_shared<sync::db::LibraryDb>();
  {
    PendingStore store(closed, nullptr, clock);
    ASSERT_EQ(store.ready().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(store.current(), PendingIndex::empty());
    EXPECT_EQ(store.settledIds({"a"}), std::vector<std::string>{"a"});
    PendingPreparer preparer(closed, std::make_shared<UploadSourceRegistry>(), clock, 2);
    preparer.start();
    while (!preparer.idle())
      std::this_thread::yield();
    EXPECT_EQ(preparer.drainsRun(), 1);
  }
  setLogSink(nullptr);
  EXPECT_TRUE(log.warnings().empty());
}

}  // namespace
}  // namespace ombrel

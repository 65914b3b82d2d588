// The queue worker draining real queues into the strict S3 stand-in, Apache WebDAV and a memory store, on a
// clock that moves only when the test moves it.
#include "features/upload/pipeline/queue_upload_worker.h"

#include <gtest/gtest.h>

#include <optional>

#include <future>
#include <numeric>

#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "features/upload/pipeline/tests/queue_worker_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;
using sync::db::DbValue;
using testing::PipelineRig;

// 50 MiB (50 x 1,048,576), the size from which the rig counts a row as large.
constexpr int64_t kLarge = 52'428'800;

// Writes `sizes.size()` files and queues them in one import, in order.
std::vector<std::filesystem::path> queueFiles(PipelineRig& rig, const std::vector<int64_t>& sizes,
                                              const std::string& prefix = "file_") {
  std::vector<SourceCandidate> candidates;
  std::vector<std::filesystem::path> paths;
  for (size_t i = 0; i < sizes.size(); ++i) {
    auto path = rig.dir / "files" / (prefix + std::to_string(i) + ".bin");
    // A seed per position gives files of equal size different contents, so rows do not wait on
    // each other's hash or count as duplicates.
    testing::writeFile(path, testing::seededBytes(size_t(sizes[i]), uint32_t(i + 1)));
    SourceCandidate candidate;
    // The path doubles as the source id, which is how tests find a file's row again in
    // upload_queue.
    candidate.sourceId = path.string();
    candidate.displayName = path.filename().string();
    candidate.sizeBytes = sizes[i];
    candidates.push_back(candidate);
    paths.push_back(path);
  }
  enqueueUploads(*rig.db, candidates, rig.collectionId, std::nullopt, "plain_file", std::set<std::string>{},
                 rig.nowMs);
  return paths;
}

int64_t countStatus(PipelineRig& rig, const std::string& status) {
  return sync::db::queueCountByStatus(*rig.db, status);
}

// A worker over the rig whose every pipeline uses the stepped clock; it watches the most rows and large
// rows it ever had running at once.
struct WorkerRig {
  // Puts the stepped clock into both the worker and each pipeline it makes, so back-off and
  // polling move only with the test. The progress listener then keeps the peaks, the latest record
  // and the first draining one.
  explicit WorkerRig(PipelineRig& rig, QueueUploadWorker::Options options = {}) : rig(rig) {
    options.clock = &clock;
    worker = std::make_unique<QueueUploadWorker>(
        *rig.db,
        [this](UploadPipeline::OnProgress onProgress) {
          // Counts the pipelines made, which lets a test prove that a held or paused drain never
          // got as far as building one.
          ++pipelines;
          UploadPipeline::Options o;
          o.onProgress = std::move(onProgress);
          o.clock = &clock;
          // `this->rig` is the member; the bare name would mean the constructor's parameter, which
          // the lambda does not capture.
          return std::shared_ptr<UploadPipeline>(this->rig.pipeline(std::move(o)));
        },
        std::move(options));
    watch = worker->onProgress([this](const UploadProgress& p) {
      int running = 0, large = 0;
      for (const auto& [id, file] : p.files)
        if (file.phase != UploadPhase::retrying) {
          ++running;
          if (file.queuedSize >= kLarge) ++large;
        }
      std::lock_guard lock(mutex);
      peakRunning = std::max(peakRunning, running);
      peakLarge = std::max(peakLarge, large);
      last = p;
      if (p.draining && !firstDraining) firstDraining = p;
    });
  }
  // Members are destroyed in reverse order, which would end the mutex and the records before the
  // listener that writes to them. Dropping the listener and then the worker first keeps a late
  // callback from touching destroyed fields.
  ~WorkerRig() {
    watch.reset();
    worker.reset();
  }
  // Runs one drain to its end; the test fails rather than hang.
  void drainToEnd() {
    auto drain = worker->drain();
    ASSERT_EQ(drain.wait_for(300s), std::future_status::ready);
    drain.get();
  }

  PipelineRig& rig;
  // Declared before the worker, which keeps a pointer to it and so must be destroyed first.
  testing::SteppedClock clock;
  std::unique_ptr<QueueUploadWorker> worker;
  std::shared_ptr<void> watch;
  std::atomic<int> pipelines = 0;
  std::mutex mutex;
  int peakRunning = 0, peakLarge = 0;
  UploadProgress last;
  // What the worker published first once it was draining.
  std::optional<UploadProgress> firstDraining;
};

// Small photos to medium files, with every `multipartEvery`-th file above one part.
std::vector<int64_t> mixedSizes(int count, int multipartEvery) {
  std::vector<int64_t> sizes;
  // With multipartEvery 100, files 1 and 101 get 9,000,001 and 9,000,101 bytes, above the part
  // size of 8,388,608. The rest spread from 1,000 up to just under 121,000: file 50 gives 1,000 +
  // 395,950 % 120,000 = 36,950. At the counts used here no two sizes are equal.
  for (int i = 0; i < count; ++i)
    sizes.push_back(i % multipartEvery == 1 ? 9'000'000 + i : 1'000 + (int64_t(i) * 7'919) % 120'000);
  return sizes;
}

// Sends 200 rows through a whole drain and compares three views of it: the queue table, the
// published progress and the requests the server saw.
TEST(QueueUploadWorker, DrainsAMixedQueueIntoTheS3StandInWithBoundedConcurrency) {
  testing::FakeClock storeClock;
  testing::S3StandIn server;
  const auto& o = server.options();
  storage::S3ObjectStore store(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey),
      storage::S3ObjectStore::Options{.clock = &storeClock, .seed = 5});
  PipelineRig rig(&store);
  auto sizes = mixedSizes(200, 100);
  auto paths = queueFiles(rig, sizes);
  int doneCalls = 0, hooks = 0;
  QueueUploadWorker::Options options;
  options.onDone = [&] { ++doneCalls; };
  options.postDrain = [&] { ++hooks; };
  WorkerRig w(rig, options);

  w.drainToEnd();

  EXPECT_EQ(countStatus(rig, "done"), 200);
  EXPECT_EQ(w.last.done, 200);
  EXPECT_EQ(w.last.pending, 0);
  EXPECT_FALSE(w.last.draining);
  EXPECT_TRUE(w.last.files.empty());
  // Progress counts the files' own sizes, not the slightly larger encrypted ones.
  EXPECT_EQ(w.last.finishedBytes, std::accumulate(sizes.begin(), sizes.end(), int64_t{0}));
  EXPECT_EQ(doneCalls, 200);
  // onDone runs per row, the postDrain hook once for the whole drain.
  EXPECT_EQ(hooks, 1);
  EXPECT_LE(server.peakFilesInFlight(), 6);
  // The lower bound matters too: a worker that sent one file at a time would also stay under six.
  EXPECT_GE(server.peakFilesInFlight(), 2);
  EXPECT_EQ(w.peakRunning, 6);
  // Every byte arrived: the multipart files and a few small ones, decrypted from the bucket.
  auto rows = rig.db->call([&](DbContext& c) {
    // Maps each source id, here the path, to the file id under which its original was stored.
    std::map<std::string, std::string> found;
    for (auto& row : c.select("SELECT source_id, file_id FROM upload_queue", {}))
      found[sync::db::convertText(row.at(0))] = sync::db::convertText(row.at(1));
    return found;
  });
  // Files 1 and 101 are the two multipart ones; 0, 50 and 199 are small ones from the start,
  // middle and end of the queue.
  for (size_t i : {size_t(0), size_t(1), size_t(50), size_t(101), size_t(199)})
    EXPECT_EQ(rig.storedOriginal(rows.at(paths[i].string())), testing::readFile(paths[i])) << i;
}

TEST(QueueUploadWorker, ADrainShowsItsQueueFromItsFirstWord) {
  testing::FakeClock storeClock;
  testing::S3StandIn server;
  const auto& o = server.options();
  storage::S3ObjectStore store(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey),
      storage::S3ObjectStore::Options{.clock = &storeClock, .seed = 6});
  PipelineRig rig(&store);
  queueFiles(rig, {1'000, 2'000, 3'000});
  WorkerRig w(rig);
  w.drainToEnd();
  // Never "draining, nothing waiting" while the queue holds three files: every display would say so.
  ASSERT_TRUE(w.firstDraining.has_value());
  // Pending and active are added because some rows may already have been taken when the first
  // record is published; the sum is 3 either way.
  EXPECT_EQ(w.firstDraining->pending + w.firstDraining->active, 3);
  EXPECT_EQ(w.last.done, 3);
}

TEST(QueueUploadWorker, DrainsIntoApacheWebDav) {
  if (!testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  testing::ApacheWebDav apache;
  storage::WebDavObjectStore store(
      storage::WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
  PipelineRig rig(&store);
  // Files 1 and 31 are above one part here, so the check of paths[1] below reads back a large
  // original over WebDAV.
  auto sizes = mixedSizes(40, 30);
  auto paths = queueFiles(rig, sizes);
  WorkerRig w(rig);

  w.drainToEnd();

  EXPECT_EQ(countStatus(rig, "done"), 40);
  EXPECT_EQ(w.peakRunning, 6);
  auto fileId = *rig.db->call([&](DbContext& c) {
    return std::optional(sync::db::convertText(
        c.select("SELECT file_id FROM upload_queue WHERE source_id = ?", {DbValue(paths[1].string())})
            .at(0)
            .at(0)));
  });
  EXPECT_EQ(rig.storedOriginal(fileId), testing::readFile(paths[1]));
}

// A memory store whose original puts wait at a gate, so rows stay in flight as long as the test wants.

struct GatedRig {
  // The gated store refers to `memory` and the rig to the store, so the members must stay in this
  // order: each is built after, and destroyed before, what it uses.
  GatedRig() : store(memory), rig(&store) {}
  storage::MemoryObjectStore memory;
  testing::GatedStore store;
  PipelineRig rig;
};

TEST(QueueUploadWorker, AtMostTwoLargeRowsRunWhileSmallOnesFillTheOtherSlots) {
  GatedRig g;
  queueFiles(g.rig, {kLarge, kLarge + 1, kLarge + 2, 2'000, 3'000, 4'000, 5'000, 6'000});
  WorkerRig w(g.rig);
  auto drain = w.worker->drain();
  // Six puts at the gate means every slot is taken, and since none can finish, the set of running
  // rows stays still while it is checked.
  g.store.gate.awaitWaiting(6);
  auto running = w.worker->progress().files;
  EXPECT_EQ(running.size(), 6u);
  // Rows 1, 2 and 4..7 run; the third large row waits although it has the lower id.
  EXPECT_EQ(running.count(3), 0u);
  // Row 8 is small but finds all six slots in use: two by large rows, four by rows 4 to 7.
  EXPECT_EQ(running.count(8), 0u);
  g.store.gate.open();
  ASSERT_EQ(drain.wait_for(120s), std::future_status::ready);
  EXPECT_EQ(countStatus(g.rig, "done"), 8);
  // The peak covers the whole drain, so the third large row started only after one of the first
  // two had ended.
  EXPECT_EQ(w.peakLarge, 2);
}

// The wait is 2 to the power of the attempts in seconds, capped at 600: 3 attempts give 8 s and 9
// give 512 s, while 10 would give 1,024 s and is cut to 600 s.
TEST(QueueUploadWorker, RetriesWaitTheirBackOff) {
  // The attempts a row has made before the drain, and how long the drain then waits for it.
  struct Case {
    int64_t attempts;
    std::chrono::milliseconds wait;
  };
  for (auto [attempts, wait] : {Case{1, 2s}, Case{3, 8s}, Case{9, 512s}, Case{10, 600s}, Case{14, 600s}}) {
    GatedRig g;
    g.store.gate.open();
    queueFiles(g.rig, {4'000});
    WorkerRig w(g.rig);
    // Writes the failed attempts straight into the row. updated_ms is set to the stepped clock's
    // present, as the back-off is counted from it and the full wait must still lie ahead.
    g.rig.db->call([&, attempts = attempts](DbContext& c) {
      c.execute("UPDATE upload_queue SET attempts = ?, last_error = 'network', updated_ms = ?",
                {DbValue(attempts), DbValue(w.clock.nowMs())});
    });
    auto drain = w.worker->drain();
    EXPECT_EQ(w.clock.waitLongerThan(0ms), wait) << attempts;
    {
      auto file = w.worker->progress().files;
      ASSERT_EQ(file.size(), 1u);
      EXPECT_EQ(file.begin()->second.phase, UploadPhase::retrying);
      // The clock has not moved since the row was written, so the retry time is exactly the
      // present plus the wait.
      EXPECT_EQ(file.begin()->second.retryAtMs, w.clock.nowMs() + wait.count());
    }
    // Advancing by exactly the wait must be enough; a row due one tick later would leave the drain
    // asleep.
    w.clock.advance(wait);
    ASSERT_EQ(drain.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(countStatus(g.rig, "done"), 1) << attempts;
  }
}

TEST(QueueUploadWorker, AFailedPutIsTakenAgainAfterTwoSeconds) {
  GatedRig g;
  g.store.gate.open();
  // Fails a single put, whichever of the two rows it belongs to, so the test below never names the
  // row.
  g.store.failNext = true;
  queueFiles(g.rig, {4'000, 5'000});
  WorkerRig w(g.rig);
  // The bound of 1 s passes over shorter waits of the drain and picks out the back-off of a first
  // failure, 2 s.
  auto drain = w.worker->drain();
  // The other row uploads; the failed one waits 2 s with the drain asleep rather than ended.
  EXPECT_EQ(w.clock.waitLongerThan(1s), 2s);
  EXPECT_EQ(countStatus(g.rig, "done"), 1);
  auto files = w.worker->progress().files;
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->second.phase, UploadPhase::retrying);
  EXPECT_EQ(files.begin()->second.lastError, "network");
  // A drain that ended here would leave the failed row until something started another one.
  EXPECT_EQ(drain.wait_for(0s), std::future_status::timeout);
  w.clock.advance(2s);
  ASSERT_EQ(drain.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(countStatus(g.rig, "done"), 2);
  EXPECT_TRUE(w.worker->progress().files.empty());
}

// Twenty rows against six slots leave fourteen that were never taken, so a pause that came too
// late would show in the counts.
TEST(QueueUploadWorker, PauseStopsTheDrainAndResumeLetsTheNextOneRun) {
  GatedRig g;
  queueFiles(g.rig, std::vector<int64_t>(20, 3'000));
  WorkerRig w(g.rig);
  auto drain = w.worker->drain();
  g.store.gate.awaitWaiting(6);
  w.worker->pause();
  // Opened only after the pause, so a run held in its put can return and find that it has to stop.
  g.store.gate.open();
  ASSERT_EQ(drain.wait_for(60s), std::future_status::ready);
  // The pause is kept in the index itself, where it outlasts this worker and others on the library
  // can see it.
  EXPECT_EQ(sync::db::getKv(*g.rig.db, "uploadsPaused"), "1");
  // The six rows in flight stopped (or finished); nothing else was taken.
  const int64_t done = countStatus(g.rig, "done");
  EXPECT_LE(done, 6);
  // A stopped row goes back to pending and is not marked as failed, so every row is either done or
  // waiting.
  EXPECT_EQ(countStatus(g.rig, "pending"), 20 - done);
  EXPECT_EQ(w.last.pending, 20 - done);
  EXPECT_FALSE(w.last.draining);

  // Paused: a drain takes nothing.
  w.drainToEnd();
  EXPECT_EQ(countStatus(g.rig, "done"), done);
  // Still the one pipeline of the first drain: the paused drain returned before making its own.
  EXPECT_EQ(w.pipelines, 1);

  w.worker->resume();
  // Resuming removes the key instead of storing another value.
  EXPECT_FALSE(sync::db::getKv(*g.rig.db, "uploadsPaused"));
  w.drainToEnd();
  EXPECT_EQ(countStatus(g.rig, "done"), 20);
}

TEST(QueueUploadWorker, APauseStoredElsewhereStopsTheDrainWithinASecond) {
  GatedRig g;
  queueFiles(g.rig, std::vector<int64_t>(10, 3'000));
  WorkerRig w(g.rig);
  auto drain = w.worker->drain();
  g.store.gate.awaitWaiting(6);
  // Written past the worker, as another process on the same library would do it; nothing tells the
  // worker, so it has to look for itself.
  g.rig.db->putKv("uploadsPaused", "1");
  // One second on the stepped clock brings the drain to its next look at the stored pause while
  // the gate still holds all six rows.
  w.clock.advance(1s);
  g.store.gate.open();
  ASSERT_EQ(drain.wait_for(60s), std::future_status::ready);
  EXPECT_LT(countStatus(g.rig, "done"), 10);
  EXPECT_GT(countStatus(g.rig, "pending"), 0);
}

TEST(QueueUploadWorker, AClosedIndexStopsTheWorkerCleanly) {
  GatedRig g;
  queueFiles(g.rig, std::vector<int64_t>(12, 3'000));
  WorkerRig w(g.rig);
  auto drain = w.worker->drain();
  g.store.gate.awaitWaiting(6);
  // Closed while six rows sit in their puts, so their runs come back to an index they can no
  // longer write to.
  g.rig.db->close();
  g.store.gate.open();
  ASSERT_EQ(drain.wait_for(60s), std::future_status::ready);
  // The error reaches the caller through the future instead of ending the worker's thread.
  EXPECT_THROW(drain.get(), sync::db::LocalIndexClosed);
  EXPECT_FALSE(w.worker->progress().draining);
  // A later drain ends at once with the same error; the worker still closes.
  auto again = w.worker->drain();
  ASSERT_EQ(again.wait_for(60s), std::future_status::ready);
  // Shutdown has to return even though the index it worked on is gone.
  w.worker->shutdown(5s);
}

TEST(QueueUploadWorker, ShutdownCutsPutsAtOnceAndRefusesDrains) {
  GatedRig g;
  queueFiles(g.rig, std::vector<int64_t>(8, 3'000));
  WorkerRig w(g.rig);
  auto drain = w.worker->drain();
  g.store.gate.awaitWaiting(6);
  // Runs on its own thread because shutdown may wait for rows that are still held at the gate,
  // which this thread has yet to open.
  auto closing = std::async(std::launch::async, [&] { w.worker->shutdown(5s); });
  g.store.gate.open();
  ASSERT_EQ(closing.wait_for(60s), std::future_status::ready);
  ASSERT_EQ(drain.wait_for(60s), std::future_status::ready);
  // A drain cut by shutdown ends normally: get() would throw otherwise.
  drain.get();
  int64_t done = countStatus(g.rig, "done");
  auto refused = w.worker->drain();
  // Waiting 0 s shows that the refused drain's future is ready as soon as it is returned.
  EXPECT_EQ(refused.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(countStatus(g.rig, "done"), done);
  // A cut row must return to pending, or the next start would never pick it up; done and pending
  // together still make all eight.
  EXPECT_EQ(countStatus(g.rig, "pending") + done, 8);
}

TEST(QueueUploadWorker, CancelledRowsStopAndTheDrainGoesOn) {
  GatedRig g;
  queueFiles(g.rig, std::vector<int64_t>(3, 3'000));
  // A second import of two rows, which is then cancelled while its rows upload.
  auto cancelledOp = g.rig.db->call([&](DbContext& c) {
    // The operation is made by hand because the test needs its id, both to move rows 4 and 5 under
    // it and to cancel it later.
    c.execute("INSERT INTO upload_operations (kind, name, created_ms) VALUES ('files', 'x', 1)", {});
    return sync::db::convertInteger(c.select("SELECT MAX(id) FROM upload_operations", {}).at(0).at(0), "id");
  });
  queueFiles(g.rig, {3'100, 3'200}, "later_");
  g.rig.db->call([&](DbContext& c) {
    c.execute("UPDATE upload_queue SET operation_id = ? WHERE id > 3", {DbValue(cancelledOp)});
  });
  WorkerRig w(g.rig);
  auto drain = w.worker->drain();
  // Five rows fit into the six slots, so both imports are in flight when the second is cancelled.
  g.store.gate.awaitWaiting(5);
  g.rig.db->call([&](DbContext& c) {
    c.execute("UPDATE upload_operations SET cancelled_ms = 5 WHERE id = ?", {DbValue(cancelledOp)});
  });
  // dropCancelled waits for the cancelled rows' runs, which cannot end before the gate opens, so
  // calling it on this thread would block the test.
  auto dropping = std::async(std::launch::async, [&] { w.worker->dropCancelled(); });
  // The cancelled rows' runs end only once their put returns; the others carry on.
  g.store.gate.open();
  ASSERT_EQ(dropping.wait_for(60s), std::future_status::ready);
  ASSERT_EQ(drain.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(countStatus(g.rig, "done"), 3);
  auto cancelledDone = g.rig.db->call([&](DbContext& c) {
    return c.select("SELECT COUNT(*) FROM upload_queue WHERE id > 3 AND status = 'done'", {}).at(0).at(0);
  });
  // Even a cancelled row whose put went through must not be recorded as done.
  EXPECT_EQ(sync::db::convertInteger(cancelledDone, "n"), 0);
}

TEST(QueueUploadWorker, AWaitReasonKeepsTheDrainFromStartingAndShowsWhileRowsWait) {
  GatedRig g;
  g.store.gate.open();
  std::optional<std::string> reason = "Waiting: the library's home is moving";
  QueueUploadWorker::Options options;
  // The worker asks anew for each drain, so changing `reason` between drains is all the test needs
  // to hold or release it.
  options.waitReason = [&] { return reason; };
  WorkerRig w(g.rig, options);
  // Nothing waits: the reason is not shown.
  w.drainToEnd();
  EXPECT_FALSE(w.worker->progress().heldBy);
  queueFiles(g.rig, {2'000, 3'000});
  w.drainToEnd();
  EXPECT_EQ(w.worker->progress().heldBy, reason);
  EXPECT_EQ(w.worker->progress().pending, 2);
  // Neither the empty drain nor the held one made a pipeline; the reason is looked at before any
  // work begins.
  EXPECT_EQ(w.pipelines, 0);
  reason.reset();
  w.drainToEnd();
  EXPECT_EQ(countStatus(g.rig, "done"), 2);
  EXPECT_FALSE(w.worker->progress().heldBy);
}

TEST(QueueUploadWorker, TheDeviceCheckStopsARunningDrainAndLeavesItsReason) {
  GatedRig g;
  queueFiles(g.rig, std::vector<int64_t>(8, 3'000));
  // Atomic because the worker calls waitReason from its own thread while the test changes the
  // flag.
  std::atomic<bool> onBattery = false;
  std::atomic<int> asked = 0;
  QueueUploadWorker::Options options;
  options.waitReason = [&]() -> std::optional<std::string> {
    ++asked;
    if (onBattery) return "Waiting for the charger";
    return std::nullopt;
  };
  WorkerRig w(g.rig, options);
  auto drain = w.worker->drain();
  g.store.gate.awaitWaiting(6);
  onBattery = true;
  // Not looked at again before 15 s have passed.
  w.clock.advance(14s);
  // Waits until the drain is asleep again after the 14 s, so a check made too early would already
  // be in the count.
  w.clock.waitLongerThan(999ms);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(drain.wait_for(0s), std::future_status::timeout);
  // Brings the total to 15 s, when the second check falls due and finds the device on battery.
  w.clock.advance(1s);
  g.store.gate.open();
  ASSERT_EQ(drain.wait_for(60s), std::future_status::ready);
  // Once at the start and once after 15 s: the check is spaced out and not repeated with each wake
  // of the drain.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(w.worker->progress().heldBy, "Waiting for the charger");
  // Two of the eight rows were still waiting for a slot at the stop, so some must be left for a
  // later drain.
  EXPECT_GT(countStatus(g.rig, "pending"), 0);
}

}  // namespace
}  // namespace ombrel

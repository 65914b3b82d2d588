// The headless run in a container without a window: it finishes the uploads queued for a library on
// Apache WebDAV, and it takes turns with the app through the upload lease.
#include "features/upload/providers/upload_providers.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

#include "app/root/ombrel_root.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core_storage/src/webdav/webdav_config.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/background/headless/app_engine_hold.h"
#include "features/background/headless/headless_drain.h"
#include "features/background/health/health_result.h"
#include "features/background/health/monthly_check.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/spin_until.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::background {
namespace {

using ombrel::testing::ApacheWebDav;
using ombrel::testing::await;
using ombrel::testing::kPassphrase;
using ombrel::testing::spinUntil;

// Runs the background upload drain and the monthly check in a container with the headless
// overrides, and has them meet the app, played by AppEngineHold, through lease files in the
// device's support folder. Where a library is needed, a test creates it and queues photos in one
// container; restartHeadless then swaps in the headless one, and this has to happen before a drain
// is built on it. Status lines and closing notes arrive through option callbacks and collect in
// the fixture. A run ends with a DrainEnd, set either during start() or later while the test
// polls.
class HeadlessDrainLive : public ::testing::Test {
 protected:
  void createOn(const HomeStore& home) { await(device_.session().create(home, kPassphrase)); }

  // Queues real photos for upload, as an import would.
  void queuePhotos(int count) {
    std::vector<SourceCandidate> candidates;
    for (int i = 0; i < count; ++i) {
      const auto path = files_.path() / ("IMG_" + std::to_string(i) + ".jpg");
      // The last argument changes with i, 40, 41 and 42 for three photos, so no two are made from
      // the same arguments.
      ombrel::testing::writeFile(path, ombrel::testing::testJpeg(320, 240, 40 + i));
      SourceCandidate candidate;
      // The source id is the file's full path. The photos lie in files_, which belongs to the
      // fixture, so they are still there after the restart.
      candidate.sourceId = path.string();
      candidate.displayName = path.filename().string();
      candidates.push_back(candidate);
    }
    enqueueUploads(*db(), candidates, "", std::nullopt, source_kind::plainFile, std::set<std::string>{},
                   SystemClock::instance().nowMs());
  }

  // The next start is the headless run's: its own container over the same folders and keychain.
  void restartHeadless(SessionStateKind expected = SessionStateKind::Unlocked) {
    device_.extraOverrides = headlessOverrides();
    device_.restart();
    // The expected state depends on what the test left behind: a stored key gives Unlocked, a
    // removed one Locked, and no library NeedsSetup. A failure here ends only this helper, so
    // callers check HasFatalFailure().
    ASSERT_EQ(kindOf(device_.start()), expected);
  }

  HeadlessDrain::Options fastOptions() {
    HeadlessDrain::Options options;
    // Short intervals keep the polling tests quick. With no start delay the drain goes to work at
    // once; the test of the handover sets a long one instead.
    options.tick = std::chrono::milliseconds(20);
    options.startDelay = std::chrono::milliseconds(0);
    options.passGap = std::chrono::milliseconds(50);
    options.lease.settle = std::chrono::milliseconds(10);
    // The callbacks write into the fixture's vectors, which outlive the drains, as those are
    // locals of the test bodies.
    options.update = [this](const StatusLine& line) { lines_.push_back(line); };
    options.finish = [this](const FinalNote& note) { notes_.push_back(note); };
    return options;
  }

  std::shared_ptr<sync::db::LibraryDb> db() { return device_.container().read(databaseProvider); }
  int64_t rows(const std::string& status) { return sync::db::queueCountByStatus(*db(), status); }
  // Tells only that a lease file exists, not whose it is, so tests pair it with app.owned() or the
  // drain's end.
  bool leaseOnDisk() { return std::filesystem::exists(device_.support() / kUploadEngineLease); }

  ombrel::testing::TempDir files_;
  ombrel::testing::Device device_;
  std::vector<StatusLine> lines_;
  std::vector<FinalNote> notes_;
};

TEST_F(HeadlessDrainLive, FinishesQueuedUploadsOnApacheWithoutAWindow) {
  if (!ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ApacheWebDav apache;
  storage::WebDavConfig config(apache.rootUrl(), apache.user(), apache.password());
  // The library's home is the Apache server itself, so the drain gets there through the session's
  // stored settings. `apache` is declared before the drain and so outlives it.
  createOn(HomeStore(StoreKind::webdav, config.toJson(), "Apache"));
  queuePhotos(3);
  restartHeadless();
  if (HasFatalFailure()) return;
  // Makes sure the queue came through the restart with nothing uploaded yet, so that the 3 done
  // below are this run's work.
  ASSERT_EQ(rows(sync::db::queue_status::pending), 3);

  HeadlessDrain drain(device_.container(), device_.support(), fastOptions());
  drain.start();
  ASSERT_TRUE(spinUntil([&] { return drain.end().has_value(); }, 120'000));
  EXPECT_EQ(*drain.end(), DrainEnd::finished);
  EXPECT_EQ(drain.done(), 3);
  EXPECT_EQ(rows(sync::db::queue_status::pending), 0);
  EXPECT_EQ(rows(sync::db::queue_status::failed), 0);
  // The originals reached the server's folder.
  int stored = 0;
  // Counts every regular file under the server's folder. A library stores more than originals, so
  // 3 is a lower bound and not an exact number.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(apache.dataDir()))
    stored += entry.is_regular_file() ? 1 : 0;
  EXPECT_GE(stored, 3);
  EXPECT_FALSE(leaseOnDisk());
  ASSERT_FALSE(lines_.empty());
  // The first line is reported before any upload is done, so it still counts all 3 files.
  EXPECT_EQ(lines_.front(), (StatusLine{"Uploading", "3 files left", std::nullopt}));
  // A run under a minute leaves no note.
  EXPECT_TRUE(notes_.empty());
  EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
}

TEST_F(HeadlessDrainLive, LeavesTheUploadsToARunningApp) {
  createOn(ombrel::testing::memoryHome());
  queuePhotos(2);
  restartHeadless();
  if (HasFatalFailure()) return;
  auto hold = std::make_shared<UploadHold>();
  // Nobody holds the lease yet, so the app owns it as soon as it is constructed. It stays in
  // scope, and so keeps the lease, while the drain tries.
  AppEngineHold app(device_.support(), hold, {});
  ASSERT_TRUE(app.owned());

  HeadlessDrain drain(device_.container(), device_.support(), fastOptions());
  drain.start();
  // Decided before the library is even opened.
  ASSERT_TRUE(drain.end().has_value());
  EXPECT_EQ(*drain.end(), DrainEnd::takenBack);
  // Both photos are still pending, so the drain ended without taking any of them.
  EXPECT_EQ(rows(sync::db::queue_status::pending), 2);
  EXPECT_TRUE(leaseOnDisk());  // still the app's
  EXPECT_TRUE(notes_.empty());
}

TEST_F(HeadlessDrainLive, GivesTheUploadsBackToAnAppThatStartsWhileItRuns) {
  createOn(ombrel::testing::memoryHome());
  queuePhotos(1);
  restartHeadless();
  if (HasFatalFailure()) return;
  auto options = fastOptions();
  options.startDelay = std::chrono::minutes(10);  // holds the lease without uploading yet
  HeadlessDrain drain(device_.container(), device_.support(), options);
  drain.start();
  // The drain must have the lease before the app appears; otherwise the app could simply take it
  // and there would be no handover to test.
  ASSERT_TRUE(spinUntil([&] { return leaseOnDisk(); }));

  auto hold = std::make_shared<UploadHold>();
  int taken = 0;
  AppEngineHold::Options appOptions;
  // The app's first attempt fails, and it tries again every 30 ms until the run has let go.
  appOptions.retry = std::chrono::milliseconds(30);
  appOptions.lease.settle = std::chrono::milliseconds(10);
  appOptions.taken = [&] { ++taken; };
  AppEngineHold app(device_.support(), hold, appOptions);
  EXPECT_FALSE(app.owned());
  // While it waits, the hold carries the background run's name as its state. The state is empty
  // again once the app owns the lease.
  EXPECT_EQ(hold->state(), std::optional<std::string>(kBackgroundRunHold));
  // Never both at once: the app owns the lease only after the run has ended.
  bool both = false;
  ASSERT_TRUE(spinUntil([&] {
    // Sampled on each turn of the wait, and it stays true after a single overlap, so a brief one
    // is not lost by the time the app owns the lease.
    both = both || (app.owned() && !drain.end());
    return app.owned();
  }));
  EXPECT_FALSE(both);
  // The run gave way long before its ten-minute start delay was over, so it heeds the app's
  // request while it is still waiting to upload.
  EXPECT_EQ(drain.end(), std::optional<DrainEnd>(DrainEnd::takenBack));
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(hold->state(), std::nullopt);
  EXPECT_TRUE(leaseOnDisk());
  // The request by which the app asks for the uploads is a file too, and it is gone after the
  // handover. If it stayed, it could turn away a later run.
  EXPECT_FALSE(std::filesystem::exists(device_.support() / kTakeBackRequest));
}

TEST_F(HeadlessDrainLive, EndsLockedOutWithANoteWhenTheKeyIsNotStored) {
  createOn(ombrel::testing::memoryHome());
  queuePhotos(1);
  // Without these keychain entries the restarted session can't unlock by itself and comes up
  // Locked. They have to go before the restart.
  for (const auto& entry : device_.masterKeyEntries())
    device_.keychain().remove(entry);
  restartHeadless(SessionStateKind::Locked);
  if (HasFatalFailure()) return;
  HeadlessDrain drain(device_.container(), device_.support(), fastOptions());
  drain.start();
  ASSERT_TRUE(spinUntil([&] { return drain.end().has_value(); }));
  EXPECT_EQ(*drain.end(), DrainEnd::lockedOut);
  // Comparing the whole vector also proves that there is exactly one note.
  EXPECT_EQ(notes_,
            (std::vector<FinalNote>{{"Uploads wait for Ombrel", "Open Ombrel to go on.", "/uploads", {}}}));
  EXPECT_FALSE(leaseOnDisk());
}

TEST_F(HeadlessDrainLive, EndsQuietlyOnADeviceWithoutALibrary) {
  // No library was created, so the session comes up as NeedsSetup.
  restartHeadless(SessionStateKind::NeedsSetup);
  if (HasFatalFailure()) return;
  HeadlessDrain drain(device_.container(), device_.support(), fastOptions());
  drain.start();
  ASSERT_TRUE(spinUntil([&] { return drain.end().has_value(); }));
  // The same end as for a locked library; only the missing note tells the two apart.
  EXPECT_EQ(*drain.end(), DrainEnd::lockedOut);
  EXPECT_TRUE(notes_.empty());
}

TEST_F(HeadlessDrainLive, LeavesAnIndexThatWaitsForTheAppAlone) {
  // A file at ombrel.sqlite with no ombrel.enc.sqlite beside it stands for the waiting index. The
  // session isn't started here, and the drain has its end by the time start() returns.
  ombrel::testing::writeFile(device_.support() / "ombrel.sqlite", Bytes{1, 2, 3});
  HeadlessDrain drain(device_.container(), device_.support(), fastOptions());
  drain.start();
  ASSERT_TRUE(drain.end().has_value());
  EXPECT_EQ(*drain.end(), DrainEnd::lockedOut);
  EXPECT_EQ(notes_.size(), 1u);
  // An encrypted index here would mean that the run had begun the app's work.
  EXPECT_FALSE(std::filesystem::exists(device_.support() / "ombrel.enc.sqlite"));
}

// `ombrel --monthly-check`'s run in the same headless container: no window, the background lease only
// while it runs, and a check that waits a month before the next.
TEST_F(HeadlessDrainLive, TheMonthlyCheckRunsWithoutAWindowOnceAMonth) {
  createOn(ombrel::testing::memoryHome());
  restartHeadless();
  if (HasFatalFailure()) return;
  auto options = std::make_shared<MonthlyCheckOptions>();
  // One options object serves both calls below, so they differ only in what the first one has
  // stored.
  options->lease.settle = std::chrono::milliseconds(10);
  options->finish = [this](const FinalNote& note) { notes_.push_back(note); };
  EXPECT_EQ(await(runMonthlyCheck(&device_.container(), device_.support(), options)), monthly_word::fine);
  const auto stored = healthResultFromJson(sync::db::getKv(*db(), kHealthResultKey));
  ASSERT_TRUE(stored);
  // The stored result records that the check ran in the background.
  EXPECT_TRUE(stored->background);
  EXPECT_TRUE(notes_.empty());
  EXPECT_FALSE(std::filesystem::exists(device_.support() / kWorkerRunLease));
  // Asked again at once, the check answers notDue, because the first run has only just finished.
  EXPECT_EQ(await(runMonthlyCheck(&device_.container(), device_.support(), options)), monthly_word::notDue);
  EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
}

TEST_F(HeadlessDrainLive, TheMonthlyCheckLeavesAnIndexThatWaitsForTheAppAlone) {
  ombrel::testing::writeFile(device_.support() / "ombrel.sqlite", Bytes{1, 2, 3});
  auto options = std::make_shared<MonthlyCheckOptions>();
  options->lease.settle = std::chrono::milliseconds(10);
  // No finish callback is set here, so the returned word is what tells how the check ended.
  EXPECT_EQ(await(runMonthlyCheck(&device_.container(), device_.support(), options)),
            monthly_word::lockedOut);
  EXPECT_FALSE(std::filesystem::exists(device_.support() / "ombrel.enc.sqlite"));
}

}  // namespace
}  // namespace ombrel::background

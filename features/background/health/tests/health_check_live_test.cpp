// The bucket check on a real encrypted library in the S3 stand-in: photos and a large file uploaded by the
// upload worker, then faults planted in the bucket, each found and told in its sentence.
#include "features/upload/providers/upload_providers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/tests/session_fixture.h"
#include "core_crypto/src/chunked_file.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/background/health/health_controller.h"
#include "features/background/health/health_texts.h"
#include "features/background/health/monthly_check.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"

namespace ombrel::background {
namespace {

using ombrel::testing::await;
using ombrel::testing::spinUntil;

// One row of the files table. The id is part of the object keys (files/ID/original,
// files/ID/thumb_s, files/ID/thumb_l), which is how the tests reach a file's objects to plant a
// fault.
struct LibraryFile {
  std::string id;
  std::string name;
  int64_t originalBytes = 0;
};

// Gives each test its own bucket and an unlocked device with five uploaded files: four photos with
// a small and a large thumbnail each, and one large file without. The totals in the tests follow
// from that: 8 thumbnails and 5 originals.
class HealthCheckLive : public ::testing::Test {
 protected:
  // The order matters: the library must exist before files are enqueued, the uploads must be done
  // before the push, and the push must have landed before a test counts or damages objects.
  void SetUp() override {
    const auto& o = server_.options();
    await(device_.session().create(
        HomeStore::fromS3Config(storage::S3Config(*storage::parseUrl(server_.endpoint()), o.region, o.bucket,
                                                  o.accessKey, o.secretKey)),
        ombrel::testing::kPassphrase));
    std::vector<SourceCandidate> candidates;
    // The path serves as the source id, and the file stays in files_, so it is still there when
    // the upload worker comes to it.
    auto add = [&](const std::string& name, const Bytes& bytes) {
      const auto path = files_.path() / name;
      ombrel::testing::writeFile(path, bytes);
      SourceCandidate candidate;
      candidate.sourceId = path.string();
      candidate.displayName = name;
      candidates.push_back(candidate);
    };
    for (int i = 0; i < 4; ++i)
      add("IMG_" + std::to_string(i) + ".jpg", ombrel::testing::testJpeg(320, 240, 60 + i));
    // Three chunks of the chunked format: read in part once the budget calls it large.
    add("clip.bin", ombrel::testing::seededBytes(2'621'440 + 77, 9));
    // The photos as dropped files (with thumbnails), the large one as a plain file (without).
    const std::vector<SourceCandidate> photos(candidates.begin(), candidates.end() - 1);
    auto writer = await(device_.container().future(opWriterProvider));
    auto keys = device_.container().read(libraryKeysProvider);
    const std::string deviceId = await(device_.container().future(deviceIdProvider));
    const auto album =
        ensureSourceCollection(*db(), deviceId, *keys, "Dropped", "drop:test", *writer, "album");
    enqueueUploads(*db(), photos, album, std::nullopt, source_kind::stagedFile, std::set<std::string>{},
                   SystemClock::instance().nowMs());
    enqueueUploads(*db(), {candidates.back()}, "", std::nullopt, source_kind::plainFile,
                   std::set<std::string>{}, SystemClock::instance().nowMs());
    auto worker = device_.container().read(uploadWorkerProvider);
    auto drained = worker->drain();
    // Polling with a zero wait lets the test fail at the time limit, where get() would block for
    // as long as the drain takes.
    ASSERT_TRUE(spinUntil(
        [&] { return drained.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120'000));
    // A drain that has ended does not prove that the queue was worked off, so the pending entries
    // are counted too.
    ASSERT_EQ(sync::db::queueCountByStatus(*db(), sync::db::queue_status::pending), 0);
    auto work = device_.container().read(sessionWorkProvider);
    // push is a callable that may be empty, and calling an empty std::function throws; the
    // assertion gives a plainer failure.
    ASSERT_TRUE(work.push);
    await(work.push());
    // The push lands its batch, the device record and its head before the library is checked.
    ASSERT_TRUE(spinUntil([&] {
      for (const char* prefix : {"ops/", "devices/heads/"})
        if (bucket().list(prefix).objects.empty()) return false;
      // The delimiter keeps deeper keys such as those under devices/heads/ out of objects, so the
      // one object left is this device's record.
      return bucket().list("devices/", {.delimiter = "/"}).objects.size() == 1;
    }));
    // Read back from the database because the ids are given out while enqueuing and uploading; the
    // tests know the files only by name.
    library_ = db()->call([](sync::db::DbContext& context) {
      std::vector<LibraryFile> files;
      for (const auto& row :
           context.select("SELECT id, file_name, original_bytes FROM files ORDER BY file_name"))
        files.push_back({sync::db::convertText(row.at(0)), sync::db::convertText(row.at(1)),
                         sync::db::convertInteger(row.at(2), "original_bytes")});
      return files;
    });
    ASSERT_EQ(library_.size(), 5u);
  }

  std::shared_ptr<sync::db::LibraryDb> db() { return device_.container().read(databaseProvider); }
  storage::MemoryObjectStore& bucket() { return server_.store(); }
  // The reference points into library_, which stays unchanged after SetUp. An unknown name throws,
  // so a misspelt one fails the test at once.
  const LibraryFile& file(const std::string& name) {
    for (const auto& each : library_)
      if (each.name == name) return each;
    throw std::out_of_range(name);
  }

  // Every photo read whole, the large file in part.
  static HealthBudget everyFileBudget() {
    // The photos lie below 1'048'576 bytes and are read whole, and 8 leaves room for the four of
    // them. clip.bin has 2'621'517 bytes, above the 2'097'152 from which a file counts as large,
    // so it is read in part.
    HealthBudget budget;
    budget.originals = 8;
    budget.originalMaxBytes = 1'048'576;
    budget.largeFromBytes = 2'097'152;
    return budget;
  }

  // Runs a check directly, without controller or leases, and waits for it. The background flag is
  // left alone, so the result counts as one made in front. Exceptions from the check reach the
  // caller, which the tests for stopped and unreachable runs rely on.
  HealthResult run(HealthBudget budget, std::vector<HealthStep>* steps = nullptr, CancelToken cancel = {}) {
    auto options = std::make_shared<HealthRun>();
    options->budget = budget;
    options->cancel = cancel;
    options->clock = &clock_;
    if (steps) {
      // The lock lets steps be reported from more than one thread. It is shared so that it lives
      // as long as the callback, while the vector belongs to the caller and must outlast the run.
      auto guard = std::make_shared<std::mutex>();
      options->onStep = [steps, guard](const HealthStep& step) {
        std::lock_guard lock(*guard);
        steps->push_back(step);
      };
    }
    return await(runHealthCheck(&device_.container(), options));
  }

  // Members are destroyed in reverse order, so the device goes before the folder it uploaded from
  // and the server it talks to.
  ombrel::testing::S3StandIn server_;
  ombrel::testing::TempDir files_;
  ombrel::testing::Device device_;
  // Only the checks run on this clock; the uploads in SetUp used the system clock. It stands still
  // unless a test advances it, so times can be compared exactly.
  ombrel::testing::FakeClock clock_;
  std::vector<LibraryFile> library_;
};

TEST_F(HealthCheckLive, AWholeLibraryIsFineAndTheResultIsKept) {
  std::vector<HealthStep> steps;
  // Sums the calls that change the bucket. Reads are left out, since a check makes many of them.
  auto writes = [&] {
    auto counts = bucket().callCounts();
    return counts["put"] + counts["deleteObject"] + counts["copy"] + counts["completeMultipartUpload"];
  };
  // Taken after SetUp, so the uploads and the push do not count against the check.
  const int writesBefore = writes();

  const auto result = run(everyFileBudget(), &steps);
  EXPECT_TRUE(result.isFine()) << healthResultLine(result);
  // Four photos give 4 small and 4 large thumbnails and 4 originals read whole; clip.bin adds the
  // one read in part. Sizes are asked for all five files.
  EXPECT_EQ(result.sampled.thumbs, 4);
  EXPECT_EQ(result.sampled.large, 4);
  EXPECT_EQ(result.sampled.originals, 4);
  EXPECT_EQ(result.sampled.parts, 1);
  EXPECT_EQ(result.sampled.heads, 5);
  EXPECT_GT(result.sampled.batches, 0);
  EXPECT_GT(result.sampled.bytes, 4 * 1000);
  EXPECT_EQ(result.checkedMs, clock_.nowMs());
  EXPECT_FALSE(result.background);
  EXPECT_EQ(healthResultFromJson(sync::db::getKv(*db(), kHealthResultKey)), result);
  // The attempt is kept under its own key, apart from the result. Both hold the same time here
  // because the clock did not move during the run.
  EXPECT_EQ(sync::db::readKvInt(*db(), kHealthAttemptKey), clock_.nowMs());
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front(), (HealthStep{"Reading the newest snapshot", 0, 0}));
  EXPECT_EQ(steps.back(), (HealthStep{"Opening photos", 10, 10}));
  EXPECT_TRUE(std::any_of(steps.begin(), steps.end(),
                          [](const HealthStep& s) { return s.label == "Opening the indexes"; }));
  // A check changes nothing in the bucket.
  EXPECT_EQ(writes(), writesBefore);
}

// Plants the faults in different files where it can, so each count in the expected findings can be
// traced to the object that caused it.
TEST_F(HealthCheckLive, FindsEachPlantedFaultAndTellsItInItsSentence) {
  const auto& noThumb = file("IMG_0.jpg");
  const auto& cut = file("IMG_1.jpg");
  const auto& gone = file("IMG_2.jpg");
  const auto& large = file("clip.bin");
  bucket().deleteObject("files/" + noThumb.id + "/thumb_s");
  const Bytes whole = bucket().get("files/" + cut.id + "/original");
  // Half an original is found twice: its size is wrong and its content does not open.
  bucket().put("files/" + cut.id + "/original", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  bucket().deleteObject("files/" + gone.id + "/original");
  // One flipped byte in the last chunk of the large file.
  Bytes chunked = bucket().get("files/" + large.id + "/original");
  // The length stays the same, so the size check passes and only reading that chunk can show the
  // damage.
  chunked[chunked.size() - 40] ^= 0x5a;
  bucket().put("files/" + large.id + "/original", chunked);
  // This device's first batch of changes is gone.
  const auto batches = bucket().list("ops/").objects;
  ASSERT_FALSE(batches.empty());
  bucket().deleteObject(batches.front().key);
  // One index manifest that opens and one that does not.
  auto crypto = device_.container().read(cryptoBridgeProvider);
  // Both manifests are sealed for their own key, so both decrypt. The second is turned down for
  // its content: its v is a text where the first has a number.
  bucket().put("ml/clip/1/manifest",
               crypto->sealMessage(toBytes("{\"v\":1,\"files\":[]}"), "ml/clip/1/manifest"));
  bucket().put("ml/face/1/manifest", crypto->sealMessage(toBytes("{\"v\":\"1\"}"), "ml/face/1/manifest"));

  const auto result = run(everyFileBudget());
  // Only the manifest that opened counts as read, while the finding below is told as 1 of 2.
  EXPECT_EQ(result.sampled.indexes, 1);
  // A missing original is noticed both when its size is asked for and when it is read: 5 sizes and
  // 5 reads make the 10, and the deleted photo accounts for 2. The 2 unreadable ones are the cut
  // photo and the large file with the flipped byte.
  const std::vector<HealthFinding> expected = {
      {HealthFault::ownHistoryMissing, 1, 0, {}}, {HealthFault::indexManifestUnreadable, 1, 2, {}},
      {HealthFault::thumbnailMissing, 1, 8, {}},  {HealthFault::originalMissing, 2, 10, {}},
      {HealthFault::originalWrongSize, 1, 5, {}}, {HealthFault::originalUnreadable, 2, 5, {}}};
  EXPECT_EQ(result.findings, expected) << healthResultLine(result);
  std::vector<std::string> told;
  // The stored findings keep the order of the check; sorting is for telling. It moves the missing
  // thumbnail, third in the stored list, behind the three sentences about originals.
  for (const auto& finding : sortFindings(result.findings))
    told.push_back(describeHealthFinding(finding, "bucket"));
  EXPECT_EQ(
      told,
      (std::vector<std::string>{
          "1 batch of changes made on this device is missing from the bucket. This device still has it.",
          "2 of 10 originals checked are missing from the bucket.",
          "2 of 5 originals checked do not match what was uploaded.",
          "1 of 5 originals checked has the wrong size in the bucket.",
          "1 of 8 thumbnails checked is missing from the bucket.",
          "A face or search index in the bucket does not open."}));
  EXPECT_TRUE(result.writeBackHelps);
  EXPECT_EQ(healthResultFromJson(sync::db::getKv(*db(), kHealthResultKey)), result);
}

TEST_F(HealthCheckLive, AnUnreachableBucketEndsTheCheckAndKeepsTheEarlierResult) {
  const auto earlier = run(HealthBudget{});
  // Moves the clock so that the time of the failed attempt differs from that of the earlier
  // result.
  clock_.advance(std::chrono::hours(2));
  // The number is far above what one check asks for, so repeated requests fail as well.
  server_.failNext(1000, 403, "AccessDenied");
  try {
    run(HealthBudget{});
    FAIL() << "the check went through";
  } catch (const HealthUnreachable& error) {
    EXPECT_FALSE(error.causeType().empty());
  }
  // A failed run moves the attempt time but leaves the result alone, so the person still sees what
  // the last complete check found.
  EXPECT_EQ(healthResultFromJson(sync::db::getKv(*db(), kHealthResultKey)), earlier);
  EXPECT_EQ(sync::db::readKvInt(*db(), kHealthAttemptKey), clock_.nowMs());
}

TEST_F(HealthCheckLive, AStoppedCheckStoresNoResult) {
  CancelToken cancel;
  // Cancelled before the start, so the outcome does not depend on how far the check gets.
  cancel.cancel();
  EXPECT_THROW(run(HealthBudget{}, nullptr, cancel), Cancelled);
  EXPECT_FALSE(sync::db::getKv(*db(), kHealthResultKey));
}

// The controller on the same library: what the person sees while a check runs and after it.
class HealthControllerLive : public HealthCheckLive {
 protected:
  // Builds a controller on the fixture's clock, lifecycle and idle flag and returns once it has
  // loaded. The callbacks hold the fixture's this, so the controller must not outlive the test;
  // the tests keep it as a local.
  std::unique_ptr<HealthController> controller(bool idle = true) {
    HealthController::Options options;
    options.clock = &clock_;
    options.budget = everyFileBudget();
    options.lifecycle = &lifecycle_;
    // Reads the flag at each call, so a test can change idle_ after the controller was made.
    options.idle = [this] { return idle_; };
    options.finish = [this](const FinalNote& note) { notes_.push_back(note); };
    idle_ = idle;
    auto made = std::make_unique<HealthController>(device_.container(), options);
    // Records each announced state, so steps that pass quickly can be looked up later. The
    // connection ends with the controller, which keeps the raw pointer valid inside the callback.
    QObject::connect(made.get(), &HealthController::changed,
                     [this, raw = made.get()] { seen_.push_back(raw->state()); });
    // An ASSERT would not compile here, because it returns nothing from a function that has a
    // return value.
    EXPECT_TRUE(spinUntil([&] { return made->state().loaded; }));
    return made;
  }
  // Searches the recorded states, since a step may be over by the time the test looks.
  bool sawStep(const std::string& label) {
    return std::any_of(seen_.begin(), seen_.end(),
                       [&](const HealthState& s) { return s.activity && s.activity->step.label == label; });
  }

  // The app's lifecycle as the controller hears it.
  class Lifecycle final : public AppLifecycle {
   public:
    std::optional<AppLifecycleState> state() const override { return state_; }
    void set(AppLifecycleState state) {
      // The state is stored before the signal goes out, so a listener that asks state() gets the
      // new value.
      state_ = state;
      Q_EMIT changed(state);
    }

   private:
    AppLifecycleState state_ = AppLifecycleState::resumed;
  };

  Lifecycle lifecycle_;
  bool idle_ = true;
  std::vector<HealthState> seen_;
  std::vector<FinalNote> notes_;
};

TEST_F(HealthControllerLive, CheckNowShowsItsStepsThenTheResult) {
  auto health = controller();
  EXPECT_TRUE(health->state().unlocked);
  EXPECT_FALSE(health->state().last);
  health->recheck();
  // Waits for both conditions: a result alone could be seen while the activity is still shown.
  ASSERT_TRUE(
      spinUntil([&] { return health->state().last.has_value() && !health->state().activity; }, 60'000));
  EXPECT_TRUE(health->state().last->isFine());
  EXPECT_FALSE(health->state().problem);
  EXPECT_TRUE(sawStep("Starting"));
  EXPECT_TRUE(sawStep("Opening photos"));
  EXPECT_FALSE(health->hasProblem());
  EXPECT_TRUE(notes_.empty());
  // Another controller, as after a restart, reads the kept result.
  auto again = controller();
  // The first controller is still alive, but the second has run no check of its own, so its result
  // can only come from the database.
  EXPECT_EQ(again->state().last, health->state().last);
}

TEST_F(HealthControllerLive, CheckNowOnAnUnreachableBucketSaysSoAndKeepsTheOldResult) {
  auto health = controller();
  health->recheck();
  ASSERT_TRUE(
      spinUntil([&] { return health->state().last.has_value() && !health->state().activity; }, 60'000));
  // Kept for comparison: the failed second check has to leave exactly this result in place.
  const auto before = health->state().last;
  clock_.advance(std::chrono::hours(2));
  server_.failNext(1000, 403, "AccessDenied");
  health->recheck();
  // Waits for the problem and not for a result, since an earlier result is there from the start.
  ASSERT_TRUE(spinUntil([&] { return health->state().problem.has_value(); }, 60'000));
  EXPECT_EQ(*health->state().problem, "Could not reach the bucket, so nothing was checked.");
  EXPECT_EQ(health->state().place, "bucket");
  EXPECT_EQ(health->state().last, before);
  EXPECT_FALSE(health->state().activity);
}

// The texts follow the home: one moved to a WebDAV folder is called the folder from then on.
TEST_F(HealthControllerLive, TheTextsNameTheHomesKindOfStore) {
  auto health = controller();
  ASSERT_TRUE(spinUntil([&] { return health->state().loaded; }, 60'000));
  EXPECT_EQ(health->state().place, "bucket");
  auto& home = device_.container().notifier(homeStoreProvider);
  const auto original = home.state();
  ASSERT_TRUE(original);
  // Only the kind of store is replaced, nothing is moved. The place is expected to follow at once,
  // so there is no waiting before the next line.
  home.set(HomeStore(StoreKind::webdav, Json::object(), "Home"));
  EXPECT_EQ(health->state().place, "folder");
  home.set(original);
  EXPECT_EQ(health->state().place, "bucket");
}

TEST_F(HealthControllerLive, TheSecondIdleTickOfADueLibraryChecksByItself) {
  auto health = controller(false);
  // This tick falls in a busy moment and does not count, so two quiet ones are still needed. The
  // library has no result yet and is therefore due.
  health->tick();
  idle_ = true;
  health->tick();  // the first quiet tick only counts
  health->tick();
  ASSERT_TRUE(
      spinUntil([&] { return health->state().last.has_value() && !health->state().activity; }, 60'000));
  // The app is in front, so even a check nobody asked for is not marked as a background one.
  EXPECT_FALSE(health->state().last->background);
  EXPECT_EQ(sync::db::readKvInt(*db(), kHealthAttemptKey), clock_.nowMs());
}

TEST_F(HealthControllerLive, AResultStoredElsewhereShowsAfterTheAppReturnsToTheFront) {
  auto health = controller();
  lifecycle_.set(AppLifecycleState::hidden);
  HealthResult stored;
  stored.checkedMs = clock_.nowMs();
  stored.findings = {{HealthFault::thumbnailMissing, 1, 48, {}}};
  stored.background = true;
  // Written straight to the database, past the controller, as another process would do it.
  db()->putKv(kHealthResultKey, encodeHealthResult(stored));
  // Coming back to the front is what makes the controller read the stored result again.
  lifecycle_.set(AppLifecycleState::resumed);
  ASSERT_TRUE(spinUntil([&] { return health->state().last.has_value(); }));
  EXPECT_EQ(health->state().last, stored);
  EXPECT_TRUE(health->hasProblem());
}

TEST_F(HealthControllerLive, BehindTheWindowACheckThatFindsSomethingLeavesANote) {
  // One missing object among 4 small and 4 large thumbnails gives the 1 of 8 in the note.
  bucket().deleteObject("files/" + file("IMG_1.jpg").id + "/thumb_s");
  auto health = controller();
  lifecycle_.set(AppLifecycleState::hidden);
  // Two ticks again, the first of which only counts; idle_ is true from the start here.
  health->tick();
  health->tick();
  ASSERT_TRUE(
      spinUntil([&] { return health->state().last.has_value() && !health->state().activity; }, 60'000));
  EXPECT_TRUE(health->state().last->background);
  EXPECT_EQ(notes_, (std::vector<FinalNote>{{"The bucket check found a problem",
                                             "1 of 8 thumbnails checked is missing from the bucket.",
                                             "/uploads", "check"}}));
}

TEST_F(HealthControllerLive, WritingBackMendsAMissingBatchOfThisDevice) {
  const auto batches = bucket().list("ops/").objects;
  ASSERT_FALSE(batches.empty());
  // The bucket loses the batch but the device keeps its own copy, which is what makes writing back
  // possible.
  bucket().deleteObject(batches.front().key);
  auto health = controller();
  health->recheck();
  ASSERT_TRUE(
      spinUntil([&] { return health->state().last.has_value() && !health->state().activity; }, 60'000));
  ASSERT_TRUE(health->hasProblem());
  EXPECT_EQ(health->state().last->findings.front().fault, HealthFault::ownHistoryMissing);
  EXPECT_TRUE(health->state().last->writeBackHelps);
  // Sets the time of the write-back apart from that of the check, so the two cannot be mixed up
  // below.
  clock_.advance(std::chrono::minutes(5));
  health->writeBack();
  ASSERT_TRUE(spinUntil(
      [&] { return health->state().writtenBackMs.has_value() && !health->state().activity; }, 60'000))
      << health->state().problem.value_or("");
  // The problem goes away because the history is checked again after the write-back, as the step
  // further down shows.
  EXPECT_FALSE(health->hasProblem()) << healthResultLine(*health->state().last);
  EXPECT_EQ(health->state().writtenBackMs, clock_.nowMs());
  EXPECT_TRUE(sawStep("Catching up first"));
  EXPECT_TRUE(sawStep("Checking the history again"));
  // The batch has to return under its old key, not just as some new object.
  EXPECT_TRUE(bucket().head(batches.front().key));
  EXPECT_EQ(sync::db::readKvInt(*db(), kHealthWriteBackKey), clock_.nowMs());
}

TEST_F(HealthControllerLive, ALockStopsTheCheckAndHidesEverything) {
  auto health = controller();
  health->recheck();
  // Looked at without waiting: recheck() has to show its activity before it returns, so the lock
  // below meets a check under way.
  EXPECT_TRUE(health->state().activity);
  await(device_.session().lock(true));
  EXPECT_FALSE(health->state().unlocked);
  // A locked library must show nothing of its earlier state, so the whole state is compared with a
  // fresh one.
  EXPECT_EQ(health->state(), HealthState{});
  // Whatever ran ends without showing anything.
  EXPECT_FALSE(spinUntil([&] { return health->state().last.has_value(); }, 1500));
}

// The monthly check in the same container, as `ombrel --monthly-check` runs it.
class MonthlyCheckLive : public HealthCheckLive {
 protected:
  // Runs the monthly check with the shortest useful options. takenBack stays unset, so nothing
  // cancels the run, and the short settle time keeps taking the lease from slowing the tests.
  std::string runMonthly() {
    auto options = std::make_shared<MonthlyCheckOptions>();
    options->clock = &clock_;
    options->budget = everyFileBudget();
    options->lease.settle = std::chrono::milliseconds(10);
    options->finish = [this](const FinalNote& note) { notes_.push_back(note); };
    return await(runMonthlyCheck(&device_.container(), device_.support(), options));
  }
  std::vector<FinalNote> notes_;
};

TEST_F(MonthlyCheckLive, ChecksOnceAMonthAndRemembersItRanInTheBackground) {
  EXPECT_EQ(runMonthly(), "fine");
  const auto stored = healthResultFromJson(sync::db::getKv(*db(), kHealthResultKey));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->background);
  EXPECT_TRUE(notes_.empty());
  // The lease file must be gone after the run, or the next one could find the lease still taken.
  EXPECT_FALSE(std::filesystem::exists(device_.support() / kWorkerRunLease));
  // Twenty days are shorter than any calendar month, so the second run is too early whatever date
  // the clock starts from.
  clock_.advance(std::chrono::hours(24 * 20));
  EXPECT_EQ(runMonthly(), "not_due");
  EXPECT_EQ(monthlyExitCode("not_due"), 0);
}

TEST_F(MonthlyCheckLive, LeavesANoteWhenItFindsAProblem) {
  // Large thumbnails share one total with the small ones, so the note says 1 of 8 and not 1 of 4.
  bucket().deleteObject("files/" + file("IMG_3.jpg").id + "/thumb_l");
  EXPECT_EQ(runMonthly(), "found");
  EXPECT_EQ(notes_, (std::vector<FinalNote>{{"The bucket check found a problem",
                                             "1 of 8 thumbnails checked is missing from the bucket.",
                                             "/uploads", "check"}}));
  EXPECT_EQ(monthlyExitCode("found"), 2);
}

// What `ombrel --monthly-check` finds in a bucket with a missing object, an original of the wrong size and
// a sealed blob that does not open: each fault found and told, and nothing in the bucket changed.
TEST_F(MonthlyCheckLive, FindsEachPlantedFaultAndLeavesTheBucketAsItWas) {
  const auto& noThumb = file("IMG_0.jpg");
  const auto& cut = file("IMG_1.jpg");
  const auto& sealed = file("IMG_2.jpg");
  bucket().deleteObject("files/" + noThumb.id + "/thumb_s");
  const Bytes whole = bucket().get("files/" + cut.id + "/original");
  // 100 bytes fewer give two faults for one file: the wrong size and an original that does not
  // open.
  bucket().put("files/" + cut.id + "/original", Bytes(whole.begin(), whole.end() - 100));
  Bytes thumb = bucket().get("files/" + sealed.id + "/thumb_l");
  // The flipped byte keeps the thumbnail's length, so it shows only when the blob is opened.
  thumb[thumb.size() / 2] ^= 0x21;
  bucket().put("files/" + sealed.id + "/thumb_l", thumb);
  // Copies the bucket by key and content, so an added, removed or changed object would show in the
  // comparison.
  auto contents = [&] {
    std::map<std::string, Bytes> all;
    for (const auto& object : bucket().list("").objects)
      all[object.key] = bucket().get(object.key);
    return all;
  };
  // Taken after the faults are planted, so only what the check itself does could make a
  // difference.
  const auto before = contents();

  EXPECT_EQ(runMonthly(), "found");
  const auto stored = healthResultFromJson(sync::db::getKv(*db(), kHealthResultKey));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->background);
  std::set<HealthFault> faults;
  for (const auto& finding : stored->findings)
    faults.insert(finding.fault);
  for (const auto fault : {HealthFault::thumbnailMissing, HealthFault::thumbnailUnreadable,
                           HealthFault::originalWrongSize, HealthFault::originalUnreadable})
    EXPECT_TRUE(faults.count(fault)) << healthResultLine(*stored);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_.front().title, "The bucket check found a problem");
  // Several faults still make one note, and its text is the first finding in telling order.
  EXPECT_EQ(notes_.front().text, describeHealthFinding(sortFindings(stored->findings).front(), "bucket"));
  EXPECT_EQ(contents(), before);
}

TEST_F(MonthlyCheckLive, GivesWayToOtherWorkAndToARecentAttempt) {
  LeaseOptions quick;
  quick.settle = std::chrono::milliseconds(10);
  // Stands for the engine of an open app. While it holds its lease the monthly run must step back
  // before it reads anything.
  EngineLease uploads(device_.support(), kForegroundEngineLease, quick);
  ASSERT_TRUE(uploads.take());
  EXPECT_EQ(runMonthly(), "busy");
  uploads.release();
  // The busy run left no attempt and no result, so the time set here decides alone: 59 minutes ago
  // is still recent, 61 minutes ago is not.
  db()->putKv(kHealthAttemptKey, std::to_string(clock_.nowMs() - 59 * 60'000));
  EXPECT_EQ(runMonthly(), "not_due");
  db()->putKv(kHealthAttemptKey, std::to_string(clock_.nowMs() - 61 * 60'000));
  EXPECT_EQ(runMonthly(), "fine");
}

TEST_F(MonthlyCheckLive, EndsLockedOutWithoutANoteWhenTheLibraryIsLockedOrUnreachable) {
  server_.failNext(1000, 403, "AccessDenied");
  EXPECT_EQ(runMonthly(), "unreachable");
  EXPECT_EQ(monthlyExitCode("unreachable"), 75);
  await(device_.session().lock(true));
  // Takes the clock past the hour in which a new attempt is refused, so the next word comes from
  // the lock and not from the failed run before it.
  clock_.advance(std::chrono::hours(2));
  EXPECT_EQ(runMonthly(), "locked_out");
  EXPECT_TRUE(notes_.empty());
}

}  // namespace
}  // namespace ombrel::background

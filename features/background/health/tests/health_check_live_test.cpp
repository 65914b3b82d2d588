// The bucket check on a real encrypted library in the S3 stand-in: photos and a large file uploaded by the
// upload worker, then faults planted in the bucket, each found and told in its sentence.
// The upload side first: Qt's keyword macros must not reach its headers.
#include "features/upload/providers/upload_providers.h"

#include <gtest/gtest.h>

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
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"

namespace ombrel::background {
namespace {

using ombrel::testing::await;
using ombrel::testing::spinUntil;

struct LibraryFile {
  std::string id;
  std::string name;
  int64_t originalBytes = 0;
};

class HealthCheckLive : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& o = server_.options();
    await(device_.session().create(
        HomeStore::fromS3Config(storage::S3Config(*storage::parseUrl(server_.endpoint()), o.region, o.bucket,
                                                  o.accessKey, o.secretKey)),
        ombrel::testing::kPassphrase));
    std::vector<SourceCandidate> candidates;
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
    ASSERT_TRUE(spinUntil(
        [&] { return drained.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120'000));
    ASSERT_EQ(sync::db::queueCountByStatus(*db(), sync::db::queue_status::pending), 0);
    auto work = device_.container().read(sessionWorkProvider);
    ASSERT_TRUE(work.push);
    await(work.push());
    // The push lands its batch, the device record and its head before the library is checked.
    ASSERT_TRUE(spinUntil([&] {
      for (const char* prefix : {"ops/", "devices/heads/"})
        if (bucket().list(prefix).objects.empty()) return false;
      return bucket().list("devices/", {.delimiter = "/"}).objects.size() == 1;
    }));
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
  const LibraryFile& file(const std::string& name) {
    for (const auto& each : library_)
      if (each.name == name) return each;
    throw std::out_of_range(name);
  }

  // Every photo read whole, the large file in part.
  static HealthBudget everyFileBudget() {
    HealthBudget budget;
    budget.originals = 8;
    budget.originalMaxBytes = 1'048'576;
    budget.largeFromBytes = 2'097'152;
    return budget;
  }

  HealthResult run(HealthBudget budget, std::vector<HealthStep>* steps = nullptr, CancelToken cancel = {}) {
    auto options = std::make_shared<HealthRun>();
    options->budget = budget;
    options->cancel = cancel;
    options->clock = &clock_;
    if (steps) {
      auto guard = std::make_shared<std::mutex>();
      options->onStep = [steps, guard](const HealthStep& step) {
        std::lock_guard lock(*guard);
        steps->push_back(step);
      };
    }
    return await(runHealthCheck(&device_.container(), options));
  }

  ombrel::testing::S3StandIn server_;
  ombrel::testing::TempDir files_;
  ombrel::testing::Device device_;
  ombrel::testing::FakeClock clock_;
  std::vector<LibraryFile> library_;
};

TEST_F(HealthCheckLive, AWholeLibraryIsFineAndTheResultIsKept) {
  std::vector<HealthStep> steps;
  auto writes = [&] {
    auto counts = bucket().callCounts();
    return counts["put"] + counts["deleteObject"] + counts["copy"] + counts["completeMultipartUpload"];
  };
  const int writesBefore = writes();

  const auto result = run(everyFileBudget(), &steps);
  EXPECT_TRUE(result.isFine()) << healthResultLine(result);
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
  EXPECT_EQ(sync::db::readKvInt(*db(), kHealthAttemptKey), clock_.nowMs());
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front(), (HealthStep{"Reading the newest snapshot", 0, 0}));
  EXPECT_EQ(steps.back(), (HealthStep{"Opening photos", 10, 10}));
  EXPECT_TRUE(std::any_of(steps.begin(), steps.end(),
                          [](const HealthStep& s) { return s.label == "Opening the indexes"; }));
  // A check changes nothing in the bucket.
  EXPECT_EQ(writes(), writesBefore);
}

TEST_F(HealthCheckLive, FindsEachPlantedFaultAndTellsItInItsSentence) {
  const auto& noThumb = file("IMG_0.jpg");
  const auto& cut = file("IMG_1.jpg");
  const auto& gone = file("IMG_2.jpg");
  const auto& large = file("clip.bin");
  bucket().deleteObject("files/" + noThumb.id + "/thumb_s");
  const Bytes whole = bucket().get("files/" + cut.id + "/original");
  bucket().put("files/" + cut.id + "/original", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  bucket().deleteObject("files/" + gone.id + "/original");
  // One flipped byte in the last chunk of the large file.
  Bytes chunked = bucket().get("files/" + large.id + "/original");
  chunked[chunked.size() - 40] ^= 0x5a;
  bucket().put("files/" + large.id + "/original", chunked);
  // This device's first batch of changes is gone.
  const auto batches = bucket().list("ops/").objects;
  ASSERT_FALSE(batches.empty());
  bucket().deleteObject(batches.front().key);
  // One index manifest that opens and one that does not.
  auto crypto = device_.container().read(cryptoBridgeProvider);
  bucket().put("ml/clip/1/manifest",
               crypto->sealMessage(toBytes("{\"v\":1,\"files\":[]}"), "ml/clip/1/manifest"));
  bucket().put("ml/face/1/manifest", crypto->sealMessage(toBytes("{\"v\":\"1\"}"), "ml/face/1/manifest"));

  const auto result = run(everyFileBudget());
  EXPECT_EQ(result.sampled.indexes, 1);
  const std::vector<HealthFinding> expected = {
      {HealthFault::ownHistoryMissing, 1, 0, {}}, {HealthFault::indexManifestUnreadable, 1, 2, {}},
      {HealthFault::thumbnailMissing, 1, 8, {}},  {HealthFault::originalMissing, 2, 10, {}},
      {HealthFault::originalWrongSize, 1, 5, {}}, {HealthFault::originalUnreadable, 2, 5, {}}};
  EXPECT_EQ(result.findings, expected) << healthResultLine(result);
  std::vector<std::string> told;
  for (const auto& finding : sortFindings(result.findings))
    told.push_back(describeHealthFinding(finding));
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
  clock_.advance(std::chrono::hours(2));
  server_.failNext(1000, 403, "AccessDenied");
  try {
    run(HealthBudget{});
    FAIL() << "the check went through";
  } catch (const HealthUnreachable& error) {
    EXPECT_FALSE(error.causeType().empty());
  }
  EXPECT_EQ(healthResultFromJson(sync::db::getKv(*db(), kHealthResultKey)), earlier);
  EXPECT_EQ(sync::db::readKvInt(*db(), kHealthAttemptKey), clock_.nowMs());
}

TEST_F(HealthCheckLive, AStoppedCheckStoresNoResult) {
  CancelToken cancel;
  cancel.cancel();
  EXPECT_THROW(run(HealthBudget{}, nullptr, cancel), Cancelled);
  EXPECT_FALSE(sync::db::getKv(*db(), kHealthResultKey));
}

}  // namespace
}  // namespace ombrel::background

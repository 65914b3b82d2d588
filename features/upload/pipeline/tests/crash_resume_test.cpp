// A process killed with SIGKILL in the middle of a multipart upload: the next process resumes from the
// recorded parts. The child is this test program again, running only the child test below.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>

#include "core_crypto/src/chunked_file.h"
#include "core_media/src/image_header.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/src/db/upload_tables.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/test_child.h"

namespace ombrel {
namespace {

using testing::PipelineRig;

constexpr const char* kRootVar = "OMBREL_CRASH_ROOT";
constexpr const char* kEndpointVar = "OMBREL_CRASH_ENDPOINT";
constexpr const char* kRowVar = "OMBREL_CRASH_ROW";
// "finishing": the child dies when the row reports finishing; otherwise once two parts are recorded.
constexpr const char* kKillAtVar = "OMBREL_CRASH_AT";

std::unique_ptr<storage::S3ObjectStore> storeAt(const std::string& endpoint,
                                                const testing::S3StandIn::Options& o, Clock& clock) {
  return std::make_unique<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(endpoint), o.region, o.bucket, o.accessKey, o.secretKey),
      storage::S3ObjectStore::Options{.clock = &clock, .seed = 5});
}

// Runs in the child only: uploads the row and kills itself at the step its parent named.
TEST(CrashChild, UploadsUntilKilled) {
  const char* root = std::getenv(kRootVar);
  if (!root) GTEST_SKIP() << "runs as the child of the UploadPipelineCrash tests";
  const char* killAt = std::getenv(kKillAtVar);
  const bool atFinishing = killAt && std::string(killAt) == "finishing";
  testing::FakeClock clock;
  auto store = storeAt(std::getenv(kEndpointVar), testing::S3StandIn::Options(), clock);
  PipelineRig rig(store.get(), root);
  std::atomic<int> parts = 0;
  UploadPipeline::Options options;
  options.onProgress = [&](int64_t, double fraction, int64_t) {
    if (!atFinishing && fraction > 0.1 && fraction < 0.9 && ++parts == 2) ::kill(::getpid(), SIGKILL);
  };
  auto pipeline = rig.pipeline(options);
  pipeline->setOnStage([&](int64_t, UploadPhase phase, int64_t, int64_t) {
    if (atFinishing && phase == UploadPhase::finishing) ::kill(::getpid(), SIGKILL);
  });
  pipeline->uploadRow(rig.row(std::atoll(std::getenv(kRowVar))));
  FAIL() << "the child was not killed";
}

// Runs the row in a child process of the rig's library until it kills itself at `killAt`.
void uploadInAChildUntilKilled(PipelineRig& rig, const testing::S3StandIn& server, int64_t rowId,
                               const std::string& killAt) {
  rig.saveKeys();
  pid_t child = testing::startTestChild(
      "CrashChild.UploadsUntilKilled",
      {std::string(kRootVar) + "=" + rig.dir.string(), std::string(kEndpointVar) + "=" + server.endpoint(),
       std::string(kRowVar) + "=" + std::to_string(rowId), std::string(kKillAtVar) + "=" + killAt});
  int status = testing::waitForChild(child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST(UploadPipelineCrash, KilledInTheMiddleOfAMultipartUploadResumesFromTheRecordedParts) {
  testing::FakeClock clock;
  testing::S3StandIn server;
  auto store = storeAt(server.endpoint(), server.options(), clock);
  PipelineRig rig(store.get());
  auto file = rig.dir / "files" / "movie.bin";
  Bytes bytes = testing::seededBytes(40 << 20, 61);
  testing::writeFile(file, bytes);
  auto row = rig.queue(file, "plain_file");

  ASSERT_NO_FATAL_FAILURE(uploadInAChildUntilKilled(rig, server, row.id(), "parts"));

  auto killed = rig.row(row.id());
  ASSERT_TRUE(killed.multipartUploadId());
  auto recorded = sync::db::sortedPartEtags(killed.partsJson());
  ASSERT_GE(recorded.size(), 2u);
  const size_t partsBefore = server.store().partsReceived().size();

  UploadResult result;
  auto pipeline = rig.pipeline();
  for (int attempt = 0; attempt < 3 && result.outcome != UploadOutcome::done; ++attempt)
    result = pipeline->uploadRow(rig.row(row.id()));
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  EXPECT_EQ(rig.storedOriginal(*result.fileId), bytes);
  EXPECT_EQ(server.store().callCounts()["createMultipartUpload"], 1);
  int partCount = static_cast<int>(
      (crypto::chunkedCipherLength(static_cast<int64_t>(bytes.size())) + sync::db::kUploadPartBytes - 1) /
      sync::db::kUploadPartBytes);
  // Which parts went after the restart, not how many: on a loaded machine the client's own retry of a
  // slow answer may send a missing part twice, but a recorded part is never sent again.
  std::set<int> recordedNumbers, sentNumbers;
  for (const auto& part : recorded)
    recordedNumbers.insert(part.partNumber);
  auto received = server.store().partsReceived();
  for (size_t i = partsBefore; i < received.size(); ++i) {
    EXPECT_EQ(received[i].first, *killed.multipartUploadId());
    sentNumbers.insert(received[i].second);
  }
  for (int number = 1; number <= partCount; ++number)
    EXPECT_NE(recordedNumbers.count(number), sentNumbers.count(number)) << "part " << number;
  EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
}

// Bytes padded with zeros after their end to `size`.
Bytes paddedTo(Bytes bytes, size_t size) {
  bytes.resize(std::max(bytes.size(), size), 0);
  return bytes;
}

// A process killed once the original is stored, and the source replaced before the next one: what was stored
// goes, and the row stores the new file whole, so the library file's metadata and thumbnails describe the
// original it holds. Replaced by a file of the same length, only the content tells the two apart.
TEST(UploadPipelineCrash, ASourceReplacedAfterItsOriginalWasStoredIsUploadedAgainWhole) {
  const Bytes wide = testing::testJpeg(640, 480, 1);
  const Bytes tall = testing::testJpeg(300, 500, 2);
  const size_t both = std::max(wide.size(), tall.size()) + 16;
  struct Case {
    const char* name;
    Bytes before;
    Bytes after;
  };
  for (const Case& c : {Case{"another length", wide, tall},
                        Case{"the same length", paddedTo(wide, both), paddedTo(tall, both)}}) {
    SCOPED_TRACE(c.name);
    testing::FakeClock clock;
    testing::S3StandIn server;
    auto store = storeAt(server.endpoint(), server.options(), clock);
    PipelineRig rig(store.get());
    auto photo = rig.inbox / "slot" / "IMG_0002.jpg";
    testing::writeFile(photo, c.before);
    auto row = rig.queue(photo);

    ASSERT_NO_FATAL_FAILURE(uploadInAChildUntilKilled(rig, server, row.id(), "finishing"));
    auto killed = UploadState::load(*rig.db, row.id());
    ASSERT_TRUE(killed.originalStored);
    ASSERT_TRUE(killed.fileId);
    testing::writeFile(photo, c.after);

    UploadResult result = rig.pipeline()->uploadRow(rig.row(row.id()));
    ASSERT_EQ(result.outcome, UploadOutcome::done);
    const std::string& id = *result.fileId;
    EXPECT_EQ(rig.storedOriginal(id), c.after);
    Json meta = rig.storedMetadata(id);
    EXPECT_EQ(meta["contentHash"], hashFile(photo.string()));
    EXPECT_EQ(meta["sizeBytes"], static_cast<int64_t>(c.after.size()));
    EXPECT_EQ(meta["width"], 300);
    EXPECT_EQ(meta["height"], 500);
    auto thumb = rig.dir / "thumb_l.jpg";
    testing::writeFile(thumb, rig.storedThumbnail(id, "thumb_l"));
    auto thumbSize = media::readPixelSize(thumb);
    ASSERT_TRUE(thumbSize);
    EXPECT_LT(thumbSize->width, thumbSize->height);
    auto recorded = rig.db->call([&](sync::db::DbContext& context) {
      return context.select("SELECT original_bytes FROM files WHERE id = ?", {sync::db::DbValue(id)});
    });
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(sync::db::convertInteger(recorded[0]["original_bytes"], "original_bytes"),
              crypto::chunkedCipherLength(static_cast<int64_t>(c.after.size())));
    EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
  }
}

}  // namespace
}  // namespace ombrel

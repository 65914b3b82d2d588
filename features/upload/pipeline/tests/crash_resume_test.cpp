// A process killed with SIGKILL in the middle of a multipart upload: the next process resumes from the
// recorded parts. The child is this test program again, running only the child test below.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "core_crypto/src/chunked_file.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/src/db/upload_tables.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/s3_stand_in.h"

extern char** environ;

namespace ombrel {
namespace {

using testing::PipelineRig;

constexpr const char* kRootVar = "OMBREL_CRASH_ROOT";
constexpr const char* kEndpointVar = "OMBREL_CRASH_ENDPOINT";
constexpr const char* kRowVar = "OMBREL_CRASH_ROW";

std::unique_ptr<storage::S3ObjectStore> storeAt(const std::string& endpoint,
                                                const testing::S3StandIn::Options& o, Clock& clock) {
  return std::make_unique<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(endpoint), o.region, o.bucket, o.accessKey, o.secretKey),
      storage::S3ObjectStore::Options{.clock = &clock, .seed = 5});
}

// Runs in the child only: uploads the row and kills itself once two parts are recorded.
TEST(CrashChild, UploadsUntilKilled) {
  const char* root = std::getenv(kRootVar);
  if (!root) GTEST_SKIP() << "runs as the child of KilledInTheMiddleOfAMultipartUpload";
  testing::FakeClock clock;
  auto store = storeAt(std::getenv(kEndpointVar), testing::S3StandIn::Options(), clock);
  PipelineRig rig(store.get(), root);
  std::atomic<int> parts = 0;
  UploadPipeline::Options options;
  options.onProgress = [&](int64_t, double fraction, int64_t) {
    if (fraction > 0.1 && fraction < 0.9 && ++parts == 2) ::kill(::getpid(), SIGKILL);
  };
  rig.pipeline(options)->uploadRow(rig.row(std::atoll(std::getenv(kRowVar))));
  FAIL() << "the child was not killed";
}

TEST(UploadPipelineCrash, KilledInTheMiddleOfAMultipartUploadResumesFromTheRecordedParts) {
  testing::FakeClock clock;
  testing::S3StandIn server;
  auto store = storeAt(server.endpoint(), server.options(), clock);
  PipelineRig rig(store.get());
  rig.saveKeys();
  auto file = rig.dir / "files" / "movie.bin";
  Bytes bytes = testing::seededBytes(40 << 20, 61);
  testing::writeFile(file, bytes);
  auto row = rig.queue(file, "plain_file");

  std::string rootVar = std::string(kRootVar) + "=" + rig.dir.string();
  std::string endpointVar = std::string(kEndpointVar) + "=" + server.endpoint();
  std::string rowVar = std::string(kRowVar) + "=" + std::to_string(row.id());
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    env.push_back(*e);
  env.push_back(rootVar.data());
  env.push_back(endpointVar.data());
  env.push_back(rowVar.data());
  env.push_back(nullptr);
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=CrashChild.UploadsUntilKilled";
  std::vector<char*> argv{program.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), env.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  auto killed = rig.row(row.id());
  ASSERT_TRUE(killed.multipartUploadId());
  auto recorded = sync::db::sortedPartEtags(killed.partsJson());
  ASSERT_GE(recorded.size(), 2u);
  int partsBefore = server.store().callCounts()["uploadPart"];

  UploadResult result;
  auto pipeline = rig.pipeline();
  for (int attempt = 0; attempt < 3 && result.outcome != UploadOutcome::done; ++attempt)
    result = pipeline->uploadRow(rig.row(row.id()));
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  EXPECT_EQ(rig.storedOriginal(*result.fileId), bytes);
  EXPECT_EQ(server.store().callCounts()["createMultipartUpload"], 1);
  int64_t partCount =
      (crypto::chunkedCipherLength(static_cast<int64_t>(bytes.size())) + sync::db::kUploadPartBytes - 1) /
      sync::db::kUploadPartBytes;
  // Every missing part goes once; on a loaded machine the client's own retry of a slow answer may send
  // one again, but the upload never starts over from its first part.
  int64_t sent = server.store().callCounts()["uploadPart"] - partsBefore;
  EXPECT_GE(sent, partCount - static_cast<int64_t>(recorded.size()));
  EXPECT_LT(sent, partCount);
  EXPECT_EQ(rig.replicator.count("fileAdded"), 1);
}

}  // namespace
}  // namespace ombrel

// Uploads through the whole pipeline to real protocol servers: the strict S3 stand-in and Apache WebDAV.
#include <gtest/gtest.h>

#include "core_storage/src/common/http_client.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/dropbox/dropbox_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/dropbox_stand_in.h"
#include "testing/src/fake_clock.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/s3rver_launcher.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

using testing::PipelineRig;

// Sizes below are multiples of this, mostly with a few odd bytes added (30 MiB + 17, 12 MiB + 3),
// so that those files do not end on a whole mebibyte.
constexpr size_t kMebibyte = 1 << 20;

// Runs a row until it ends other than by a retry, as the worker would (without the back-off).
UploadResult runToEnd(PipelineRig& rig, UploadPipeline& pipeline, int64_t rowId) {
  // Eight tries bound the loop: if each one ends in `retryLater`, the last result is returned and
  // the caller's check for `done` fails, where an open loop would hang the test.
  UploadResult result;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The row is read again for each try, so that an attempt sees what the one before it saved,
    // such as a multipart upload id.
    result = pipeline.uploadRow(rig.row(rowId));
    if (result.outcome != UploadOutcome::retryLater) break;
  }
  return result;
}

struct S3Rig {
  S3Rig() {
    // The store is built in the constructor's body because its endpoint, region, bucket and keys
    // are taken from the server, which has to exist by then.
    const auto& o = server.options();
    store = std::make_unique<storage::S3ObjectStore>(
        storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey,
                          o.secretKey),
        storage::S3ObjectStore::Options{.clock = &clock, .seed = 3});
  }
  testing::FakeClock clock;
  testing::S3StandIn server;
  std::unique_ptr<storage::S3ObjectStore> store;
};

// Stops a large upload part way, then lets a second pipeline finish it. The photo goes first and
// whole, so that the one multipart start counted at the end belongs to the large file.
TEST(RealStores, S3StandInTakesAPhotoAndALargeFileResumedFromItsListedParts) {
  S3Rig s3;
  PipelineRig rig(s3.store.get());

  auto photo = rig.inbox / "p" / "IMG_2.jpg";
  Bytes jpeg = testing::testJpeg(800, 600, 21);
  testing::writeFile(photo, jpeg);
  auto stored = rig.pipeline()->uploadRow(rig.queue(photo));
  ASSERT_EQ(stored.outcome, UploadOutcome::done);
  EXPECT_EQ(rig.storedOriginal(*stored.fileId), jpeg);
  EXPECT_EQ(rig.storedMetadata(*stored.fileId)["kind"], "image");

  auto big = rig.dir / "files" / "video.bin";
  Bytes bytes = testing::seededBytes(30 * kMebibyte + 17, 22);
  testing::writeFile(big, bytes);
  auto row = rig.queue(big, "plain_file");
  // The callback needs the pipeline, but the pipeline is built from options that already hold the
  // callback. This pointer closes the circle: it is null until the pipeline exists, and the
  // callback checks for that.
  UploadPipeline* current = nullptr;
  UploadPipeline::Options options;
  options.onProgress = [&](int64_t, double fraction, int64_t) {
    // Between 0.1 and 0.9 something has been sent and something is still to come, so the stop
    // falls inside the upload and the row ends as `paused`, not `done`.
    if (fraction > 0.1 && fraction < 0.9 && current) current->dropPutsAfter(std::chrono::microseconds(0));
  };
  {
    // The block destroys the first pipeline before the second is made, so the resume can rest only
    // on the row and on what the store holds. The second one gets no progress callback, so
    // `current` is not used after its pipeline is gone.
    auto first = rig.pipeline(options);
    current = first.get();
    EXPECT_EQ(first->uploadRow(row).outcome, UploadOutcome::paused);
  }
  // Without a saved id the next pipeline could not find the parts already at the store.
  ASSERT_TRUE(rig.row(row.id()).multipartUploadId());
  // A lost answer after a part landed is retried without harm.
  s3.server.loseNextAnswer();
  auto second = rig.pipeline();
  auto result = runToEnd(rig, *second, row.id());
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  EXPECT_EQ(rig.storedOriginal(*result.fileId), bytes);
  // One start over both pipelines shows that the second went on with the same multipart upload.
  EXPECT_EQ(s3.server.store().callCounts()["createMultipartUpload"], 1);
  // One event for the photo and one for the large file: neither the pause nor the retry announces
  // a file twice.
  EXPECT_EQ(rig.replicator.count("fileAdded"), 2);
}

// The same pause as in the test before, but the store forgets the parts in between, so the id
// saved in the row leads nowhere.
TEST(RealStores, S3StandInRestartsAnUploadWhosePartsAreGoneAtTheStore) {
  S3Rig s3;
  PipelineRig rig(s3.store.get());
  auto big = rig.dir / "files" / "big.bin";
  Bytes bytes = testing::seededBytes(17 * kMebibyte, 23);
  testing::writeFile(big, bytes);
  auto row = rig.queue(big, "plain_file");
  UploadPipeline* current = nullptr;
  UploadPipeline::Options options;
  options.onProgress = [&](int64_t, double fraction, int64_t) {
    if (fraction > 0.1 && fraction < 0.9 && current) current->dropPutsAfter(std::chrono::microseconds(0));
  };
  {
    auto first = rig.pipeline(options);
    current = first.get();
    EXPECT_EQ(first->uploadRow(row).outcome, UploadOutcome::paused);
  }
  auto paused = rig.row(row.id());
  ASSERT_TRUE(paused.multipartUploadId());
  // Aborts through the store directly, which leaves the row and its saved id as they were. The
  // pipeline learns of the loss only when it tries to resume.
  s3.store->abortMultipartUpload("files/" + *paused.fileId() + "/original", *paused.multipartUploadId());
  // The pipeline is a temporary, but it lives until the end of this full statement, so the
  // reference stays valid through all the tries.
  auto result = runToEnd(rig, *rig.pipeline(), row.id());
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  EXPECT_EQ(rig.storedOriginal(*result.fileId), bytes);
  // Two starts: the one that was aborted and the one made after the loss was noticed.
  EXPECT_EQ(s3.server.store().callCounts()["createMultipartUpload"], 2);
}

TEST(RealStores, ApacheWebDavTakesStreamedOriginals) {
  if (!testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  testing::ApacheWebDav apache;
  // The library sits in `lib/` below the server's root, so the store works in a folder of its own.
  storage::WebDavObjectStore store(
      storage::WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
  PipelineRig rig(&store);

  auto photo = rig.inbox / "p" / "IMG_3.jpg";
  Bytes jpeg = testing::testJpeg(1200, 900, 31);
  testing::writeFile(photo, jpeg);
  auto big = rig.dir / "files" / "archive.bin";
  Bytes bytes = testing::seededBytes(12 * kMebibyte + 3, 32);
  testing::writeFile(big, bytes);
  auto pipeline = rig.pipeline();
  // The tuples copy the paths and bytes, so each pass compares what is stored with the very bytes
  // written to disk above. One pipeline takes both rows.
  for (const auto& [path, kind, expected] : {std::tuple{photo, std::string("staged_file"), jpeg},
                                             std::tuple{big, std::string("plain_file"), bytes}}) {
    auto result = runToEnd(rig, *pipeline, rig.queue(path, kind).id());
    ASSERT_EQ(result.outcome, UploadOutcome::done) << kind;
    EXPECT_EQ(rig.storedOriginal(*result.fileId), expected);
  }
  EXPECT_EQ(rig.replicator.count("fileAdded"), 2);
}

// A photo and a large plain file through the pipeline into `store`, each read back byte for byte.
void roundTrip(storage::ObjectStore& store) {
  PipelineRig rig(&store);
  auto photo = rig.inbox / "p" / "IMG_4.jpg";
  Bytes jpeg = testing::testJpeg(900, 700, 51);
  testing::writeFile(photo, jpeg);
  auto big = rig.dir / "files" / "large.bin";
  Bytes bytes = testing::seededBytes(18 * kMebibyte + 9, 52);
  testing::writeFile(big, bytes);
  // One pipeline serves both kinds of row, so whatever the first upload leaves in it must not
  // disturb the second.
  auto pipeline = rig.pipeline();
  for (const auto& [path, kind, expected] : {std::tuple{photo, std::string("staged_file"), jpeg},
                                             std::tuple{big, std::string("plain_file"), bytes}}) {
    auto result = runToEnd(rig, *pipeline, rig.queue(path, kind).id());
    ASSERT_EQ(result.outcome, UploadOutcome::done) << kind;
    EXPECT_EQ(rig.storedOriginal(*result.fileId), expected);
  }
  EXPECT_EQ(rig.replicator.count("fileAdded"), 2);
}

// Sends both files to a separate S3 server program; where that is not installed the test is
// skipped, not failed.
TEST(RealStores, S3rverTakesWholeAndMultipartOriginals) {
  if (!testing::S3rverLauncher::available()) GTEST_SKIP() << "s3rver is not installed";
  testing::S3rverLauncher s3rver;
  storage::S3ObjectStore store(storage::S3Config(
      *storage::parseUrl(s3rver.endpoint()), "us-east-1", s3rver.bucket(),
      testing::S3rverLauncher::kAccessKey, testing::S3rverLauncher::kSecretKey, std::nullopt, false, false));
  roundTrip(store);
}

TEST(RealStores, DropboxStandInTakesSessionUploads) {
  testing::DropboxStandIn server;
  // The clock and the client are handed to the store as pointers, so both are declared before it
  // and outlive it.
  testing::FakeClock clock;
  storage::HttpClient client{clock};
  storage::DropboxObjectStore store(
      storage::DropboxConfig(server.tokens().options().clientId, server.tokens().options().refreshToken),
      [](const std::string&) {},
      storage::DropboxObjectStore::Options{.clock = &clock,
                                           .client = &client,
                                           .apiBase = server.apiBase(),
                                           .contentBase = server.apiBase(),
                                           .tokenEndpoint = server.tokenUrl()});
  roundTrip(store);
}

}  // namespace
}  // namespace ombrel

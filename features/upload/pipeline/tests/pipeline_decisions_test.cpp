// The pipeline's decisions on content the library has, had, or waits to review, and the edges of large
// originals.
#include <gtest/gtest.h>

#include "core_crypto/src/chunked_file.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/src/oplog/pairing_meta.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"

namespace ombrel {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using testing::PipelineRig;

// A watched-folder file as the folder import would offer it: an automatic source with a follow-up.
class WatchedSource final : public UploadSource, public FollowUpSource {
 public:
  std::string kind() const override { return "macos_file"; }
  OpenedSource open(const UploadQueueRow& row) override {
    // The source id is the path itself. A file that vanished after queueing is reported as
    // SourceGone, not as an open failure.
    if (!std::filesystem::exists(row.sourceId())) throw SourceGone();
    // The last value runs when the pipeline is finished with the source. It captures this, so the
    // source must outlive the opened file; the shared pointer in WatchedRig sees to that.
    return OpenedSource{row.sourceId(), std::filesystem::path(row.sourceId()).filename().string(),
                        std::nullopt,   std::nullopt,
                        std::nullopt,   [this] { ++closed; }};
  }
  void followUp(const UploadQueueRow&, const FinishedUpload& finished) override {
    // Folds the file id and the kind of result into one string, so comparing the list checks which
    // file was followed up, how, and how often.
    followUps.push_back(finished.fileId + (finished.duplicate ? ":dup" : ":new"));
  }
  std::vector<std::string> followUps;
  int closed = 0;
};

struct WatchedRig : PipelineRig {
  // Registration works in the constructor body because the base rig with its registry, and the
  // member watched, are both initialised by then.
  WatchedRig() { sources->registerSource(watched); }
  // Leaves replace unset, so a path that already has a source item would be left out by
  // enqueueUploads. Use it for paths not yet handled; the test below builds its own candidate for
  // the second round.
  sync::db::UploadQueueRow queueWatched(const std::filesystem::path& path, bool explicitUpload, bool review) {
    SourceCandidate candidate;
    candidate.sourceId = path.string();
    candidate.explicitUpload = explicitUpload;
    candidate.review = review;
    enqueueUploads(*db, {candidate}, collectionId, std::nullopt, "macos_file", std::set<std::string>{},
                   nowMs);
    return *sync::db::queueRowForSource(*db, "macos_file", path.string());
  }
  // Shared between the registry, which opens files through it, and the test, which reads its
  // counters.
  std::shared_ptr<WatchedSource> watched = std::make_shared<WatchedSource>();
};

// Content marked as deleted does not return by way of an automatic source, but an explicit request
// overrides the mark. The file on disk is the same in both rounds; just the candidate's flags
// differ.
TEST(PipelineDecisions, ContentDeletedBeforeIsHeldBackUnlessAskedFor) {
  WatchedRig rig;
  auto photo = rig.dir / "watched" / "p.jpg";
  testing::writeFile(photo, testing::testJpeg(300, 200, 41));
  // The fingerprint depends on the master key as well as on the file's hash, so it has to be
  // computed with this rig's keys to match what the pipeline looks up.
  auto fingerprint = contentFingerprint(rig.keys.masterKey(), hashFile(photo.string()));
  rig.db->call([&](DbContext& context) {
    context.execute("INSERT INTO deleted_contents (fingerprint, deleted) VALUES (?, 1)",
                    {DbValue(fingerprint)});
  });
  auto pipeline = rig.pipeline();
  auto held = pipeline->uploadRow(rig.queueWatched(photo, false, false));
  EXPECT_EQ(held.outcome, UploadOutcome::duplicate);
  // A held-back file reports duplicate as well, but without a file id, because the library has no
  // file to point to.
  EXPECT_FALSE(held.fileId);
  auto item = sync::db::sourceItemOf(*rig.db, "macos_file", photo.string());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->leftOut(), "deleted");
  // The source is closed even though nothing was uploaded.
  EXPECT_EQ(rig.watched->closed, 1);

  // Queued again by the person, it uploads, and the content counts as present again.
  SourceCandidate again;
  again.sourceId = photo.string();
  again.explicitUpload = true;
  // The first round left a source item behind, and enqueueUploads skips such ids unless replace is
  // set.
  again.replace = true;
  enqueueUploads(*rig.db, {again}, rig.collectionId, std::nullopt, "macos_file", std::nullopt, rig.nowMs);
  auto stored = pipeline->uploadRow(*sync::db::queueRowForSource(*rig.db, "macos_file", photo.string()));
  EXPECT_EQ(stored.outcome, UploadOutcome::done);
  EXPECT_FALSE(pipeline->isContentDeleted(fingerprint));
  // A single entry shows that the held-back round caused no follow-up.
  EXPECT_EQ(rig.watched->followUps, std::vector<std::string>{*stored.fileId + ":new"});
}

TEST(PipelineDecisions, ReviewWaitsForNewContentOnly) {
  WatchedRig rig;
  auto fresh = rig.dir / "watched" / "new.jpg";
  testing::writeFile(fresh, testing::testJpeg(200, 200, 42));
  auto pipeline = rig.pipeline();
  auto row = rig.queueWatched(fresh, false, true);
  EXPECT_EQ(pipeline->uploadRow(row).outcome, UploadOutcome::review);
  EXPECT_EQ(rig.row(row.id()).status(), "review");
  // The review key now holds the hash of the file's content, so it tells which content is waiting.
  EXPECT_EQ(sync::db::getKv(*rig.db, "uploadReview:" + std::to_string(row.id())), hashFile(fresh.string()));

  auto known = rig.inbox / "k" / "known.jpg";
  Bytes bytes = testing::testJpeg(200, 150, 43);
  testing::writeFile(known, bytes);
  auto stored = pipeline->uploadRow(rig.queue(known));
  auto copy = rig.dir / "watched" / "known.jpg";
  testing::writeFile(copy, bytes);
  // Same bytes as known.jpg, which the library already holds, but at another path and from a
  // source that asks for review. There is nothing to decide about known content, so it ends as a
  // duplicate and the review key is removed.
  auto reviewed = rig.queueWatched(copy, false, true);
  auto result = pipeline->uploadRow(reviewed);
  EXPECT_EQ(result.outcome, UploadOutcome::duplicate);
  EXPECT_EQ(result.fileId, stored.fileId);
  EXPECT_FALSE(sync::db::getKv(*rig.db, "uploadReview:" + std::to_string(reviewed.id())));
  // The file still waiting for review has had no follow-up; the one entry belongs to the
  // duplicate.
  EXPECT_EQ(rig.watched->followUps, std::vector<std::string>{*stored.fileId + ":dup"});
}

TEST(PipelineDecisions, AnExplicitDuplicateOfATrashedFileRestoresIt) {
  PipelineRig rig;
  Bytes bytes = testing::testJpeg(240, 160, 44);
  auto first = rig.inbox / "a" / "p.jpg";
  testing::writeFile(first, bytes);
  auto pipeline = rig.pipeline();
  auto stored = pipeline->uploadRow(rig.queue(first));
  rig.db->call([&](DbContext& context) {
    // Puts the file in the trash directly in the index, without an op. The way back does go
    // through an op, which the replicator counts and which clears trashed_ms.
    context.execute("UPDATE files SET trashed_ms = 5 WHERE id = ?", {DbValue(*stored.fileId)});
  });
  auto second = rig.inbox / "b" / "p.jpg";
  testing::writeFile(second, bytes);
  EXPECT_EQ(pipeline->uploadRow(rig.queue(second)).outcome, UploadOutcome::duplicate);
  EXPECT_EQ(rig.replicator.count("fileRestored"), 1);
  EXPECT_FALSE(sync::db::fileById(*rig.db, *stored.fileId)->trashedMs());
}

// Records each edit with what it makes of an empty record.
class RecordingWriter final : public MetadataWriter {
 public:
  // Running the edit on an empty object leaves exactly what the edit adds, so a test can compare
  // it without knowing the file's real metadata.
  void update(const std::string& fileId, const std::function<Json(const Json&)>& edit) override {
    edits.emplace_back(fileId, edit(Json::object()));
  }
  std::vector<std::pair<std::string, Json>> edits;
};

// A watched file that is one half of a live pair.
class PairedSource final : public UploadSource {
 public:
  std::string kind() const override { return "macos_file"; }
  OpenedSource open(const UploadQueueRow& row) override {
    SourceOverlay overlay;
    overlay.livePairId = "pair-1";
    overlay.pairRole = "video";
    // The overlay carries the pair id and role known to the source. There is no close callback
    // here.
    return OpenedSource{row.sourceId(), "p.jpg", std::nullopt, std::nullopt, overlay, nullptr};
  }
};

// The first copy comes through the drop inbox and has no pair. The second has the same bytes but
// is opened by PairedSource, so the pipeline must write the pair onto the file it already stored.
TEST(PipelineDecisions, ADuplicateJoinsTheLivePairOfItsSource) {
  PipelineRig rig;
  rig.sources->registerSource(std::make_shared<PairedSource>());
  Bytes bytes = testing::testJpeg(160, 120, 47);
  auto first = rig.inbox / "a" / "p.jpg";
  testing::writeFile(first, bytes);
  RecordingWriter writer;
  auto pipeline = std::make_unique<UploadPipeline>(*rig.db, "dev-1", rig.keys, &writer, *rig.writer,
                                                   rig.sources, rig.store, rig.tempDir);
  auto stored = pipeline->uploadRow(rig.queue(first));
  auto second = rig.dir / "watched" / "p.jpg";
  testing::writeFile(second, bytes);
  EXPECT_EQ(pipeline->uploadRow(rig.queue(second, "macos_file")).outcome, UploadOutcome::duplicate);
  // One edit in total: the first upload made none.
  ASSERT_EQ(writer.edits.size(), 1u);
  EXPECT_EQ(writer.edits[0].first, *stored.fileId);
  EXPECT_EQ(writer.edits[0].second, sync::pairingMeta(Json::object(), "pair-1", std::string("video")));
}

TEST(PipelineDecisions, OriginalsUpToEightMebibytesEncryptedGoWhole) {
  // The largest original whose encrypted form still fits into one part.
  int64_t plain = 0;
  // Builds the size from powers of two, 4,194,304 down to 1, and keeps a step if the encrypted
  // length still fits. This finds the largest fitting size as long as the encrypted length does
  // not shrink when the plain size grows. The two assertions after it confirm the edge from both
  // sides.
  for (int64_t step = 1 << 22; step > 0; step /= 2)
    if (crypto::chunkedCipherLength(plain + step) <= 8'388'608) plain += step;
  ASSERT_LE(crypto::chunkedCipherLength(plain), 8'388'608);
  ASSERT_GT(crypto::chunkedCipherLength(plain + 1), 8'388'608);
  // At the edge the original goes up in a single put and uploadPart is not called. One byte more
  // and it is cut into two parts.
  for (auto [size, parts] : {std::pair<int64_t, int>{plain, 0}, std::pair<int64_t, int>{plain + 1, 2}}) {
    PipelineRig rig;
    auto file = rig.dir / "files" / "edge.bin";
    Bytes bytes = testing::seededBytes(static_cast<size_t>(size), 45);
    testing::writeFile(file, bytes);
    auto result = rig.pipeline()->uploadRow(rig.queue(file, "plain_file"));
    ASSERT_EQ(result.outcome, UploadOutcome::done);
    EXPECT_EQ(rig.memory.callCounts()["uploadPart"], parts) << size;
    EXPECT_EQ(rig.storedOriginal(*result.fileId), bytes);
    // Plain files have no thumbnails.
    EXPECT_FALSE(rig.memory.head("files/" + *result.fileId + "/thumb_s"));
  }
}

TEST(PipelineDecisions, ARecordedUploadCutInAnotherPartSizeStartsOver) {
  PipelineRig rig;
  auto file = rig.dir / "files" / "big.bin";
  Bytes bytes = testing::seededBytes(20 << 20, 46);
  testing::writeFile(file, bytes);
  auto row = rig.queue(file, "plain_file");
  // The progress callback has to reach a pipeline that is built after the options, so it goes
  // through this pointer, which is null until then.
  UploadPipeline* current = nullptr;
  UploadPipeline::Options options;
  options.onProgress = [&](int64_t, double fraction, int64_t) {
    // Stops the upload somewhere in the middle, after it has begun and before it is complete, so
    // that a multipart upload is on record to be resumed.
    if (fraction > 0.1 && fraction < 0.9 && current) current->dropPutsAfter(std::chrono::microseconds(0));
  };
  {
    // The inner scope destroys the first pipeline before the second one starts. The second is
    // built without the callback, so the pointer is not used again.
    auto first = rig.pipeline(options);
    current = first.get();
    ASSERT_EQ(first->uploadRow(row).outcome, UploadOutcome::paused);
  }
  auto state = UploadState::load(*rig.db, row.id());
  ASSERT_TRUE(state.binding && state.binding->uploadId);
  // The recorded part size no longer equals the one the pipeline cuts with, so parts already sent
  // cannot be combined with new ones.
  state.binding->partSize = 4'194'304;
  state.save(*rig.db, row.id());
  // The row is read again, because the earlier copy dates from before the pause.
  auto result = rig.pipeline()->uploadRow(rig.row(row.id()));
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  // Two creations and one abort: the recorded upload is given up in the store, not just forgotten,
  // and a new one is started.
  EXPECT_EQ(rig.memory.callCounts()["createMultipartUpload"], 2);
  EXPECT_EQ(rig.memory.callCounts()["abortMultipartUpload"], 1);
  EXPECT_EQ(rig.storedOriginal(*result.fileId), bytes);
}

TEST(PipelineDecisions, TheSweepKeepsOnlyFailedUploadsThatCanContinue) {
  PipelineRig rig;
  auto pipeline = rig.pipeline();
  struct Case {
    const char* fileId;
    bool copy;
    int64_t updatedMs;
    bool kept;
  };
  // The row to keep has an encrypted copy in the temp directory, named after its file id, and a
  // recent updated_ms. The last case has a copy but an update time of 1 ms, so it is too old.
  std::vector<Case> cases{
      {"f-keep", true, rig.nowMs, true}, {"f-nocopy", false, rig.nowMs, false}, {"f-old", true, 1, false}};
  std::vector<int64_t> ids;
  for (const auto& c : cases) {
    // Queueing records the path without opening it, so these files need not exist.
    auto row = rig.queue(rig.dir / c.fileId, "plain_file");
    ids.push_back(row.id());
    if (c.copy) testing::writeFile(rig.tempDir / (std::string(c.fileId) + ".bin"), toBytes("x"));
    rig.db->call([&](DbContext& context) {
      context.execute(
          "UPDATE upload_queue SET status = 'failed', file_id = ?, multipart_upload_id = 'u', parts_json = "
          "'[]', "
          "updated_ms = ? WHERE id = ?",
          {DbValue(c.fileId), DbValue(c.updatedMs), DbValue(row.id())});
    });
  }
  // The pipeline's clock is the system clock, far past the rig's start time.
  rig.db->call([&](DbContext& context) {
    context.execute("UPDATE upload_queue SET updated_ms = ? WHERE id = ?",
                    {DbValue(SystemClock::instance().nowMs()), DbValue(ids[0])});
  });
  EXPECT_EQ(pipeline->sweepFailedMultiparts(), std::set<std::string>{"f-keep"});
  // The sweep returns the file ids it kept. For the other rows the recorded multipart id must be
  // gone from the queue.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(rig.row(ids[i]).multipartUploadId().has_value(), cases[i].kept) << cases[i].fileId;
}

}  // namespace
}  // namespace ombrel

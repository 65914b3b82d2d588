/*
 * Checks how source candidates become rows of the upload queue, and how collections are made for
 * sources and receive files. A test builds its own PipelineRig, calls the enqueue or collection
 * functions against the rig's database, then reads the tables back through rowsOf, getKv or plain
 * SQL. The first test is one long sequence on the id /p/a: a step relies on the row states left by
 * the steps before it, so the calls cannot be reordered.
 */
#include "features/upload/pipeline/enqueue.h"

#include <gtest/gtest.h>

#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"

namespace ombrel {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using testing::PipelineRig;

// The id doubles as the display name, and the flags keep the defaults of SourceCandidate, so a
// test switches on just the flags it is about.
SourceCandidate candidate(std::string id) {
  SourceCandidate c;
  c.sourceId = id;
  c.displayName = id;
  c.sizeBytes = 10;
  return c;
}

// Ordering by id makes front() the row with the lowest id and back() the one with the highest,
// which the tests use to tell old rows from new. The result is a snapshot and must be read again
// after a change.
std::vector<sync::db::UploadQueueRow> rowsOf(PipelineRig& rig, const std::string& id) {
  return rig.db->call([&](DbContext& context) {
    std::vector<sync::db::UploadQueueRow> rows;
    for (auto& row :
         context.select("SELECT * FROM upload_queue WHERE source_id = ? ORDER BY id", {DbValue(id)}))
      rows.push_back(rig.db->uploadQueue().map(std::move(row)));
    return rows;
  });
}

TEST(EnqueueUploads, QueuesEachItemOnceAndKeepsTrackOfEarlierRows) {
  PipelineRig rig;
  auto& db = *rig.db;
  const std::string kind = "macos_file";
  EXPECT_EQ(enqueueUploads(db, {}, rig.collectionId, std::nullopt, kind, std::nullopt, 1), 0);

  // The first candidate of an id wins; a backed-up id is left out unless it is to be replaced.
  db.recordSourceItem(kind, "/p/backed", std::string("h"), 5);
  auto replaced = candidate("/p/replaced");
  replaced.replace = true;
  db.recordSourceItem(kind, "/p/replaced", std::string("h2"), 5);
  // Four candidates give 2: the second /p/a is a repeat and /p/backed already has a source item,
  // which leaves /p/a and /p/replaced.
  EXPECT_EQ(enqueueUploads(db, {candidate("/p/a"), candidate("/p/a"), candidate("/p/backed"), replaced},
                           rig.collectionId, std::nullopt, kind, std::nullopt, 100),
            2);
  EXPECT_EQ(rowsOf(rig, "/p/a").size(), 1u);
  EXPECT_TRUE(rowsOf(rig, "/p/backed").empty());
  // Queueing a replacement drops the recorded source item at once, before any upload has run.
  EXPECT_FALSE(sync::db::sourceItemOf(db, kind, "/p/replaced"));

  // A pending row stops a second one; a failed row comes back only when asked.
  EXPECT_EQ(enqueueUploads(db, {candidate("/p/a")}, rig.collectionId, std::nullopt, kind, std::nullopt, 200),
            0);
  // The id is kept because the retry below revives this same row, and the flag key and
  // markQueueDone need it later.
  int64_t aId = rowsOf(rig, "/p/a").front().id();
  sync::db::recordQueueFailure(db, aId, std::string("io"), 210);
  EXPECT_EQ(enqueueUploads(db, {candidate("/p/a")}, rig.collectionId, std::nullopt, kind, std::nullopt, 220),
            0);
  auto retry = candidate("/p/a");
  retry.retryFailed = true;
  retry.explicitUpload = true;
  // The returned count includes revived rows, not just inserted ones: no row is added here, yet
  // the result is 1.
  EXPECT_EQ(enqueueUploads(db, {retry}, rig.collectionId, std::nullopt, kind, std::nullopt, 230), 1);
  auto back = rowsOf(rig, "/p/a").front();
  EXPECT_EQ(back.status(), "pending");
  EXPECT_EQ(back.attempts(), 0);
  EXPECT_FALSE(back.lastError());
  // The explicit flag is stored outside the queue row, in the key-value table under the row's id.
  // Finding it under aId shows that the retry kept the id.
  EXPECT_TRUE(sync::db::getKv(db, "uploadExplicit:" + std::to_string(aId)));

  // A done row does not stop a new one, nor does a row of a cancelled operation.
  sync::db::markQueueDone(db, aId, "f1", 240);
  EXPECT_EQ(enqueueUploads(db, {candidate("/p/a")}, rig.collectionId, std::nullopt, kind, std::nullopt, 250),
            1);
  auto rows = rowsOf(rig, "/p/a");
  ASSERT_EQ(rows.size(), 2u);
  // rows.back() is the row queued at 250. It shares its operation with the first row, so the
  // cancellation covers both, and the enqueue at 270 has to open another operation.
  sync::db::setOperationCancelled(db, *rows.back().operationId(), 260, false);
  EXPECT_EQ(enqueueUploads(db, {candidate("/p/a")}, rig.collectionId, std::nullopt, kind, std::nullopt, 270),
            1);
  rows = rowsOf(rig, "/p/a");
  ASSERT_EQ(rows.size(), 3u);
  // The loose operation of the kind is reused until it is cancelled.
  EXPECT_EQ(rows[0].operationId(), rows[1].operationId());
  EXPECT_NE(rows[1].operationId(), rows[2].operationId());
  // The operation made for candidates without one of their own has a group key of "loose:" plus
  // the source kind, and its own kind is the origin of that source kind: macos_file gives
  // "watched".
  auto operation = db.call([&](DbContext& context) {
    return context.select("SELECT kind, name, group_key FROM upload_operations WHERE id = ?",
                          {DbValue(*rows[2].operationId())});
  });
  EXPECT_EQ(std::get<std::string>(operation.front()["kind"]), "watched");
  EXPECT_EQ(std::get<std::string>(operation.front()["name"]), "Other uploads");
  EXPECT_EQ(std::get<std::string>(operation.front()["group_key"]), "loose:macos_file");
}

// When a candidate is both explicit and up for review, the explicit flag wins and no review key is
// written. A candidate that brings facts gets its file id and prepared time while being queued;
// one without facts has no file id yet.
TEST(EnqueueUploads, FlagsAndFactsOfNewRows) {
  PipelineRig rig;
  auto both = candidate("/q/both");
  both.explicitUpload = true;
  both.review = true;
  auto review = candidate("/q/review");
  review.review = true;
  auto withFacts = candidate("/q/facts");
  // The values are positional. The first returns as captureMs, "image" as mediaKind and the last
  // as mime, so a change in the field order of ItemFacts shows up in the checks below.
  withFacts.facts =
      sync::db::ItemFacts{1234, 60, 4000, 3000, "image", std::nullopt, std::string("image/jpeg")};
  EXPECT_EQ(enqueueUploads(*rig.db, {both, review, withFacts}, rig.collectionId, std::nullopt, "staged_file",
                           std::nullopt, 500),
            3);
  auto bothId = std::to_string(rowsOf(rig, "/q/both").front().id());
  auto reviewId = std::to_string(rowsOf(rig, "/q/review").front().id());
  EXPECT_TRUE(sync::db::getKv(*rig.db, "uploadExplicit:" + bothId));
  EXPECT_FALSE(sync::db::getKv(*rig.db, "uploadReview:" + bothId));
  EXPECT_TRUE(sync::db::getKv(*rig.db, "uploadReview:" + reviewId));
  auto facts = rowsOf(rig, "/q/facts").front();
  EXPECT_TRUE(facts.fileId());
  // The prepared time is the time passed to enqueueUploads, 500 here.
  EXPECT_EQ(facts.preparedMs(), 500);
  EXPECT_EQ(facts.captureMs(), 1234);
  EXPECT_EQ(facts.mediaKind(), "image");
  EXPECT_EQ(facts.mime(), "image/jpeg");
  EXPECT_FALSE(rowsOf(rig, "/q/review").front().fileId());
}

TEST(EnqueueUploads, OriginsOfSourceKinds) {
  // The last entry is a kind nobody defines: an unknown kind falls back to "drop" and does not
  // fail.
  std::vector<std::pair<std::string, std::string>> table{
      {"staged_file", "drop"},   {"plain_file", "files"},         {"folder_file", "files"},
      {"macos_file", "watched"}, {"apple_photo", "apple_photos"}, {"android_asset", "camera_roll"},
      {"something_else", "drop"}};
  for (const auto& [kind, origin] : table)
    EXPECT_EQ(operationOriginFor(kind), origin) << kind;
}

// While the collection lives, the same source key returns the same id, so repeated calls create
// nothing. Once it is marked deleted, the next call makes a new collection and the stored key
// points to that one.
TEST(SourceCollections, ADeletedCollectionIsReplacedAndTheKeyRepointed) {
  PipelineRig rig;
  auto first = ensureSourceCollection(*rig.db, "dev-1", rig.keys, "Photos", "photos:library", *rig.writer);
  EXPECT_EQ(ensureSourceCollection(*rig.db, "dev-1", rig.keys, "Photos", "photos:library", *rig.writer),
            first);
  rig.db->call([&](DbContext& context) {
    // Sets the column directly, without an op, so the next call simply finds a collection that
    // counts as deleted.
    context.execute("UPDATE collections SET deleted_hlc = 'x' WHERE id = ?", {DbValue(first)});
  });
  auto second = ensureSourceCollection(*rig.db, "dev-1", rig.keys, "Photos", "photos:library", *rig.writer);
  EXPECT_NE(second, first);
  EXPECT_EQ(sync::db::getKv(*rig.db, "sourceCollection:photos:library"), second);
  auto row = sync::db::collectionById(*rig.db, second);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->kind(), "source");
  EXPECT_EQ(row->sourceDeviceId(), "dev-1");
}

// Adding a file to a collection is idempotent, and an unknown collection id is passed over without
// an exception. Three calls therefore lead to one fileAddedToCollection op.
TEST(SourceCollections, AStoredFileJoinsAFurtherCollectionUnderItsOwnKey) {
  PipelineRig rig;
  auto photo = rig.inbox / "s" / "p.jpg";
  testing::writeFile(photo, testing::testJpeg(100, 80, 1));
  auto stored = rig.pipeline()->uploadRow(rig.queue(photo));
  ASSERT_EQ(stored.outcome, UploadOutcome::done);
  auto album = ensureSourceCollection(*rig.db, "dev-1", rig.keys, "Trip", "drop:/trip", *rig.writer, "album");
  addFileToCollection(album, *rig.db, *stored.fileId, rig.keys, *rig.writer);
  addFileToCollection(album, *rig.db, *stored.fileId, rig.keys, *rig.writer);
  addFileToCollection("missing", *rig.db, *stored.fileId, rig.keys, *rig.writer);
  EXPECT_EQ(rig.replicator.count("fileAddedToCollection"), 1);
  auto memberships = sync::db::fileCollectionsOf(*rig.db, *stored.fileId);
  // One membership comes from the upload itself, into the rig's own collection, and the other from
  // the album.
  ASSERT_EQ(memberships.size(), 2u);
  // Both memberships wrap the same file key.
  auto keyVia = [&](const sync::db::FileCollectionRow& membership) {
    auto collection = sync::db::collectionById(*rig.db, membership.collectionId());
    auto collectionKey = crypto::unwrapKey(
        crypto::Wrapped::fromJson(*parseJson(collection->keyWrappedJson())), rig.keys.masterKey());
    return crypto::unwrapKey(crypto::Wrapped::fromJson(*parseJson(*membership.fileKeyWrappedJson())),
                             collectionKey)
        .extractBytes();
  };
  EXPECT_EQ(keyVia(memberships[0]), keyVia(memberships[1]));
}

}  // namespace
}  // namespace ombrel

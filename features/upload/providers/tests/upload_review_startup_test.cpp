// The upload review's start-up step on a real session's index, keys and op writer: the one-time record of
// deleted content, the re-check of waiting rows and the drain while uploads are paused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/tests/session_fixture.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/deleted_content_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "features/upload/providers/upload_providers.h"
#include "features/upload/providers/upload_review_startup.h"
#include "features/upload/providers/upload_root_overrides.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace review_startup_test {

using namespace std::chrono_literals;
using sync::db::DbContext;
using sync::db::DbValue;
using testing::await;
using testing::kPassphrase;

// Lines of the review's log, kept from the first use on.
struct ReviewLines {
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<LogRecord>& all() {
    static std::vector<LogRecord> lines;
    static const bool installed = [] {
      Log::addHandler([](const LogRecord& record) {
        if (record.loggerName != "ombrel.upload.review") return;
        std::lock_guard lock(mutex());
        lines.push_back(record);
      });
      return true;
    }();
    (void)installed;
    return lines;
  }
  size_t start = [] {
    std::lock_guard lock(mutex());
    return all().size();
  }();
  std::vector<std::string> since(Level level) {
    std::lock_guard lock(mutex());
    std::vector<std::string> found;
    for (size_t i = start; i < all().size(); ++i)
      if (all()[i].level == level) found.push_back(all()[i].message);
    return found;
  }
};

std::string hashOf(char c) {
  return std::string(64, c);
}

struct ReviewDevice {
  ReviewDevice() {
    device.extraOverrides = uploadRootOverrides(nullptr);
    device.restart();
    device.start();
    await(device.session().create(testing::memoryHome(), kPassphrase));
  }

  ProviderContainer& container() { return device.container(); }
  std::shared_ptr<sync::db::LibraryDb> db() { return container().read(databaseProvider); }
  void exec(const std::string& sql, const std::vector<DbValue>& args = {}) {
    db()->call([&](DbContext& context) { context.execute(sql, args); });
  }
  int64_t count(const std::string& sql) {
    return db()->call(
        [&](DbContext& context) { return sync::db::convertInteger(context.select(sql).at(0).at(0), "n"); });
  }
  // A file of the index with its source; `deleted` gives it a deletion time.
  void addFile(const std::string& id, const std::string& hash, const std::string& sourceKind, bool deleted,
               const std::string& kind = "image") {
    exec(
        "INSERT INTO files (id, created_hlc, meta_json, kind, content_hash, deleted_hlc) VALUES (?, 'h1', "
        "'{}', ?, ?, ?)",
        {DbValue(id), DbValue(kind), DbValue(hash), deleted ? DbValue("h2") : DbValue()});
    exec("INSERT INTO source_items (source_kind, source_id, content_hash, file_id) VALUES (?, ?, ?, ?)",
         {DbValue(sourceKind), DbValue("src-" + id), DbValue(hash), DbValue(id)});
  }
  std::string print(const std::string& hash) {
    return contentFingerprint(container().read(libraryKeysProvider)->masterKey(), hash);
  }
  // A queue row waiting for the pipeline's review check; gives its id.
  int64_t flaggedRow(const std::string& name, const std::string& flag = "1",
                     const std::string& status = "pending") {
    exec(
        "INSERT INTO upload_queue (source_kind, source_id, display_name, collection_id, status, created_ms, "
        "updated_ms) VALUES ('staged_file', ?, ?, 'c', ?, 1, 1)",
        {DbValue("/nowhere/" + name), DbValue(name), DbValue(status)});
    const int64_t id = count("SELECT MAX(id) FROM upload_queue");
    db()->putKv("uploadReview:" + std::to_string(id), flag);
    return id;
  }
  std::string statusOf(int64_t row) {
    return db()->call([&](DbContext& context) {
      return sync::db::convertText(
          context.select("SELECT status FROM upload_queue WHERE id = ?", {DbValue(row)}).at(0).at(0));
    });
  }
  ReviewStartParts parts(std::atomic<int>* drains) {
    ReviewStartParts made;
    made.db = db();
    made.keys = container().read(libraryKeysProvider);
    made.writer = await(container().future(opWriterProvider));
    made.drain = [drains] {
      ++*drains;
      std::promise<void> done;
      done.set_value();
      return done.get_future().share();
    };
    return made;
  }

  testing::Device device;
};

TEST(UploadReviewStartup, TheBackfillRecordsDeletedPhotosOnceAndLeavesPlainFilesAndLiveCopiesOut) {
  ReviewDevice d;
  ReviewLines lines;
  d.addFile("gone", hashOf('a'), "staged_file", true);
  // Deleted here, but the same content lives on as another photo.
  d.addFile("gone-twin", hashOf('b'), "staged_file", true);
  d.addFile("twin", hashOf('b'), "staged_file", false, "video");
  // Deleted here, and the only other copy is a plain file: it still counts as gone from the photos.
  d.addFile("gone-doc", hashOf('c'), "staged_file", true);
  d.addFile("doc", hashOf('c'), "plain_file", false, "file");
  d.addFile("plain", hashOf('d'), "plain_file", true, "file");
  d.addFile("folder", hashOf('e'), "folder_file", true, "file");
  d.addFile("odd", "not-a-hash", "staged_file", true);
  auto writer = await(d.container().future(opWriterProvider));
  auto keys = d.container().read(libraryKeysProvider);
  const int64_t opsBefore = d.count("SELECT COUNT(*) FROM outbox");

  // Locked: no keys, nothing written and the flag stays unset for a later run.
  EXPECT_EQ(backfillDeletedContent(*d.db(), nullptr, *writer), std::nullopt);
  EXPECT_FALSE(sync::db::getKv(*d.db(), kDeletedContentBackfilled));

  EXPECT_EQ(backfillDeletedContent(*d.db(), keys.get(), *writer), 2);
  EXPECT_EQ(sync::db::getKv(*d.db(), kDeletedContentBackfilled), "1");
  EXPECT_EQ(
      sync::db::deletedContentIds(*d.db(), {d.print(hashOf('a')), d.print(hashOf('b')), d.print(hashOf('c')),
                                            d.print(hashOf('d')), d.print(hashOf('e'))}),
      (std::set<std::string>{d.print(hashOf('a')), d.print(hashOf('c'))}));
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM deleted_contents"), 2);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM outbox"), opsBefore + 2);
  EXPECT_EQ(lines.since(Level::info), std::vector<std::string>{"kept 2 deleted photos out of the library"});

  // Once per library and device.
  d.addFile("gone-later", hashOf('f'), "staged_file", true);
  EXPECT_EQ(backfillDeletedContent(*d.db(), keys.get(), *writer), std::nullopt);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM outbox"), opsBefore + 2);
}

TEST(UploadReviewStartup, ALargeBackfillWritesOnlyWhatTheRecordLacks) {
  // More than one slice of the writer's checks: the record is read once to sort out what it has.
  ReviewDevice d;
  constexpr int kGone = int(sync::db::kInListSlice) + 100;
  const auto hash = [](int i) {
    char text[65];
    std::snprintf(text, sizeof text, "%064x", i);
    return std::string(text);
  };
  for (int i = 0; i < kGone; ++i)
    d.addFile("gone" + std::to_string(i), hash(i), "staged_file", true);
  // Recorded already, by another device: the first half as deleted, ten of them since set back (their
  // content was uploaded again), all older than any op of this device; a stored fingerprint in capitals
  // matches nothing of ours.
  const int recorded = kGone / 2;
  for (int i = 0; i < recorded; ++i)
    d.exec("INSERT INTO deleted_contents (fingerprint, deleted, hlc) VALUES (?, ?, '')",
           {DbValue(d.print(hash(i))), DbValue(int64_t(i >= 10))});
  d.exec("INSERT INTO deleted_contents (fingerprint, deleted, hlc) VALUES ('ABC', 1, '')");
  auto writer = await(d.container().future(opWriterProvider));
  const int64_t opsBefore = d.count("SELECT COUNT(*) FROM outbox");

  EXPECT_EQ(backfillDeletedContent(*d.db(), d.container().read(libraryKeysProvider).get(), *writer), kGone);
  // One op for each unrecorded fingerprint and each one set back; none for the rest.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM outbox"), opsBefore + (kGone - recorded) + 10);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM deleted_contents WHERE deleted = 1"), kGone + 1);
  std::vector<std::string> prints;
  for (int i = 0; i < kGone; ++i)
    prints.push_back(d.print(hash(i)));
  EXPECT_EQ(sync::db::deletedContentIds(*d.db(), prints).size(), size_t(kGone));
}

TEST(UploadReviewStartup, NothingDeletedStillSetsTheFlagWithoutALine) {
  ReviewDevice d;
  ReviewLines lines;
  d.addFile("live", hashOf('a'), "staged_file", false);
  std::atomic<int> drains{0};
  QCoro::waitFor(prepareUploadReview(d.parts(&drains)));
  EXPECT_EQ(sync::db::getKv(*d.db(), kDeletedContentBackfilled), "1");
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM deleted_contents"), 0);
  EXPECT_TRUE(lines.since(Level::info).empty());
  EXPECT_TRUE(lines.since(Level::warning).empty());
}

TEST(UploadReviewStartup, WaitingRowsWhoseContentWasDeletedOrArrivedGoBackToTheChecker) {
  ReviewDevice d;
  d.addFile("gone", hashOf('a'), "staged_file", true);
  d.addFile("here", hashOf('b'), "staged_file", false);
  const int64_t deleted = d.flaggedRow("deleted.jpg", hashOf('a'), "review");
  const int64_t arrived = d.flaggedRow("arrived.jpg", hashOf('b'), "review");
  const int64_t fresh = d.flaggedRow("fresh.jpg", hashOf('c'), "review");
  std::atomic<int> drains{0};
  QCoro::waitFor(prepareUploadReview(d.parts(&drains)));
  // The backfill ran first, so the deleted content is known when the rows are checked.
  for (int64_t row : {deleted, arrived}) {
    EXPECT_EQ(d.statusOf(row), "pending");
    EXPECT_EQ(sync::db::getKv(*d.db(), "uploadReview:" + std::to_string(row)), "1");
  }
  EXPECT_EQ(d.statusOf(fresh), "review");
  EXPECT_EQ(sync::db::getKv(*d.db(), "uploadReview:" + std::to_string(fresh)), hashOf('c'));
  // Uploads run: the queue's own resume starts the worker, not this step.
  EXPECT_EQ(drains, 0);
}

TEST(UploadReviewStartup, WithUploadsPausedOneFlaggedRowStartsOneDrain) {
  struct Case {
    const char* name;
    bool paused;
    bool explicitChoice;
    int drains;
  };
  for (const Case& c : {Case{"paused", true, false, 1}, Case{"running", false, false, 0},
                        Case{"paused, chosen by the person", true, true, 0}}) {
    SCOPED_TRACE(c.name);
    ReviewDevice d;
    const int64_t row = d.flaggedRow("new.jpg");
    d.flaggedRow("other.jpg");
    if (c.paused) d.db()->putKv("uploadsPaused", "1");
    if (c.explicitChoice) {
      d.db()->putKv("uploadExplicit:" + std::to_string(row), "1");
      d.exec("DELETE FROM kv WHERE key = 'uploadReview:' || ?", {DbValue(row + 1)});
    }
    std::atomic<int> drains{0};
    QCoro::waitFor(prepareUploadReview(d.parts(&drains)));
    EXPECT_EQ(drains, c.drains);
  }
}

TEST(UploadReviewStartup, AClosedIndexEndsTheStepQuietlyAndOtherFailuresAreLogged) {
  ReviewDevice d;
  ReviewLines lines;
  std::atomic<int> drains{0};
  auto parts = d.parts(&drains);
  await(d.device.session().lock());
  EXPECT_THROW(parts.db->call([](DbContext&) {}), sync::db::LocalIndexClosed);
  QCoro::waitFor(prepareUploadReview(parts));
  EXPECT_TRUE(lines.since(Level::warning).empty());

  await(d.device.session().unlock(std::nullopt, kPassphrase));
  auto broken = d.parts(&drains);
  d.exec("DROP TABLE source_items");
  QCoro::waitFor(prepareUploadReview(broken));
  EXPECT_EQ(lines.since(Level::warning),
            std::vector<std::string>{"preparing the review of new photos failed"});
  EXPECT_EQ(drains, 0);
}

TEST(UploadReviewStartup, AnUnlockWithUploadsPausedLetsThePipelineCheckFlaggedRows) {
  ReviewDevice d;
  d.addFile("gone", hashOf('a'), "staged_file", true);
  d.db()->putKv("uploadsPaused", "1");
  const int64_t row = d.flaggedRow("new.jpg");
  await(d.device.session().lock());

  auto startup = keepUploadStartup(d.container());
  await(d.device.session().unlock(std::nullopt, kPassphrase));
  ASSERT_TRUE(testing::spinUntil(
      [&] { return sync::db::getKv(*d.db(), kDeletedContentBackfilled).has_value(); }, 60'000));
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM deleted_contents"), 1);
  // The file behind the row is not there: the check ends the row one way or another, never as an upload.
  ASSERT_TRUE(testing::spinUntil([&] { return d.statusOf(row) != "pending"; }, 60'000));
  EXPECT_NE(d.statusOf(row), "done");
}

}  // namespace review_startup_test
}  // namespace ombrel

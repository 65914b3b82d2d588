// The move job on a real encrypted index and a real lease file in a temp folder: a run under the lease,
// the waits for another engine's lease, and when a background engine should start one.

#include "features/stores/move/move_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>

#include "core/providers/core_providers.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "features/stores/check/tests/originals_rig.h"
#include "features/stores/move/tests/token_clock.h"

namespace ombrel::stores {
namespace {

// Drives MoveJob over two in-memory stores, a real index and a lease file on disk, then checks
// what a run leaves behind: the copied bytes, the last-run note and the lease file. JobRig hands
// out a new MoveJobSource or MoveLease on request, both tied to the rig's one clock, so lease age,
// retry waits and the age of the last run are settled in test time. The note that run() stores is
// the one due() reads, and the due test feeds it such notes by hand. The size limit of a store is
// checked apart from any run.
constexpr int64_t kJobStart = 1'700'000'000'000;

struct JobRig : rigs::OriginalsRig {
  QTemporaryDir folder;
  rigs::TokenClock clock{kJobStart};
  std::shared_ptr<storage::MemoryObjectStore> lib = std::make_shared<storage::MemoryObjectStore>();
  std::shared_ptr<storage::MemoryObjectStore> st = std::make_shared<storage::MemoryObjectStore>();
  // When set, the next stores() call leaves "st" out, so a rule that names it has no store to go
  // to.
  bool oneStore = false;

  LibraryStores stores() {
    auto entry = [](const std::string& id, std::shared_ptr<storage::ObjectStore> store, bool home) {
      StoreEntry e;
      e.id = id;
      e.name = id;
      e.home = home;
      e.role = home ? storage::StoreRole::library : storage::StoreRole::photos;
      e.store = std::move(store);
      return e;
    };
    LibraryStores out{"lib", "lib", std::nullopt, {entry("lib", lib, true)}};
    if (!oneStore) out.entries.push_back(entry("st", st, false));
    return out;
  }
  MoveJobSource source() {
    MoveJobSource s;
    s.stores = [this] { return stores(); };
    // The rig keeps ownership of the database, so the deleter does nothing; the default one would
    // free the index a second time. The source also holds `this` and &clock, so the rig must
    // outlive every job built from it.
    s.db = std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {});
    s.crypto = crypto;
    s.writer = [w = writer] { return w; };
    s.deviceId = "dev-1";
    s.clock = &clock;
    return s;
  }
  std::shared_ptr<MoveLease> lease(const std::string& owner) {
    return std::make_shared<MoveLease>(folder.path().toStdString(), owner, LeaseOptions{&clock, nullptr, {}});
  }
  std::filesystem::path leaseFile() const {
    return std::filesystem::path(folder.path().toStdString()) / kMoveRunLease;
  }
  // A lease file of another engine, written `ageS` seconds before the clock's now.
  void otherHolder(int64_t ageS) {
    // The temporary stream closes at the end of this statement. The file time has to be set after
    // that, because a later write would stamp the file with the real time.
    std::ofstream(leaseFile()) << "worker-abc";
    // File times are set here in whole seconds: with the clock at kJobStart and an age of 90 this
    // gives 1'699'999'910. A negative age puts the file in the future.
    const int64_t at = clock.now / 1000 - ageS;
    timespec times[2] = {{at, 0}, {at, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, leaseFile().c_str(), times, 0), 0);
  }
  // Makes one piece of work: the sealed original lies in the home while its rule names only "st",
  // so a run has to copy it there.
  void ruled(const std::string& id) {
    lib->put("files/" + id + "/original", addOriginal(id));
    index.exec("INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES ('file', ?, 'st', 'h')",
               {sync::db::DbValue(id)});
  }
  std::optional<std::string> kv(const std::string& key) { return sync::db::getKv(*index.db, key); }
};

TEST(MoveJob, ARunMovesUnderTheLeaseRecordsItsEndAndGivesTheLeaseBack) {
  JobRig rig;
  rig.ruled("f1");
  auto lease = rig.lease("app");
  int reports = 0;
  std::atomic<int64_t> bytes{0};
  MoveRunRequest request;
  request.onReport = [&](const storage::MoveReport&) { ++reports; };
  request.onBytes = [&](int64_t n) { bytes += n; };
  auto report = MoveJob(rig.source(), lease, "app").run(request);

  ASSERT_TRUE(report);
  EXPECT_EQ(report->outcome, storage::MoveOutcome::complete);
  EXPECT_EQ(report->copied, 1);
  EXPECT_EQ(reports, 1);
  EXPECT_GT(bytes.load(), 3000);  // the copy's bytes and the plain bytes read back
  // The sealed bytes travel unchanged, and the home still has its copy because one run only starts
  // that copy's rest.
  EXPECT_EQ(rig.st->get("files/f1/original"), rig.lib->get("files/f1/original"));
  // The note is the clock's milliseconds, a space and the outcome, for example "1700000000000
  // complete". due() depends on this shape.
  EXPECT_EQ(rig.kv(kMoveLastRunKey), std::to_string(rig.clock.now.load()) + " complete");
  EXPECT_FALSE(std::filesystem::exists(rig.leaseFile()));
  EXPECT_FALSE(lease->lost());
}

TEST(MoveJob, AnotherEnginesFreshLeaseIsWaitedForOnlyWhenAskedAndAStaleOneIsTaken) {
  {  // the app never waits
    JobRig rig;
    rig.ruled("f1");
    rig.otherHolder(0);
    EXPECT_FALSE(MoveJob(rig.source(), rig.lease("app"), "app").run({}));
    EXPECT_EQ(rig.clock.sleeps.load(), 0);
    EXPECT_FALSE(rig.st->head("files/f1/original"));
    EXPECT_FALSE(rig.kv(kMoveLastRunKey));
    EXPECT_TRUE(std::filesystem::exists(rig.leaseFile()));  // the other engine's file is left alone
  }
  {  // a crashed engine's file stops counting 90 s after its last write
    JobRig rig;
    rig.ruled("f1");
    // Exactly 90 s is the edge, and it already counts as stale.
    rig.otherHolder(90);
    EXPECT_TRUE(MoveJob(rig.source(), rig.lease("app"), "app").run({}));
    EXPECT_TRUE(rig.st->head("files/f1/original"));
  }
  {  // a background engine retries every 10 s and gets it once the file went stale
    JobRig rig;
    rig.ruled("f1");
    rig.otherHolder(5);
    MoveRunRequest request;
    request.leaseWait = kBackgroundLeaseWait;
    auto report = MoveJob(rig.source(), rig.lease("service"), "service").run(request);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->copied, 1);
    // The file is 5 s old at the start and needs 85 s more. Eight sleeps of 10 s bring it to 85 s,
    // the ninth to 95 s, so the lease can't be had before nine.
    EXPECT_GE(rig.clock.sleeps.load(), 9);
  }
  {  // ... and gives up at the deadline, or as soon as it should stop
    JobRig rig;
    rig.otherHolder(-200);  // written in the future: fresh all along
    MoveRunRequest request;
    request.leaseWait = kBackgroundLeaseWait;
    EXPECT_FALSE(MoveJob(rig.source(), rig.lease("service"), "service").run(request));
    // The file would go stale only 290 s after the start, so the deadline alone ends this wait.
    EXPECT_GE(rig.clock.now.load() - kJobStart, 105'000);
    EXPECT_LT(rig.clock.now.load() - kJobStart, 120'000);
    // Time is measured anew from here. At most 120 s have passed, so the file dated 200 s ahead is
    // still fresh and only keepGoing can cut the second wait short.
    const int64_t before = rig.clock.now.load();
    request.keepGoing = [] { return false; };
    EXPECT_FALSE(MoveJob(rig.source(), rig.lease("service"), "service").run(request));
    EXPECT_LT(rig.clock.now.load() - before, 1'000);
  }
}

TEST(MoveJob, AFailingPassGivesTheLeaseBackAndPassesTheErrorOn) {
  JobRig rig;
  rig.ruled("f1");
  auto source = rig.source();
  source.stores = [&] {
    auto stores = rig.stores();
    // stores() builds a new list on each call, so this empties the pointer in that copy alone and
    // rig.lib stays usable.
    stores.entries.front().store.reset();  // the home did not open
    return stores;
  };
  EXPECT_THROW(MoveJob(source, rig.lease("app"), "app").run({}), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(rig.leaseFile()));
  // A pass that throws leaves no note, so due() goes on treating the library as one that never
  // ran.
  EXPECT_FALSE(rig.kv(kMoveLastRunKey));
}

TEST(MoveJob, DueSaysWhetherABackgroundRunIsWorthStarting) {
  const int64_t minute = 60'000;
  struct Case {
    const char* what;
    std::optional<std::string> lastRun;
    std::optional<MoveDue> due;
  };
  auto at = [&](int64_t minutesAgo, const std::string& outcome) {
    // at(29, "complete") is kJobStart less 1'740'000 ms, "1699998260000 complete"; a negative
    // count gives a time in the future.
    return std::to_string(kJobStart - minutesAgo * minute) + " " + outcome;
  };
  // Only whether a value is present gets compared, so the 0 bytes here are not an expected size.
  // The loop checks files and bytes by themselves.
  const std::optional<MoveDue> some = MoveDue{1, 0};
  const Case cases[] = {
      {"never ran", std::nullopt, some},
      {"complete 29 min ago", at(29, "complete"), std::nullopt},
      {"complete 31 min ago", at(31, "complete"), some},
      {"partial a minute ago", at(1, "partial"), some},
      {"failed a minute ago", at(1, "failed"), some},
      {"complete in the future", at(-5, "complete"), some},
      {"garbage", std::string("soon complete"), some},
      {"no outcome", std::to_string(kJobStart), some},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case, since due() can itself change the stored note by unsetting garbage.
    JobRig rig;
    rig.ruled("f1");
    if (c.lastRun) rig.index.db->putKv(kMoveLastRunKey, *c.lastRun);
    auto due = MoveJob::due(rig.source());
    ASSERT_EQ(due.has_value(), c.due.has_value());
    if (due) {
      EXPECT_EQ(due->files, 1);
      EXPECT_GT(due->bytes, 3000);
    }
  }
  // The checks from here on share one rig and build on each other, so their order matters.
  JobRig rig;
  rig.index.db->putKv(kMoveLastRunKey, "x1 complete");
  EXPECT_FALSE(MoveJob::due(rig.source())) << "nothing to move";
  rig.ruled("f1");
  ASSERT_TRUE(MoveJob::due(rig.source()));
  EXPECT_FALSE(rig.kv(kMoveLastRunKey)) << "garbage is unset";
  rig.index.db->putKv(kMovesPausedKey, "1");
  EXPECT_FALSE(MoveJob::due(rig.source())) << "paused";
  // The pause has to be lifted first, or the next check would pass because of it and prove nothing
  // about the single store. "0" stands for not paused.
  rig.index.db->putKv(kMovesPausedKey, "0");
  rig.oneStore = true;
  EXPECT_FALSE(MoveJob::due(rig.source())) << "one store";
  auto locked = rig.source();
  // A locked library makes due() answer "nothing" instead of throwing. The return type is spelled
  // out because a body that only throws would deduce void.
  locked.stores = []() -> LibraryStores { throw LibraryLocked(); };
  EXPECT_FALSE(MoveJob::due(locked));
}

TEST(MoveJob, AStoreKeepsFilesUpToItsRecordedMaximum) {
  struct Case {
    Json extra;
    std::optional<int64_t> max;
  };
  // Fractions are cut off, so 1500.7 becomes 1500. Zero, negative numbers, text and values beyond
  // int64_t such as 1e300 mean no limit, not a limit of nothing.
  const Case cases[] = {{Json::object(), std::nullopt},
                        {Json{{"maxFileBytes", 1000}}, 1000},
                        {Json{{"maxFileBytes", 1500.7}}, 1500},
                        {Json{{"maxFileBytes", 0}}, std::nullopt},
                        {Json{{"maxFileBytes", -5}}, std::nullopt},
                        {Json{{"maxFileBytes", "1000"}}, std::nullopt},
                        {Json{{"maxFileBytes", 1e300}}, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    StoreEntry entry;
    entry.record = storage::StoreRecord("s", "webdav", "s", "photos", Json::object(), 1, false, c.extra);
    EXPECT_EQ(maxFileBytesOf(entry), c.max);
  }
  EXPECT_EQ(maxFileBytesOf(StoreEntry{}), std::nullopt);
}

}  // namespace
}  // namespace ombrel::stores

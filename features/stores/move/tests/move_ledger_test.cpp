// The move ledger on a real encrypted index with sealed originals: which files are work, whether a copy
// reads back whole, the ends of waits, and a run of the move engine over it from copy to leaving.

#include "features/stores/move/move_ledger.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/move/move_engine.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "features/stores/check/tests/originals_rig.h"

namespace ombrel::stores {
namespace {

using storage::MoveItem;
using sync::db::DbValue;

// Checks AppMoveLedger, which turns index rows and placement rules into work for the move engine
// and writes the results back as records and outbox ops. LedgerRig supplies a home "lib" and a
// second store "st", both in memory, and builds a new ledger on each ledger() call, so only what
// reached the index passes from one ledger to the next. The tests go from listing items, through
// verifying bytes and the order in which kept-back records are written, to ending waits. The last
// one lets a real MoveEngine run twice over the ledger, with the rest between the runs.
constexpr int64_t kSince = 1'700'000'000'000;

// Time stands still until a test changes `now`; sleeping does not advance it. With a token the
// wait is handed to the token, and without one sleepFor returns false at once.
class StoppedClock final : public Clock {
 public:
  std::atomic<int64_t> now{kSince};
  int64_t nowMs() const override { return now.load(); }
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel) override {
    return cancel ? cancel->waitFor(duration) : false;
  }
};

struct LedgerRig : rigs::OriginalsRig {
  std::shared_ptr<storage::MemoryObjectStore> lib = std::make_shared<storage::MemoryObjectStore>();
  std::shared_ptr<storage::MemoryObjectStore> st = std::make_shared<storage::MemoryObjectStore>();

  StoreEntry entry(const std::string& id, std::shared_ptr<storage::ObjectStore> store, bool home) {
    StoreEntry e;
    e.id = id;
    e.name = id;
    e.home = home;
    e.role = home ? storage::StoreRole::library : storage::StoreRole::photos;
    e.store = std::move(store);
    return e;
  }
  LibraryStores stores() {
    return {"lib", "lib", std::nullopt, {entry("lib", lib, true), entry("st", st, false)}};
  }
  // The ledger borrows the rig's database through a deleter that does nothing, so the rig must
  // outlive it. A test about records held in memory has to keep one ledger and not call this
  // again.
  std::shared_ptr<AppMoveLedger> ledger() {
    return std::make_shared<AppMoveLedger>(
        MoveLedgerParts{std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {}),
                        crypto, stores(), [w = writer] { return w; }, nullptr});
  }
  // A file kept in `st` by its own rule, its original sealed in the home.
  void ruled(const std::string& id, const std::string& rule = "st") {
    lib->put("files/" + id + "/original", addOriginal(id));
    index.exec("INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES ('file', ?, ?, 'h')",
               {DbValue(id), DbValue(rule)});
  }
  // Asks a new ledger each time, so it sees the index as it is now. An empty result means that the
  // file needs no work.
  std::optional<MoveItem> itemOf(const std::string& id) {
    for (auto& item : ledger()->items())
      if (item.fileId == id) return item;
    return std::nullopt;
  }
};

TEST(AppMoveLedger, ItemsAreTheFilesWhoseCopiesDifferFromTheirRules) {
  LedgerRig rig;
  rig.lib->put("files/plain/original", rig.addOriginal("plain"));  // in the home, as the rules want
  rig.ruled("ruled");
  rig.ruled("waiting");
  rig.writer->fileStored("waiting", "st", true);
  rig.writer->fileLeaving("waiting", "lib", kSince);
  rig.addOriginal("lost");
  // The only known copy is recorded as missing. The file must still be listed, with nothing
  // present, so that the loss doesn't go unnoticed.
  rig.writer->fileStored("lost", "lib", false);
  rig.ruled("gone");
  rig.writer->fileStored("gone", "st", true);
  rig.index.exec("UPDATE files SET deleted_hlc = 'z' WHERE id = 'gone'");
  rig.addOriginal("unhashed");
  rig.index.exec("UPDATE files SET content_hash = NULL WHERE id = 'unhashed'");
  // A copy in "st" that no rule asks for would normally make work; without a content hash the file
  // is left out all the same.
  rig.writer->fileStored("unhashed", "st", true);

  EXPECT_FALSE(rig.itemOf("plain"));
  EXPECT_FALSE(rig.itemOf("unhashed"));
  auto ruled = rig.itemOf("ruled");
  ASSERT_TRUE(ruled);
  EXPECT_EQ(ruled->present, (std::set<std::string>{"lib"}));  // no row for the origin: it is there
  EXPECT_EQ(ruled->targets, (std::set<std::string>{"st"}));
  EXPECT_GT(ruled->bytes, 3000);
  auto waiting = rig.itemOf("waiting");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->leaving, (std::map<std::string, int64_t>{{"lib", kSince}}));
  // The rest ends exactly at kSince + kLeavingRestMs: one millisecond earlier the copy still
  // rests, at that moment it may go.
  EXPECT_TRUE(waiting->isResting(kSince + storage::kLeavingRestMs - 1));
  EXPECT_FALSE(waiting->isResting(kSince + storage::kLeavingRestMs));
  auto lost = rig.itemOf("lost");
  ASSERT_TRUE(lost);
  EXPECT_TRUE(lost->present.empty());
  EXPECT_EQ(lost->absent, (std::set<std::string>{"lib"}));
  auto gone = rig.itemOf("gone");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->gone);
  // Only the recorded "st" copy counts for a deleted file. The home has no row here, and unlike
  // for "ruled" it is not taken as present.
  EXPECT_EQ(gone->present, (std::set<std::string>{"st"}));
  EXPECT_EQ(gone->bytes, 0);
}

TEST(AppMoveLedger, AStoresCopyIsWholeOnlyWhenItReadsBackAsRecorded) {
  // The file's facts from the index, and from the items listed before.
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "after items" : "before items");
    LedgerRig rig;
    rig.ruled("f1");
    auto ledger = rig.ledger();
    // itemOf() lists through a ledger of its own. The items() call on this ledger is the one that
    // lets verify() work from facts listed before.
    if (listed) ASSERT_TRUE(rig.itemOf("f1") && !ledger->items().empty());
    const Bytes good = rig.lib->get("files/f1/original");
    EXPECT_TRUE(ledger->verify("f1", *rig.lib));
    EXPECT_FALSE(ledger->verify("f1", *rig.st));  // not there
    struct Case {
      const char* what;
      std::function<void(Bytes&)> change;
    };
    // The flipped byte keeps the length, so a size check alone would let it through. The other
    // changes alter the length; "a chunk more" appends the whole sealed original a second time.
    const std::vector<Case> cases{
        {"the right size, other bytes", [](Bytes& b) { b[b.size() / 2] ^= 1; }},
        {"a byte short", [](Bytes& b) { b.pop_back(); }},
        {"a byte more", [](Bytes& b) { b.push_back(0); }},
        {"a chunk more", [&](Bytes& b) { b.insert(b.end(), good.begin(), good.end()); }},
        {"empty", [](Bytes& b) { b.clear(); }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Bytes bytes = good;
      c.change(bytes);
      rig.st->put("files/f1/original", bytes);
      EXPECT_FALSE(ledger->verify("f1", *rig.st));
    }
    rig.st->put("files/f1/original", good);
    // The same ledger rejected five bad copies at this key, so an earlier failure must not stick
    // once good bytes are there.
    EXPECT_TRUE(ledger->verify("f1", *rig.st));
    // An id that the index doesn't know gives false, not an exception.
    EXPECT_FALSE(ledger->verify("nobody", *rig.lib));
  }
}

TEST(AppMoveLedger, NewCopiesKeptBackAreRecordedBeforeTheyAreCountedOrLeave) {
  LedgerRig rig;
  for (const char* id : {"a", "b", "c"})
    rig.ruled(id, "lib,st");
  auto ledger = rig.ledger();
  ASSERT_EQ(ledger->items().size(), 3u);
  auto outbox = [&] {
    return rig.index.db->call([](sync::db::DbContext& context) {
      return sync::db::countOf(context, "SELECT COUNT(*) FROM outbox");
    });
  };
  // Setting up the files may have written ops already, so the final count is taken as a
  // difference.
  const int64_t opsBefore = outbox();
  auto copies = [&] {
    return rig.index.db->call([](sync::db::DbContext& context) {
      return sync::db::countOf(context,
                               "SELECT COUNT(*) FROM file_stores WHERE store_id = 'st' AND present = 1");
    });
  };
  ledger->stored("a", "st", true);
  ledger->stored("b", "st", true);
  // The next items see them: the records are written first.
  auto left = ledger->items();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].fileId, "c");
  EXPECT_EQ(copies(), 2);
  // A copy that goes is recorded after the one that came.
  ledger->stored("c", "st", true);
  ledger->stored("c", "st", false);
  // This reads the index directly, with no flush before it. "c" came and went, so the count stays
  // at 2; if the two records were written the other way round, "c" would stay present and make it
  // 3.
  EXPECT_EQ(copies(), 2);
  ledger->stored("c", "st", true);
  ledger->leaving("c", "lib", kSince);
  // Recording the wait wrote the held-back copy of "c" first. Otherwise the index could show the
  // home's copy leaving before its replacement is known.
  EXPECT_EQ(copies(), 3);
  // A flush writes what is left, once.
  ledger->stored("a", "st", true);
  ledger->flush();
  ledger->flush();
  // Two for "a" and "b", three for the changes of "c", one for its wait and one for the repeated
  // "a" make 7. The second flush adds nothing.
  EXPECT_EQ(outbox() - opsBefore, 7);
}

TEST(AppMoveLedger, AWaitEndsWhenTheStoreIsWantedAgainAndOlderWaitsAreLeftAlone) {
  LedgerRig rig;
  rig.ruled("again");
  rig.writer->fileStored("again", "st", true);
  rig.writer->fileLeaving("again", "lib", kSince);
  rig.ruled("settled");
  rig.writer->fileLeaving("settled", "lib", kSince);
  // This must come after fileLeaving: the order of the two writes is what makes the wait the older
  // record.
  rig.writer->fileStored("settled", "lib", true);  // the store's own record is newer than the wait
  rig.index.exec("UPDATE placement_rules SET stores = 'lib,st' WHERE target_id IN ('again', 'settled')");

  // The changed rules want "lib" for both files, yet only "again" has a wait that still counts,
  // hence 1.
  EXPECT_EQ(rig.ledger()->endWaits(), 1);
  auto since = rig.index.db->call([](sync::db::DbContext& context) {
    return context.select("SELECT file_id, since_ms FROM leaving_copies ORDER BY file_id");
  });
  ASSERT_EQ(since.size(), 2u);
  // An ended wait keeps its row and loses only its time, which is why two rows are still found.
  EXPECT_TRUE(sync::db::isNull(since[0]["since_ms"]));  // again
  EXPECT_FALSE(sync::db::isNull(since[1]["since_ms"]));
  // Ending waits twice is harmless: the cleared one is not counted again.
  EXPECT_EQ(rig.ledger()->endWaits(), 0);
}

TEST(AppMoveLedger, TheEngineCopiesReadsBackAndLetsTheHomeCopyLeaveAfterItsRest) {
  LedgerRig rig;
  rig.ruled("f1");
  StoppedClock clock;
  // Each run gets a new engine and a new ledger, so the second run knows of the wait only through
  // the index.
  auto run = [&] {
    storage::MoveEngineParts parts;
    parts.leaseStore = rig.lib;
    parts.stores = {{"lib", rig.lib, std::nullopt}, {"st", rig.st, std::nullopt}};
    parts.ledger = rig.ledger();
    parts.holder = "dev-1";
    parts.clock = &clock;
    return storage::MoveEngine(std::move(parts)).run();
  };
  auto first = run();
  EXPECT_EQ(first.outcome, storage::MoveOutcome::complete);
  EXPECT_EQ(first.copied, 1);
  EXPECT_EQ(first.beganToWait, 1);
  EXPECT_EQ(rig.st->get("files/f1/original"), rig.lib->get("files/f1/original"));
  auto waiting = rig.itemOf("f1");
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->isResting(clock.now));

  // The clock stood still during the first run, so the wait began at kSince and this step lands
  // exactly on the end of the rest.
  clock.now += storage::kLeavingRestMs;
  auto second = run();
  EXPECT_EQ(second.removed, 1);
  EXPECT_FALSE(rig.lib->head("files/f1/original"));
  EXPECT_FALSE(rig.itemOf("f1"));
  // Every device learns it: the stored and leaving records went out as ops.
  auto ops = rig.index.db->call(
      [](sync::db::DbContext& context) { return context.select("SELECT count(*) AS n FROM outbox"); });
  // One file's full move takes at least three records: the copy in "st" stored, the home's copy
  // leaving, and that copy gone.
  EXPECT_GE(sync::db::convertInteger(ops.at(0)["n"], "n"), 3);
}

}  // namespace
}  // namespace ombrel::stores

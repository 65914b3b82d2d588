// The move engine on memory stores with a ledger kept in memory: copies read back before they count,
// the 7-day rest of unwanted copies, the store being emptied, deleted files, budgets, failures in a row,
// a caller that stops, a lease held elsewhere or lost during the run, and the choice among sources.

#include "core_storage/src/move/move_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/move/bucket_lease.h"
#include "testing/src/declared_store.h"
#include "testing/src/held_clock.h"

namespace ombrel::storage::move_test {
namespace {

constexpr int64_t kDayMs = 86'400'000;

// Time that moves only when a test moves it; a wait lasts until it is cancelled.
class StillClock final : public Clock {
 public:
  // Atomic, so a test may move the time while another thread reads it. The start value matters
  // only as a base: the tests work with differences from it.
  std::atomic<int64_t> now{1'800'000'000'000};
  int64_t nowMs() const override { return now.load(); }
  // With a token the wait is a real one on that token, and `now` stays where it is. Without a
  // token it returns false at once, since nothing could end such a wait.
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel) override {
    return cancel ? cancel->waitFor(duration) : false;
  }
};

// A file's content is the bytes of its id, so sizes can be read from the names: "f1" is 2 bytes
// and "f22" is 3. The wrong content used below, "X1", is also 2 bytes, so a size check cannot tell
// it from "f1".
Bytes contentOf(const std::string& id) {
  return Bytes(id.begin(), id.end());
}

// Where each original is, as the index would say; every change is an op in `ops`.
class MemoryLedger final : public MoveLedger {
 public:
  // `present` and `absent` are what has been recorded about a store, not a look into it; a store
  // in neither set is simply unknown. `leaving` maps a store to the time from which its unwanted
  // copy rests.
  struct File {
    std::set<std::string> present, targets, absent;
    std::map<std::string, int64_t> leaving;
    bool gone = false;
  };
  // Held by the ledger methods while they touch the fields below.
  std::mutex mutex;
  std::map<std::string, File> files;
  std::vector<std::string> ops;
  // Counts read-backs, so a test can prove that an object was accepted without being read.
  int verifies = 0;

  // Builds a fresh list from the records at each call, in id order because `files` is a sorted
  // map. The engine therefore sees the changes that an earlier run made through stored() and
  // leaving().
  std::vector<MoveItem> items() override {
    std::lock_guard lock(mutex);
    std::vector<MoveItem> out;
    for (const auto& [id, f] : files) {
      // The fields are filled by position, so their order must match MoveItem. A deleted file is
      // given size 0.
      MoveItem item{id,      f.gone ? 0 : int64_t(contentOf(id).size()), f.present, f.targets, f.gone, {},
                    f.absent};
      // A leaving mark is passed on only while the store is still recorded as holding the file.
      for (const auto& [store, since] : f.leaving)
        if (f.present.count(store)) item.leaving[store] = since;
      // Files with nothing left to do are dropped, also a deleted one whose last copy is gone. An
      // empty list thus means that all work is finished.
      if (item.settled() || (item.gone && item.present.empty())) continue;
      out.push_back(item);
    }
    return out;
  }
  // A missing object gives false from head() without a read. Otherwise the whole content is
  // compared, which also catches an object of the right size with wrong bytes.
  bool verify(const std::string& fileId, ObjectStore& store) override {
    {
      // The lock covers the count alone, so a slow store read does not hold up other ledger calls.
      std::lock_guard lock(mutex);
      ++verifies;
    }
    auto info = store.head(originalKeyOf(fileId));
    return info && store.get(originalKeyOf(fileId)) == contentOf(fileId);
  }
  // Keeps `present` and `absent` exclusive: a store entering one set leaves the other. A removal
  // also ends the leaving mark, so a later copy in that store does not inherit an old rest time.
  void stored(const std::string& fileId, const std::string& storeId, bool present) override {
    std::lock_guard lock(mutex);
    ops.push_back("stored " + fileId + " " + storeId + (present ? " yes" : " no"));
    auto& f = files[fileId];
    if (present) {
      f.present.insert(storeId);
      f.absent.erase(storeId);
    } else {
      f.present.erase(storeId);
      f.absent.insert(storeId);
      f.leaving.erase(storeId);
    }
  }
  // The op text leaves out the time, so expected lists need no clock values; the time itself goes
  // into the record and replaces an earlier one.
  void leaving(const std::string& fileId, const std::string& storeId, int64_t sinceMs) override {
    std::lock_guard lock(mutex);
    ops.push_back("leaving " + fileId + " " + storeId);
    files[fileId].leaving[storeId] = sinceMs;
  }
};

// Refuses the first `failures` writes of originals as unavailable.
struct FlakyStore final : ombrel::testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  std::atomic<int> failures{0};
  // Runs inside the write of an original, before it is refused or stored. Lease writes do not
  // trigger it.
  std::function<void()> onPut;
  ObjectInfo put(const std::string& key, ByteView bytes, const PutOptions& options) override {
    if (onPut && isOriginalKey(key)) onPut();
    // fetch_sub returns the value before the subtraction: with 4 it yields 4, 3, 2, 1 and throws
    // four times, then 0 and below let the writes through. The key is tested first, so other
    // objects use up no failures.
    if (isOriginalKey(key) && failures.fetch_sub(1) > 0) throw StoreUnavailable("down", 503);
    return ForwardingStore::put(key, bytes, options);
  }
};

// Holds what outlives a single run: stores, ledger, clock and progress. Several runs on one rig
// continue from each other's results. The parts point back into the rig, so it must live longer
// than the engine.
struct Rig {
  std::map<std::string, std::shared_ptr<MemoryObjectStore>> memory;
  std::vector<MoveStore> stores;
  std::shared_ptr<MemoryLedger> ledger = std::make_shared<MemoryLedger>();
  StillClock clock;
  std::vector<MoveProgress> progress;

  // The order of the ids fixes the indexes that tests use: stores[1] is b and stores[2] is c. An
  // id "home" is required, because parts() takes the lease store from it.
  explicit Rig(std::vector<std::string> ids = {"home", "b", "c"}) {
    for (const auto& id : ids) {
      memory[id] = std::make_shared<MemoryObjectStore>();
      stores.push_back({id, memory[id], std::nullopt});
    }
  }
  // A file whose original sits in `present` and should be in `targets`.
  void file(const std::string& id, std::set<std::string> present, std::set<std::string> targets) {
    // Writes straight to the memory store, past any wrapper a test has put into `stores`.
    // Preparing files therefore uses up no planned failures.
    for (const auto& store : present)
      memory.at(store)->put(originalKeyOf(id), contentOf(id));
    ledger->files[id] = {present, std::move(targets), {}, {}, false};
  }
  // Asks the store itself and not the ledger, so a wrong record cannot hide a missing or leftover
  // object.
  bool holds(const std::string& store, const std::string& id) {
    return bool(memory.at(store)->head(originalKeyOf(id)));
  }
  MoveEngineParts parts() {
    MoveEngineParts p;
    p.leaseStore = memory.at("home");
    p.stores = stores;
    p.ledger = ledger;
    // Tests that need a rival use "dev-2" as its holder.
    p.holder = "dev-1";
    p.clock = &clock;
    p.onProgress = [this](const MoveProgress& m) { progress.push_back(m); };
    return p;
  }
  // `adjust` runs after the defaults are set and can replace any of them. Each call builds a new
  // engine, so whatever carries over does so through the stores and the ledger.
  MoveReport run(std::function<void(MoveEngineParts&)> adjust = nullptr) {
    auto p = parts();
    if (adjust) adjust(p);
    return MoveEngine(std::move(p)).run();
  }
};

// Three runs over one rig: the first copies and marks, the second comes one millisecond before the
// rest ends, the third exactly when it ends.
TEST(MoveEngine, ACopyIsReadBackThenTheUnwantedOneRestsSevenDaysAndLeaves) {
  Rig rig;
  rig.file("f1", {"home"}, {"b"});
  auto first = rig.run();
  EXPECT_EQ(first.outcome, MoveOutcome::complete);
  EXPECT_EQ(first.copied, 1);
  EXPECT_EQ(first.beganToWait, 1);
  // The order is the point: the new copy is recorded in b before the old one in home is marked as
  // leaving.
  EXPECT_EQ(rig.ledger->ops, (std::vector<std::string>{"stored f1 b yes", "leaving f1 home"}));
  EXPECT_TRUE(rig.holds("b", "f1"));
  EXPECT_FALSE(rig.memory["home"]->head(kMoveLeaseKey));  // the lease is given back
  // One file of 2 bytes: the first report has nothing done, the last has 1 file and 2 bytes done.
  EXPECT_EQ(rig.progress.front(), (MoveProgress{1, 2, 0, 0}));
  EXPECT_EQ(rig.progress.back(), (MoveProgress{1, 2, 1, 2}));

  // The clock stood still during the first run, so the rest began at exactly the old `now`. Seven
  // days are 604,800,000 ms, and this stops at 604,799,999.
  rig.clock.now += 7 * kDayMs - 1;
  auto resting = rig.run();
  EXPECT_EQ(resting.outcome, MoveOutcome::complete);
  EXPECT_EQ(resting.removed, 0);
  EXPECT_EQ(resting.leftFiles, 0);  // resting is no work
  EXPECT_TRUE(rig.holds("home", "f1"));

  rig.clock.now += 1;
  auto leaving = rig.run();
  EXPECT_EQ(leaving.removed, 1);
  EXPECT_FALSE(rig.holds("home", "f1"));
  EXPECT_EQ(rig.ledger->ops.back(), "stored f1 home no");
  EXPECT_TRUE(rig.ledger->items().empty());
}

TEST(MoveEngine, AnotherDevicesLeaseMakesTheRunBusyAndTouchesNothing) {
  Rig rig;
  rig.file("f1", {"home"}, {"b"});
  // The foreign lease ends one millisecond from now. As the clock does not move, it stays valid
  // for the whole run.
  const std::string other = leaseText({"dev-2", rig.clock.now + 1});
  rig.memory["home"]->put(kMoveLeaseKey, Bytes(other.begin(), other.end()));
  auto report = rig.run();
  EXPECT_EQ(report.outcome, MoveOutcome::busy);
  EXPECT_EQ(report.copied, 0);
  EXPECT_TRUE(rig.ledger->ops.empty());
  EXPECT_FALSE(rig.holds("b", "f1"));
  // The foreign lease must be byte for byte the same: neither taken over at the start nor deleted
  // at the end.
  EXPECT_EQ(rig.memory["home"]->get(kMoveLeaseKey), Bytes(other.begin(), other.end()));
}

TEST(MoveEngine, DeletedFilesLoseEveryCopyAndTheStoreBeingEmptiedSkipsTheRest) {
  {
    SCOPED_TRACE("a deleted file");
    Rig rig;
    rig.file("gone", {"home", "b", "c"}, {});
    rig.ledger->files["gone"].gone = true;
    auto report = rig.run();
    EXPECT_EQ(report.removed, 3);
    // The copies go in the order of the rig's stores. The sorted `present` set would have given b,
    // c, home.
    EXPECT_EQ(rig.ledger->ops,
              (std::vector<std::string>{"stored gone home no", "stored gone b no", "stored gone c no"}));
    for (const char* store : {"home", "b", "c"})
      EXPECT_FALSE(rig.holds(store, "gone")) << store;
  }
  {
    SCOPED_TRACE("emptying b");
    Rig rig;
    rig.file("extra", {"home", "b"}, {"home"});  // b's copy goes at once
    rig.file("gone", {"b"}, {});
    rig.ledger->files["gone"].gone = true;  // not taken while emptying
    rig.file("unsafe", {"b"}, {"home"});    // its only copy stays until home has one
    auto report = rig.run([](MoveEngineParts& p) { p.leaveNowFrom = "b"; });
    EXPECT_EQ(report.outcome, MoveOutcome::complete);
    // Just "extra" qualifies, as home already holds it. Its copy is removed without a rest, which
    // is why no file begins to wait.
    EXPECT_EQ(report.removed, 1);
    EXPECT_EQ(report.beganToWait, 0);
    EXPECT_FALSE(rig.holds("b", "extra"));
    EXPECT_TRUE(rig.holds("b", "gone"));
    EXPECT_TRUE(rig.holds("b", "unsafe"));
    EXPECT_FALSE(rig.holds("home", "unsafe"));
  }
}

TEST(MoveEngine, TargetsWithoutRoomOrTooSmallAreShortAndKeepEveryCopy) {
  Rig rig;
  auto inner = rig.memory["b"];
  // The wrapper declares 60 MiB free and leaves the used space unknown. The engine takes this as
  // no room, even for a few bytes.
  auto declared = std::make_shared<ombrel::testing::DeclaredStore>(*inner, StoreCapabilities{},
                                                                   StoreSpace{std::nullopt, 60 * 1'048'576});
  rig.stores[1].store = declared;
  // Every test file is longer than one byte, so f3 with its 2 bytes is too large for c.
  rig.stores[2].maxFileBytes = 1;
  rig.file("f1", {"home"}, {"b"});
  rig.file("f22", {"home"}, {"b"});
  rig.file("f3", {"home"}, {"c"});
  auto report = rig.run();
  EXPECT_EQ(report.outcome, MoveOutcome::complete);  // every item was handled
  EXPECT_EQ(report.copied, 0);
  // The shortfall adds up both files meant for b: 2 bytes for f1 and 3 for f22, beside the free
  // space that the store declared.
  EXPECT_EQ(report.shortfalls.at("b"), (StoreShortfall{60 * 1'048'576, 2 + 3}));
  EXPECT_EQ(report.tooLarge.at("c"), 1);
  EXPECT_EQ(report.leftFiles, 3);
  EXPECT_TRUE(rig.ledger->ops.empty());
}

TEST(MoveEngine, FiveStoreFailuresInARowFailTheRunAndFourDoNot) {
  // The two values lie on either side of the limit, so a limit moved by one fails one of the
  // cases.
  for (const int failures : {4, 5}) {
    SCOPED_TRACE(std::to_string(failures) + " failures");
    Rig rig;
    auto flaky = std::make_shared<FlakyStore>(*rig.memory["b"]);
    flaky->failures = failures;
    rig.stores[1].store = flaky;
    // Seven files leave some over after the failures. With 4 failures f0 to f3 are refused and the
    // other three are copied. With 5 the run ends before the rest is tried, so all seven are left.
    for (int i = 0; i < 7; ++i)
      rig.file("f" + std::to_string(i), {"home"}, {"b"});
    // A single worker makes the writes follow one another, so the failures really are in a row.
    auto report = rig.run([](MoveEngineParts& p) { p.workers = 1; });
    if (failures == 4) {
      EXPECT_EQ(report.outcome, MoveOutcome::complete);
      EXPECT_EQ(report.copied, 3);
    } else {
      EXPECT_EQ(report.outcome, MoveOutcome::failed);
      EXPECT_EQ(report.copied, 0);
      EXPECT_EQ(report.leftFiles, 7);
    }
    // The last error is kept even when the run completes. It consists of the class and the status,
    // without the message "down".
    EXPECT_EQ(report.lastError, std::optional<std::string>("StoreUnavailable (503)"));
  }
}

TEST(MoveEngine, ACallerThatStopsOrALeaseLostToAnotherDeviceEndsTheRunPartial) {
  {
    SCOPED_TRACE("the caller stops after one file");
    Rig rig;
    for (int i = 0; i < 4; ++i)
      rig.file("f" + std::to_string(i), {"home"}, {"b"});
    auto report = rig.run([&](MoveEngineParts& p) {
      p.workers = 1;
      // Turns false as soon as the ledger has its first op, which is the record of the first copy.
      // With one worker no second copy is under way then, so 1 is copied and 3 are left.
      p.keepGoing = [&] { return rig.ledger->ops.empty(); };
    });
    EXPECT_EQ(report.outcome, MoveOutcome::partial);
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(report.leftFiles, 3);
  }
  {
    SCOPED_TRACE("another device took the lease while this one stalled");
    Rig rig;
    ombrel::testing::HeldClock held(rig.clock.now);
    auto flaky = std::make_shared<FlakyStore>(*rig.memory["b"]);
    rig.stores[1].store = flaky;
    rig.file("f1", {"home"}, {"b"});
    rig.file("f2", {"home"}, {"b"});
    // The rival lease runs ten minutes past the held time, so it counts as valid when this run
    // meets it.
    const std::string other = leaseText({"dev-2", held.nowMs() + 600'000});
    std::atomic<bool> once{false};
    flaky->onPut = [&] {
      // Just the first write of an original stages the takeover; a second one must not wait for
      // the clock again.
      if (once.exchange(true)) return;
      // Goes straight into the lease store over the lease of the running engine, as another device
      // would do it.
      rig.memory["home"]->put(kMoveLeaseKey, Bytes(other.begin(), other.end()));
      held.waitFor(1);  // the renewal waits
      // Released after the rival lease is in place, so a renewal that wakes now finds the lease of
      // dev-2.
      held.release();
    };
    auto report = rig.run([&](MoveEngineParts& p) {
      p.workers = 1;
      p.clock = &held;
    });
    EXPECT_EQ(report.outcome, MoveOutcome::partial);
    // A run that has lost its lease must not delete or overwrite the new holder's lease when it
    // ends.
    EXPECT_EQ(rig.memory["home"]->get(kMoveLeaseKey), Bytes(other.begin(), other.end()));
  }
}

TEST(MoveEngine, CopiesComeFromAGoodSourceAndFoundObjectsAreTakenOrReadBackFirst) {
  {
    SCOPED_TRACE("the first source lost the object; the second has it");
    Rig rig;
    rig.file("f1", {"home", "c"}, {"b", "c"});
    // The object vanishes from the store while the ledger still lists home as a source. The engine
    // has to go on to c, and the miss counts neither as an error nor as a failed check.
    rig.memory["home"]->deleteObject(originalKeyOf("f1"));
    auto report = rig.run();
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(report.lastError, std::nullopt);
    EXPECT_EQ(report.failedChecks, 0);
  }
  {
    SCOPED_TRACE("a bad copy from the first source, a good one from the second");
    Rig rig;
    rig.file("f1", {"home", "c"}, {"b", "c"});
    // Same size as the true content, so only reading the copy back shows that home is a bad
    // source. The good copy from c then replaces it in b.
    rig.memory["home"]->put(originalKeyOf("f1"), Bytes{'X', '1'});
    auto report = rig.run();
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(report.failedChecks, 0);
    EXPECT_EQ(rig.memory["b"]->get(originalKeyOf("f1")), contentOf("f1"));
  }
  {
    SCOPED_TRACE("an object of the right size is adopted unread when no copy is outside the targets");
    Rig rig;
    rig.file("f1", {"home"}, {"home", "b"});
    // The ledger knows nothing of this object. Home is itself a target and keeps its copy, so no
    // copy will be removed on the strength of this one, and the size is enough.
    rig.memory["b"]->put(originalKeyOf("f1"), Bytes{'X', '1'});
    auto report = rig.run();
    EXPECT_EQ(report.copied, 0);
    EXPECT_EQ(rig.ledger->verifies, 0);
    EXPECT_EQ(rig.ledger->ops, (std::vector<std::string>{"stored f1 b yes"}));
  }
  {
    SCOPED_TRACE("with a copy outside the targets it is read back and copied over when wrong");
    Rig rig;
    // Here home is outside the targets, so its copy would later be removed. The object found in b
    // must therefore prove its content first.
    rig.file("f1", {"home"}, {"b"});
    rig.memory["b"]->put(originalKeyOf("f1"), Bytes{'X', '1'});
    auto report = rig.run();
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(rig.memory["b"]->get(originalKeyOf("f1")), contentOf("f1"));
  }
  {
    SCOPED_TRACE("a store recorded as not holding it is copied anew");
    Rig rig;
    rig.file("f1", {"home"}, {"home", "b"});
    // The record that b lacks the file outweighs what is found there. Without this line the case
    // would equal the adoption above and copy nothing.
    rig.ledger->files["f1"].absent = {"b"};
    rig.memory["b"]->put(originalKeyOf("f1"), Bytes{'X', '1'});
    auto report = rig.run();
    EXPECT_EQ(report.copied, 1);
    EXPECT_EQ(rig.memory["b"]->get(originalKeyOf("f1")), contentOf("f1"));
  }
  {
    SCOPED_TRACE("no good copy anywhere: the extra copy stays and nothing is marked");
    Rig rig;
    rig.file("f1", {"home"}, {"b"});
    rig.memory["home"]->put(originalKeyOf("f1"), Bytes{'X', '1'});
    auto report = rig.run();
    EXPECT_EQ(report.copied, 0);
    // The only source is bad, so the copy fails its check and must not remain in b. The extra copy
    // in home is not marked, since no good one exists to take its place.
    EXPECT_EQ(report.failedChecks, 1);
    EXPECT_TRUE(rig.holds("home", "f1"));
    EXPECT_FALSE(rig.holds("b", "f1"));
    EXPECT_TRUE(rig.ledger->ops.empty());
  }
}

TEST(MoveEngine, OriginalKeys) {
  struct Case {
    const char* key;
    bool original;
  };
  // An original has exactly one non-empty segment between "files/" and "/original", and the whole
  // key must match, with nothing before or after.
  for (const auto& c : std::vector<Case>{{"files/abc/original", true},
                                         {"files/abc/original2", false},
                                         {"files/a/b/original", false},
                                         {"x/files/abc/original", false},
                                         {"files//original", false},
                                         {"files/abc/thumb_s", false}}) {
    EXPECT_EQ(isOriginalKey(c.key), c.original) << c.key;
  }
}

}  // namespace
}  // namespace ombrel::storage::move_test

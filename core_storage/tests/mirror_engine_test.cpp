// Mirror passes from an S3 stand-in home to an S3 stand-in mirror on a fake clock: leases, the home's
// checks, the key bundle, copies in parts that stop and resume, refusals and lost uploads, and deletes
// under their grace and holds.

#include "core_storage/src/mirror/mirror_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <system_error>

#include "core_storage/src/common/url.h"
#include "core_storage/src/move/bucket_lease.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "testing/src/fake_clock.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::storage::mirror_engine_test {
namespace {

using ombrel::testing::FakeClock;
using ombrel::testing::S3StandIn;

// The smallest bundle the passes here can compare: bundleOf("lib-1", 2) gives
// {"libraryId":"lib-1","generation":2}. The library decides whether a store belongs to us, the
// generation which bundle is newer.
Bytes bundleOf(const std::string& library, int generation) {
  std::string text = R"({"libraryId":")" + library + R"(","generation":)" + std::to_string(generation) + "}";
  return Bytes(text.begin(), text.end());
}

// The pattern repeats every 256 bytes, and 1000 is no multiple of that. Parts of 1000 bytes
// therefore start at different values, the second at seed + 88 (7000 modulo 256), so swapped or
// doubled parts show up when the whole object is compared.
Bytes filled(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

S3StandIn::Options standInOptions(const std::string& bucket, Clock* clock) {
  S3StandIn::Options o;
  o.bucket = bucket;
  o.clock = clock;
  return o;
}

std::unique_ptr<S3ObjectStore> storeOf(S3StandIn& server, Clock* clock) {
  const auto& o = server.options();
  S3ObjectStore::Options options;
  options.clock = clock;
  // A refusal scripted by a test must reach the engine at once and not be hidden by another
  // attempt of the client.
  options.maxAttempts = 1;
  return std::make_unique<S3ObjectStore>(S3Config(*parseUrl(server.endpoint()), o.region, o.bucket,
                                                  o.accessKey, o.secretKey, std::nullopt, true, true),
                                         options);
}

// The order of the members matters: servers and stores keep a pointer to the clock, and the stores
// talk to the servers. One clock for all of them means that advancing it moves leases, grace times
// and the servers together.
struct Rig {
  FakeClock clock;
  S3StandIn homeServer{standInOptions("home", &clock)};
  S3StandIn mirrorServer{standInOptions("mirror", &clock)};
  std::unique_ptr<S3ObjectStore> home = storeOf(homeServer, &clock);
  std::unique_ptr<S3ObjectStore> mirror = storeOf(mirrorServer, &clock);
  ombrel::testing::TempDir dir;
  std::mutex warningsMutex;
  std::vector<std::string> warnings;

  // Every pass first checks the home's bundle. This one equals the bundle in settings(), so a test
  // that does not touch it starts with a home that is accepted.
  Rig() { homeServer.store().put("keys/bundle.v1", bundleOf("lib-1", 2)); }

  void homeHas(const std::string& key, const std::string& text) {
    homeServer.store().put(key, asBytes(text));
  }
  void mirrorHas(const std::string& key, const std::string& text) {
    mirrorServer.store().put(key, asBytes(text));
  }
  // Asks the server's own store and not the client, so the answer does not depend on the code that
  // did the copying.
  bool mirrorHolds(const std::string& key) { return mirrorServer.store().head(key).has_value(); }
  std::filesystem::path statePath() { return dir / "mirrors" / "m.json"; }
  // Loads from disk each time, as a restarted app would. The parts recorded in the parts log are
  // merged in, which reading the state file alone does not do.
  MirrorState state() { return FileMirrorStateStore(statePath()).load(); }

  // The stores are borrowed pointers: a hook passed as target or set as source has to outlive the
  // run.
  MirrorEngineSettings settings(ObjectStore* target = nullptr) {
    MirrorEngineSettings s;
    s.source = home.get();
    s.target = target ? target : mirror.get();
    s.statePath = statePath();
    s.libraryId = "lib-1";
    s.bundle = bundleOf("lib-1", 2);
    s.holder = "dev-A";
    s.clock = &clock;
    s.warn = [this](const std::string& text) {
      // A pass may have several workers, so the list is locked while it grows; the tests read it
      // after run() has returned.
      std::lock_guard lock(warningsMutex);
      warnings.push_back(text);
    };
    return s;
  }
  // Each run has a new engine, so one pass can hand the next nothing but the state on disk and
  // what the stores hold.
  MirrorReport run(MirrorEngineSettings s) { return MirrorEngine(std::move(s)).run(); }
  MirrorReport run() { return run(settings()); }
};

TEST(MirrorEngine, APassCopiesAllButOriginalsAndTheHomeMarkerAndReleasesItsLease) {
  Rig rig;
  rig.homeHas("files/a/meta", "meta");
  rig.homeHas("files/a/thumb", "thumb");
  rig.homeHas("files/a/original", "original bytes");
  rig.homeHas("keys/home.v1", "home");
  rig.homeHas("ops/dev-1/000000000001", "op");
  rig.homeHas("snapshots/s1", "snap");
  rig.homeHas("devices/dev-1", "device");
  rig.homeHas("thumbs/pack", "pack");
  MirrorReport report = rig.run();
  EXPECT_EQ(report.outcome, MirrorOutcome::complete);
  for (const char* key :
       {"files/a/meta", "files/a/thumb", "ops/dev-1/000000000001", "snapshots/s1", "devices/dev-1"})
    EXPECT_TRUE(rig.mirrorHolds(key)) << key;
  // The original and the home's marker are left out by rule, "thumbs/" is not a mirrored prefix,
  // and the lease must be gone after the pass.
  for (const char* key : {"files/a/original", "keys/home.v1", "thumbs/pack", kMirrorLeaseKey})
    EXPECT_FALSE(rig.mirrorHolds(key)) << key;
  EXPECT_EQ(rig.mirrorServer.store().get("keys/bundle.v1"), bundleOf("lib-1", 2));
  MirrorState state = rig.state();
  EXPECT_EQ(state, report.state);
  // The five are the two file records, the op, the snapshot and the device. The bundle is copied
  // too but not counted.
  EXPECT_EQ(state.sourceObjects, 5);
  EXPECT_EQ(state.targetObjects, 5);
  // Only objects under "files/" that are mirrored count here, so "files/a/original" is not among
  // them.
  EXPECT_EQ(state.highWaterFileObjects, 2);
  // The tail is the number of the device's last op, read from the key: "000000000001" gives 1.
  EXPECT_EQ(state.sourceTails, (std::map<std::string, int64_t>{{"dev-1", 1}}));
  EXPECT_EQ(state.lastCompleteMs, rig.clock.nowMs());
  EXPECT_FALSE(state.problem);
  // A second pass finds nothing to do.
  EXPECT_EQ(rig.run().outcome, MirrorOutcome::complete);
  EXPECT_EQ(rig.state().missingObjects, 0);
}

// The app may be killed at any moment of a pass: what is on disk then tells a pass cut off, not the
// earlier pass's "nothing missing".
TEST(MirrorEngine, APassIsOnDiskFromItsStartSoOneCutOffReadsAsSuch) {
  Rig rig;
  rig.homeHas("files/a/meta", "meta");
  ASSERT_EQ(rig.run().outcome, MirrorOutcome::complete);
  EXPECT_FALSE(cutOff(rig.state()));
  rig.homeHas("files/b/meta", "meta");
  // Moves the clock so that the start time of the second pass differs from the first one's;
  // otherwise the check of lastStartedMs would also pass on the old state.
  rig.clock.advance(std::chrono::minutes(31));
  std::optional<MirrorState> onDisk;
  auto s = rig.settings();
  s.onProgress = [&](const MirrorProgress& p) {
    // Keeps only the first report of the listing phase, the earliest moment at which the new state
    // can be seen on disk in this test.
    if (p.phase == MirrorPhase::listing && !onDisk) onDisk = rig.state();
  };
  ASSERT_EQ(rig.run(std::move(s)).outcome, MirrorOutcome::complete);
  ASSERT_TRUE(onDisk);
  EXPECT_TRUE(cutOff(*onDisk)) << "while listing";
  EXPECT_EQ(onDisk->lastStartedMs, rig.clock.nowMs());
  EXPECT_FALSE(cutOff(rig.state())) << "once the pass ended";
}

TEST(MirrorEngine, ALeaseOfAnotherDeviceMakesThePassBusyAndOneOfOurOwnIsTakenOver) {
  Rig rig;
  rig.homeHas("files/a/meta", "meta");
  // One millisecond is left, so the lease is still in force and the pass has to give way.
  rig.mirrorServer.store().put(kMirrorLeaseKey, asBytes(leaseText({"dev-B", rig.clock.nowMs() + 1})));
  int before = rig.mirrorServer.requestCount();
  MirrorReport busy = rig.run();
  EXPECT_EQ(busy.outcome, MirrorOutcome::busy);
  EXPECT_EQ(rig.mirrorServer.requestCount() - before, 1);  // the lease read alone
  // A pass that gave way still counts as finished and leaves its time in the state.
  EXPECT_EQ(busy.state.lastFinishedMs, rig.clock.nowMs());
  EXPECT_EQ(parseLease(rig.mirrorServer.store().get(kMirrorLeaseKey))->holder, "dev-B");

  // The holder is the one in settings(). The lease has 10,000 seconds to go, yet the pass does not
  // wait: a device may take over what an earlier run of its own left behind.
  rig.mirrorServer.store().put(kMirrorLeaseKey,
                               asBytes(leaseText({"dev-A", rig.clock.nowMs() + 10'000'000})));
  EXPECT_EQ(rig.run().outcome, MirrorOutcome::complete);
  EXPECT_FALSE(rig.mirrorHolds(kMirrorLeaseKey));
}

TEST(MirrorEngine, ADeviceThatStalledPastItsLeaseStopsAtItsNextRenewalAndLeavesTheNextOnesLease) {
  Rig rig;
  for (int i = 0; i < 40; ++i)
    rig.homeHas("files/f" + std::to_string(100 + i) + "/meta", "meta");
  MirrorEngineSettings s = rig.settings();
  // With one worker the files are copied one after another, so plenty of them are still waiting
  // when the lease is lost.
  s.workers = 1;
  std::atomic<bool> stalled = false;
  auto other = storeOf(rig.mirrorServer, &rig.clock);
  BucketLease next(*other, kMirrorLeaseKey, "dev-B", [&] { return rig.clock.nowMs(); });
  s.go = [&] {
    // Only the first call stalls. The clock jumps 700 seconds, past the end of the lease, and
    // dev-B takes it, which take() confirms by returning true.
    if (!stalled.exchange(true)) {
      rig.clock.advance(std::chrono::seconds(700));
      EXPECT_TRUE(next.take());
    }
    // go never asks for a stop, so the partial outcome can only come from the lost lease.
    return true;
  };
  MirrorReport report = rig.run(s);
  EXPECT_EQ(report.outcome, MirrorOutcome::partial);
  EXPECT_LT(report.state.targetObjects, 40);
  // On its way out the stalled pass must not delete the lease, which by now belongs to dev-B.
  // Doing so would let a third device in beside it.
  EXPECT_EQ(parseLease(rig.mirrorServer.store().get(kMirrorLeaseKey))->holder, "dev-B");
}

TEST(MirrorEngine, AHomeThatDoesNotHoldThisLibraryFailsThePassAndReleasesTheLease) {
  struct Case {
    const char* name;
    std::optional<Bytes> bundle;
    MirrorProblem problem;
  };
  // "{}" is valid JSON but names no library, so it counts as unreadable and not as another
  // library's.
  const std::vector<Case> cases = {
      {"no bundle", std::nullopt, MirrorProblem::sourceNoBundle},
      {"another library", bundleOf("lib-2", 1), MirrorProblem::sourceOtherLibrary},
      {"an unreadable bundle", Bytes{'{', '}'}, MirrorProblem::sourceBundleUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.homeHas("files/a/meta", "meta");
    if (c.bundle)
      rig.homeServer.store().put("keys/bundle.v1", *c.bundle);
    else
      rig.homeServer.store().deleteObject("keys/bundle.v1");
    MirrorReport report = rig.run();
    EXPECT_EQ(report.outcome, MirrorOutcome::failed);
    EXPECT_EQ(report.state.problem, c.problem);
    EXPECT_EQ(rig.state().lastFinishedMs, rig.clock.nowMs());
    // A failed pass must give its lease back too, or other devices would find the mirror busy
    // until the lease ran out.
    EXPECT_FALSE(rig.mirrorHolds(kMirrorLeaseKey));
    // The home is checked before any copy, so nothing from a wrong home reaches the mirror.
    EXPECT_FALSE(rig.mirrorHolds("files/a/meta"));
    EXPECT_FALSE(report.state.lastCompleteMs);
  }
}

TEST(MirrorEngine, TheKeyBundleGoesAcrossOnlyWhenTheMirrorsIsOlder) {
  struct Case {
    const char* name;
    std::optional<Bytes> mirrorBundle;
    Bytes expected;
    MirrorOutcome outcome;
    std::optional<MirrorProblem> problem;
  };
  // The home's bundle has generation 2 in each case. Generation 1 is replaced and 3 is kept, as
  // writing the older one over it would undo a newer key bundle. With another library's or an
  // unreadable bundle the pass fails and leaves the bytes alone.
  const std::vector<Case> cases = {
      {"none there", std::nullopt, bundleOf("lib-1", 2), MirrorOutcome::complete, std::nullopt},
      {"an older one", bundleOf("lib-1", 1), bundleOf("lib-1", 2), MirrorOutcome::complete, std::nullopt},
      {"a newer one", bundleOf("lib-1", 3), bundleOf("lib-1", 3), MirrorOutcome::complete, std::nullopt},
      {"another library's", bundleOf("lib-9", 1), bundleOf("lib-9", 1), MirrorOutcome::failed,
       MirrorProblem::targetOtherLibrary},
      {"an unreadable one", Bytes{'x'}, Bytes{'x'}, MirrorOutcome::failed,
       MirrorProblem::targetBundleUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.mirrorBundle) rig.mirrorServer.store().put("keys/bundle.v1", *c.mirrorBundle);
    MirrorReport report = rig.run();
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.state.problem, c.problem);
    EXPECT_EQ(rig.mirrorServer.store().get("keys/bundle.v1"), c.expected);
  }
}

TEST(MirrorEngine, LimitsAndPartSizes) {
  // The share that may change shrinks as the library grows: 3 of 10 is 30 percent, 200 of 1000 is
  // 20 percent, and 201 of 2001 is 10 percent rounded up.
  EXPECT_EQ(mirrorChangeLimit(1000), 200);
  EXPECT_EQ(mirrorChangeLimit(10), 3);
  EXPECT_EQ(mirrorChangeLimit(2001), 201);
  EXPECT_EQ(mirrorChangeLimit(0), 0);
  StoreCapabilities caps;
  EXPECT_EQ(mirrorPartSize(8'388'609, caps), 8'388'608);
  // Exactly 9000 parts of 8 MiB, the largest object here that keeps this size. The 100 GiB of the
  // next check would need 12,800 such parts, more than the 10,000 S3 allows; at 12 MiB it takes
  // 8534.
  EXPECT_EQ(mirrorPartSize(75'497'472'000, caps), 8'388'608);
  EXPECT_EQ(mirrorPartSize(107'374'182'400, caps), 12'582'912);
  // A store with a fixed part size gets that size whatever the object's length, even for a single
  // byte.
  caps.fixedPartSize = 10'485'760;
  EXPECT_EQ(mirrorPartSize(1, caps), 10'485'760);
}

TEST(MirrorEngine, PastTheReplacementLimitOnlyDeviceRecordsAreReplaced) {
  Rig rig;
  // Nine changed records are well past the limit, which is 3 for ten objects. The mirror then
  // keeps its old metadata, while the device record is still replaced and the pass still ends
  // complete.
  for (int i = 0; i < 9; ++i) {
    std::string key = "files/f" + std::to_string(100 + i) + "/meta";
    rig.homeHas(key, "new metadata");
    rig.mirrorHas(key, "old");
  }
  rig.homeHas("devices/dev-1", "new record");
  rig.mirrorHas("devices/dev-1", "old");
  EXPECT_EQ(rig.run().outcome, MirrorOutcome::complete);
  EXPECT_EQ(rig.mirrorServer.store().get("devices/dev-1"),
            Bytes(asBytes("new record").begin(), asBytes("new record").end()));
  EXPECT_EQ(rig.mirrorServer.store().get("files/f100/meta"),
            Bytes(asBytes("old").begin(), asBytes("old").end()));
}

TEST(MirrorEngine, OnStoresWithDigestETagsAChangedRecordOfEqualSizeIsReplaced) {
  Rig rig;
  // Both texts have four bytes, so the sizes agree and only the ETags can tell them apart.
  rig.homeHas("files/a/meta", "aaaa");
  rig.mirrorHas("files/a/meta", "bbbb");
  rig.homeHas("snapshots/s1", "cccc");
  rig.mirrorHas("snapshots/s1", "dddd");
  MirrorReport report = rig.run();
  EXPECT_EQ(report.outcome, MirrorOutcome::complete);
  EXPECT_EQ(rig.mirrorServer.store().get("files/a/meta"),
            Bytes(asBytes("aaaa").begin(), asBytes("aaaa").end()));
  // A snapshot never changes: the difference is counted and the mirror keeps its copy.
  EXPECT_EQ(report.state.conflicts, 1);
  EXPECT_EQ(rig.mirrorServer.store().get("snapshots/s1"),
            Bytes(asBytes("dddd").begin(), asBytes("dddd").end()));
}

TEST(MirrorEngine, AnApprovalLiftsOnlyTheHoldItWasGivenFor) {
  struct Case {
    const char* name;
    std::optional<DeleteHold> approvedHold;
    int64_t approved, deletes;
    bool foreign;
    int64_t highWater, target, source;
    std::optional<DeleteHold> hold;
  };
  // The last three numbers are the high-water mark, the mirror's count and the home's count. For
  // 1000 objects 200 deletes are allowed: 10 pass and 250 are held. An approval of 250 covers 250
  // deletes, one of 249 does not. It also covers only its own kind of hold, so a foreign writer
  // still stops the pass, and no approval lifts the hold of an empty home. Without deletes there
  // is nothing to hold, even with a foreign writer.
  const std::vector<Case> cases = {
      {"nothing to delete", std::nullopt, 0, 0, true, 1000, 1000, 0, std::nullopt},
      {"an empty home, even approved", DeleteHold::primaryEmpty, 9, 5, false, 10, 10, 0,
       DeleteHold::primaryEmpty},
      {"a few deletes", std::nullopt, 0, 10, false, 1000, 1000, 990, std::nullopt},
      {"too many", std::nullopt, 0, 250, false, 1000, 1000, 900, DeleteHold::tooMany},
      {"too many, approved", DeleteHold::tooMany, 250, 250, false, 1000, 1000, 900, std::nullopt},
      {"too many, more than approved", DeleteHold::tooMany, 249, 250, false, 1000, 1000, 900,
       DeleteHold::tooMany},
      {"a foreign writer after approving too many", DeleteHold::tooMany, 250, 250, true, 1000, 1000, 900,
       DeleteHold::foreignWriter},
      {"a foreign writer, one delete", std::nullopt, 0, 1, true, 1000, 1000, 999, DeleteHold::foreignWriter},
      {"a shrunken home", std::nullopt, 0, 600, false, 1000, 1000, 400, DeleteHold::primaryShrunk},
      {"a shrunken home, approved", DeleteHold::primaryShrunk, 600, 600, false, 1000, 1000, 400,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        decideDeleteHold(c.approvedHold, c.approved, c.deletes, c.foreign, c.highWater, c.target, c.source),
        c.hold);
  }
}

TEST(MirrorEngine, ExtrasAreDeletedOnlyAfterTheirGraceAndOnlyWhenTheHomeStillLacksThem) {
  Rig rig;
  // Twenty objects that both sides hold keep the home from looking empty or shrunken and the two
  // deletes below the limit, so that only the grace decides.
  for (int i = 0; i < 20; ++i) {
    rig.homeHas("files/f" + std::to_string(100 + i) + "/meta", "meta");
    rig.mirrorHas("files/f" + std::to_string(100 + i) + "/meta", "meta");
  }
  rig.mirrorHas("files/gone/meta", "old");
  rig.mirrorHas("files/back/meta", "old");
  rig.mirrorHas("albums/only-here", "never deleted");
  EXPECT_EQ(rig.run().outcome, MirrorOutcome::complete);
  MirrorState first = rig.state();
  // Two and not three: "albums/only-here" is outside what the mirror manages and never becomes a
  // delete.
  EXPECT_EQ(first.pendingDeletes.size(), 2u);
  EXPECT_TRUE(rig.mirrorHolds("files/gone/meta"));

  // The grace runs from the pass that first saw the extra, and one millisecond before its end
  // nothing may go.
  rig.clock.advance(std::chrono::milliseconds(kMirrorDeleteGraceMs - 1));
  EXPECT_EQ(rig.run().outcome, MirrorOutcome::complete);
  EXPECT_TRUE(rig.mirrorHolds("files/gone/meta"));

  // Between the walk and the deletes the home gets one back: the existence check keeps it.
  rig.clock.advance(std::chrono::milliseconds(1));
  // Stands in for the home and runs a callback just before each head(), the request the engine
  // uses to ask whether the home still lacks an object.
  struct HeadHook final : ombrel::testing::ForwardingStore {
    using ForwardingStore::ForwardingStore;
    std::function<void(const std::string&)> before;
    std::optional<ObjectInfo> head(const std::string& key) override {
      if (before) before(key);
      return ForwardingStore::head(key);
    }
  } homeHook(*rig.home);
  // The walk has already seen the key as gone. Putting it back here means that the head() that
  // follows finds it.
  homeHook.before = [&](const std::string& key) {
    if (key == "files/back/meta") rig.homeHas("files/back/meta", "old");
  };
  MirrorEngineSettings s = rig.settings();
  s.source = &homeHook;
  EXPECT_EQ(rig.run(s).outcome, MirrorOutcome::complete);
  EXPECT_FALSE(rig.mirrorHolds("files/gone/meta"));
  EXPECT_TRUE(rig.mirrorHolds("files/back/meta"));
  EXPECT_TRUE(rig.mirrorHolds("albums/only-here"));
  MirrorState last = rig.state();
  EXPECT_EQ(last.deletedObjects, 1);
  // The key that came back is dropped from the list as well. If it vanishes again, its grace has
  // to start anew.
  EXPECT_TRUE(last.pendingDeletes.empty());
}

TEST(MirrorEngine, AnUnreadableStateAndAShrunkenHomeHoldTheDeletes) {
  Rig rig;
  for (int i = 0; i < 10; ++i) {
    std::string key = "files/f" + std::to_string(100 + i) + "/meta";
    rig.mirrorHas(key, "meta");
    // The home keeps four of the mirror's ten, which leaves six extras.
    if (i < 4) rig.homeHas(key, "meta");
  }
  std::filesystem::create_directories(rig.statePath().parent_path());
  // The high-water mark is lost with this file, so it cannot show that the home has shrunk. The
  // mirror's own ten objects have to.
  std::ofstream(rig.statePath()) << "{\"v\":1,\"highWaterFileObjects\":";  // cut short
  MirrorReport report = rig.run();
  EXPECT_EQ(report.outcome, MirrorOutcome::complete);
  EXPECT_EQ(report.state.hold, DeleteHold::primaryShrunk);
  EXPECT_EQ(report.state.heldDeletes, 6);
  // Deletes under a hold are counted but not scheduled, so no grace runs for them.
  EXPECT_TRUE(report.state.pendingDeletes.empty());
  EXPECT_TRUE(std::filesystem::exists(rig.statePath().string() + ".bad"));
  // Time alone does not lift the hold: long after the grace the same hold stands and all ten
  // objects are still there.
  rig.clock.advance(std::chrono::milliseconds(kMirrorDeleteGraceMs * 2));
  EXPECT_EQ(rig.run().state.hold, DeleteHold::primaryShrunk);
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(rig.mirrorHolds("files/f" + std::to_string(100 + i) + "/meta"));
}

// A mirror whose part uploads and completions the test scripts.
struct ScriptedParts final : ombrel::testing::ForwardingStore {
  explicit ScriptedParts(S3ObjectStore& inner) : ForwardingStore(inner) {}
  // Runs before the part is sent. If it throws, the part neither reaches the mirror nor counts in
  // parts.
  std::function<void(int)> beforePart = nullptr;
  std::function<void()> afterComplete = nullptr;
  // Atomic because a copy may send several parts at the same time.
  std::atomic<int> parts = 0;
  PartEtag uploadPart(const std::string& key, const std::string& uploadId, int n, ByteView bytes) override {
    if (beforePart) beforePart(n);
    ++parts;
    return ForwardingStore::uploadPart(key, uploadId, n, bytes);
  }
  ObjectInfo completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                     const std::vector<PartEtag>& list) override {
    ObjectInfo info = ForwardingStore::completeMultipartUpload(key, uploadId, list);
    // Runs once the mirror already holds the whole object, so a throw here looks like a completion
    // that worked but whose answer was lost.
    if (afterComplete) afterComplete();
    return info;
  }
};

TEST(MirrorEngine, ACopyInPartsStoppedAfterThreeOfTenResumesWhereItStopped) {
  Rig rig;
  Bytes video = filled(10'000, 3);
  rig.homeServer.store().put("files/v/video", video);
  MirrorEngineSettings s = rig.settings();
  s.partSize = 1000;
  s.workers = 1;
  int calls = 0;
  // Calls one to four return true; the fifth comes before part four and stops the copy.
  s.go = [&] { return ++calls <= 4; };  // the job, then three parts
  MirrorReport stopped = rig.run(s);
  EXPECT_EQ(stopped.outcome, MirrorOutcome::partial);
  ASSERT_EQ(rig.state().multipart.count("files/v/video"), 1u);
  EXPECT_EQ(rig.state().multipart.at("files/v/video").parts.size(), 3u);

  ScriptedParts target(*rig.mirror);
  // Fresh settings, because the old ones still carry the go that stops the copy.
  s = rig.settings(&target);
  s.partSize = 1000;
  std::vector<int64_t> doneBytes;
  s.onProgress = [&](const MirrorProgress& p) {
    if (p.phase == MirrorPhase::copying) doneBytes.push_back(p.doneBytes);
  };
  EXPECT_EQ(rig.run(s).outcome, MirrorOutcome::complete);
  // Three of the ten parts are on record, so only seven travel again.
  EXPECT_EQ(target.parts.load(), 7);
  ASSERT_GE(doneBytes.size(), 2u);
  EXPECT_EQ(doneBytes[1], 3000);  // the finished parts count at once
  EXPECT_EQ(rig.mirrorServer.store().get("files/v/video"), video);
  EXPECT_TRUE(rig.state().multipart.empty());
}

// Each part's line is written while the next parts travel; a line that fails must still stop the copy
// before the upload is completed, or a restart would find parts it has no record of.
TEST(MirrorEngine, AStateThatCannotBeSavedStopsACopyInPartsBeforeItsCompletion) {
  Rig rig;
  // Twenty parts are more than can be under way at once, so the failed save is noticed well before
  // the last part.
  rig.homeServer.store().put("files/v/video", filled(20'000, 5));
  ScriptedParts target(*rig.mirror);
  std::atomic<bool> completed = false;
  // Before the third part the state's folder is moved away and a file takes its place: a save under
  // way then either ended before or fails, and every later one fails.
  target.beforePart = [&](int n) {
    if (n != 3) return;
    const auto folder = rig.statePath().parent_path();
    // With a plain file where the folder was, no path below it can be opened or created, so a save
    // cannot repair the damage by making the folder again.
    std::filesystem::rename(folder, folder.string() + "-gone");
    std::ofstream(folder) << "no folder";
  };
  target.afterComplete = [&] { completed = true; };
  MirrorEngineSettings s = rig.settings(&target);
  s.partSize = 1000;
  s.workers = 1;
  // The failure leaves run() as an exception and is not folded into a report with a failed
  // outcome.
  EXPECT_THROW(rig.run(s), std::system_error);
  EXPECT_FALSE(completed.load());
  EXPECT_LE(target.parts.load(), 11);  // the part whose line failed, and at most eight after it
  EXPECT_FALSE(rig.mirrorHolds("files/v/video"));
}

std::string readText(const std::filesystem::path& path) {
  // Binary, because the parts log contains zero bytes and is written back byte for byte.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A kill leaves the state file as the upload's start wrote it and the parts log as far as its lines got,
// the last one perhaps cut short: the next pass trusts exactly the parts whose lines are whole and
// uploads the rest.
TEST(MirrorEngine, AfterAKillACopyInPartsResumesFromThePartsOnDiskAndUploadsOnlyTheRest) {
  struct Case {
    const char* what;
    bool lastLineCut;
    size_t trusted;
  };
  for (const auto& c : {Case{"the lines landed", false, 5}, Case{"killed while writing a line", true, 4}}) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Bytes video = filled(10'000, 4);
    rig.homeServer.store().put("files/v/video", video);
    const auto logPath = MirrorPartsLog::pathFor(rig.statePath());
    ScriptedParts target(*rig.mirror);
    std::string stateLeft;
    struct Killed {};
    target.beforePart = [&](int n) {
      if (n != 6) return;
      // Part six is about to go, so this is the state file as it stands in the middle of the
      // upload. The stopping pass writes it again later, which a killed app could not do.
      stateLeft = readText(rig.statePath());
      // A type of its own and not a StoreException, so the engine does not take it for a refused
      // part and it passes through run().
      throw Killed{};
    };
    MirrorEngineSettings s = rig.settings(&target);
    s.partSize = 1000;
    s.workers = 1;
    // The stopping copy waits for the lines under way: the log then holds the five parts' lines.
    EXPECT_THROW(rig.run(s), Killed);
    std::string logLeft = readText(logPath);
    if (c.lastLineCut) {
      // The first zero byte marks the end of the written lines. Blanking the character before it
      // leaves the fifth line incomplete, so four parts remain to be trusted.
      const size_t end = logLeft.find('\0');
      ASSERT_NE(end, std::string::npos);
      logLeft[end - 1] = '\0';
    }
    // What the kill left, in place of what the stopping pass wrote after it.
    std::ofstream(rig.statePath(), std::ios::binary | std::ios::trunc) << stateLeft;
    std::ofstream(logPath, std::ios::binary | std::ios::trunc) << logLeft;

    // Parsed from the state file's text alone, without the log. The upload is known there, but
    // none of its parts.
    auto whole = MirrorState::fromJson(*parseJson(stateLeft));
    ASSERT_EQ(whole.multipart.count("files/v/video"), 1u);
    EXPECT_TRUE(whole.multipart.at("files/v/video").parts.empty());  // the parts are the log's alone
    // Loaded through the store, which adds the parts from the log: five, or four when the last
    // line was cut.
    const auto trusted = rig.state().multipart.at("files/v/video").parts;
    ASSERT_EQ(trusted.size(), c.trusted);
    for (const auto& part : trusted)
      EXPECT_LE(part.partNumber, 5);

    // The settings still point at this target, so the script is taken off and the counter starts
    // over before the resuming pass.
    target.beforePart = nullptr;
    target.parts = 0;
    EXPECT_EQ(rig.run(s).outcome, MirrorOutcome::complete);
    // Five parts are sent when all lines are whole, six when the last was cut, as the part of a
    // broken line is uploaded again.
    EXPECT_EQ(target.parts.load(), 10 - static_cast<int>(c.trusted));
    EXPECT_EQ(rig.mirrorServer.store().get("files/v/video"), video);
    EXPECT_TRUE(rig.state().multipart.empty());
  }
}

TEST(MirrorEngine, ARefusedPartIsTriedForThreePassesThenTheUploadStartsOver) {
  Rig rig;
  Bytes video = filled(10'000, 5);
  rig.homeServer.store().put("files/v/video", video);
  ScriptedParts target(*rig.mirror);
  int refusals = 0;
  target.beforePart = [&](int n) {
    // Part five is refused once in each pass, and from the fourth try on it gets through.
    if (n == 5 && refusals < 3) {
      ++refusals;
      throw StoreException("part refused", 400, "InvalidPart");
    }
  };
  MirrorEngineSettings s = rig.settings(&target);
  s.partSize = 1000;
  s.workers = 1;
  std::vector<MirrorOutcome> outcomes;
  for (int pass = 0; pass < 3; ++pass)
    outcomes.push_back(rig.run(s).outcome);
  // The third refusal makes that same pass drop the upload and begin a new one, so the third pass
  // already ends complete.
  EXPECT_EQ(outcomes, (std::vector<MirrorOutcome>{MirrorOutcome::failed, MirrorOutcome::failed,
                                                  MirrorOutcome::complete}));
  EXPECT_EQ(rig.mirrorServer.store().get("files/v/video"), video);
  // The first two refusals stay silent; only starting over is worth a warning, and it names the
  // store's error code.
  ASSERT_EQ(rig.warnings.size(), 1u);
  EXPECT_NE(rig.warnings[0].find("refused 3 passes in a row (InvalidPart)"), std::string::npos);
  EXPECT_TRUE(rig.state().multipart.empty());
}

TEST(MirrorEngine, AnUploadReportedGoneWhileTheMirrorHoldsTheWholeObjectCountsAsCopied) {
  Rig rig;
  Bytes video = filled(3'500, 9);
  rig.homeServer.store().put("files/v/video", video);
  ScriptedParts target(*rig.mirror);
  // The completion has worked, but the engine hears that the upload is unknown. It has to look at
  // the object itself before it gives the copy up as lost.
  target.afterComplete = [] { throw StoreException("no such upload", 404, "NoSuchUpload"); };
  MirrorEngineSettings s = rig.settings(&target);
  s.partSize = 1000;
  MirrorReport report = rig.run(s);
  EXPECT_EQ(report.outcome, MirrorOutcome::complete);
  EXPECT_EQ(report.state.targetObjects, 1);
  EXPECT_TRUE(report.state.multipart.empty());
  // Nothing was lost and nothing started over, so there is nothing to warn about.
  EXPECT_TRUE(rig.warnings.empty());
}

TEST(MirrorEngine, AHomeObjectThatChangesDuringACopyInPartsIsCopiedAgainAtOnce) {
  Rig rig;
  rig.homeServer.store().put("files/v/video", filled(5'000, 1));
  ScriptedParts target(*rig.mirror);
  Bytes changed = filled(5'000, 2);
  target.beforePart = [&](int n) {
    // The new content has the same length, so a size check would miss it, and parts of both
    // versions could end up in one object. The comparison keeps the second copy from writing it
    // again.
    if (n == 2 && rig.homeServer.store().get("files/v/video") != changed)
      rig.homeServer.store().put("files/v/video", changed);
  };
  MirrorEngineSettings s = rig.settings(&target);
  s.partSize = 1000;
  s.workers = 1;
  // A single pass is enough: the change is noticed and the copy repeated before run() returns.
  EXPECT_EQ(rig.run(s).outcome, MirrorOutcome::complete);
  EXPECT_EQ(rig.mirrorServer.store().get("files/v/video"), changed);
}

// A young library rewrites its small records while a pass copies them: one read after the walk may find
// another length. That is a change, copied as it is now; a home that answers another length than it
// declares is corrupt.
TEST(MirrorEngine, ASmallRecordRewrittenSinceTheWalkIsCopiedAsItIsNowAndAShortReadIsCorrupt) {
  struct GetHook final : ombrel::testing::ForwardingStore {
    using ForwardingStore::ForwardingStore;
    // Gets the key and the bytes that were read and decides what the engine sees; when unset, the
    // bytes pass through as they are.
    std::function<Bytes(const std::string&, Bytes)> after;
    Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
      Bytes bytes = ForwardingStore::get(key, start, end);
      return after ? after(key, std::move(bytes)) : bytes;
    }
  };
  {
    Rig rig;
    rig.homeHas("files/a/meta", "short");
    GetHook home(*rig.home);
    bool rewritten = false;
    home.after = [&](const std::string& key, Bytes bytes) {
      // Only the first read of the record is answered this way. The walk saw 5 bytes, the read
      // returns 13, and the home now really holds those 13.
      if (key != "files/a/meta" || rewritten) return bytes;
      rewritten = true;
      rig.homeHas("files/a/meta", "a longer text");
      return rig.homeServer.store().get("files/a/meta");
    };
    MirrorEngineSettings s = rig.settings();
    s.source = &home;
    MirrorReport report = rig.run(s);
    EXPECT_EQ(report.outcome, MirrorOutcome::complete);
    EXPECT_FALSE(report.state.lastError);
    const Bytes copied = rig.mirrorServer.store().get("files/a/meta");
    EXPECT_EQ(std::string(copied.begin(), copied.end()), "a longer text");
  }
  {
    Rig rig;
    rig.homeHas("files/a/meta", "whole text");
    GetHook home(*rig.home);
    home.after = [](const std::string& key, Bytes bytes) {
      // The stored object keeps its 10 bytes while each read yields 4, so looking again shows no
      // change that could explain the difference.
      if (key == "files/a/meta") bytes.resize(4);
      return bytes;
    };
    MirrorEngineSettings s = rig.settings();
    s.source = &home;
    MirrorReport report = rig.run(s);
    EXPECT_EQ(report.outcome, MirrorOutcome::failed);
    EXPECT_EQ(report.state.lastError, "Corrupt(read 4 of 10 bytes)");
    // The short bytes must not be written, or the mirror would hold a damaged copy under a good
    // key.
    EXPECT_FALSE(rig.mirrorHolds("files/a/meta"));
  }
}

TEST(MirrorEngine, AWebDavMirrorOnApacheAndRcloneTakesAPassAndALargeObjectWithoutParts) {
  auto passOnto = [](WebDavObjectStore& dav, const char* name) {
    SCOPED_TRACE(name);
    // Each server gets its own rig, so no state of the mirror on Apache is carried over to the one
    // on rclone.
    Rig rig;
    rig.homeHas("files/a/meta", "meta");
    rig.homeHas("ops/dev-1/000000000002", "op");
    Bytes video = filled(20'000, 4);
    rig.homeServer.store().put("files/a/video", video);
    MirrorEngineSettings s = rig.settings(&dav);
    // At this size the 20,000 bytes would make five parts on S3; here the object has to arrive
    // whole without them.
    s.partSize = 4096;  // the video goes past the single-copy limit
    MirrorReport report = rig.run(s);
    EXPECT_EQ(report.outcome, MirrorOutcome::complete) << report.state.lastError.value_or("");
    EXPECT_EQ(dav.get("files/a/video"), video);
    EXPECT_TRUE(dav.head("keys/bundle.v1"));
    EXPECT_FALSE(dav.head(kMirrorLeaseKey));
    MirrorReport again = rig.run(s);
    EXPECT_EQ(again.outcome, MirrorOutcome::complete);
    // The second pass has to recognise what the first one wrote, so the listing of a WebDAV store
    // must be good enough to compare by.
    EXPECT_EQ(again.state.missingObjects, 0);
  };
  bool any = false;
  if (ombrel::testing::ApacheWebDav::available()) {
    ombrel::testing::ApacheWebDav apache;
    WebDavObjectStore dav(WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
    ASSERT_TRUE(dav.probe(apache.rootUrl()).ok);
    passOnto(dav, "Apache");
    any = true;
  }
  if (ombrel::testing::RcloneWebDav::available()) {
    ombrel::testing::RcloneWebDav rclone;
    WebDavObjectStore dav(WebDavConfig(rclone.rootUrl() + "lib/", rclone.user(), rclone.password()));
    passOnto(dav, "rclone");
    any = true;
  }
  // Skipped only when neither server ran; one of the two is enough for the test to count.
  if (!any) GTEST_SKIP() << "neither Apache nor rclone is installed";
}

}  // namespace
}  // namespace ombrel::storage::mirror_engine_test

// The marker writes that decide a home move between devices: on stores with and without conditions, on
// rclone's WebDAV server, which takes no conditions, and with two devices racing on the S3 stand-in.

#include "features/stores/home/home_marker_write.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "core/home_store/home_store.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/sync/home/home_carry.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::stores::marker_write_test {
namespace {

using storage::MemoryObjectStore;
using storage::StoreKind;
using storage::StoreRecord;

// One Keys stands for one library: devices in a test share its crypto and so can open each other's
// markers. The crypto is built from *keys, so keys has to stay declared above it.
struct Keys {
  std::shared_ptr<crypto::LibraryKeys> keys =
      std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                                            Bytes(32, 1), crypto::GuardedKey::random());
  sync::SodiumSyncCrypto crypto{*keys};
};

StoreRecord recordOf(const std::string& id) {
  return StoreRecord(id, "webdav", id, "library", Json{{"baseUrl", "https://" + id + ".example/"}}, 5);
}

// A marker without a target: the store holding it says it is the home, or is reserved to become it
// at this generation.
HomeMarker self(const std::string& id, int64_t gen) {
  return HomeMarker{id, gen, std::nullopt, std::nullopt};
}

// A marker with a target: left in the old home, it sends devices on to the store in the record.
// The generation is the one the new home gets, so it must lie above the old home's to pass.
HomeMarker moveTo(const std::string& id, int64_t gen) {
  return HomeMarker{id, gen, recordOf(id), 1'000};
}

TEST(WriteHomeMarkerOnce, WritesOnceAndGivesBackAMoveOfTheSameOrALaterGeneration) {
  Keys k;
  MemoryObjectStore home;
  // A home that says it is the home is replaced under If-Match.
  home.put(kHomeMarkerKey, writeHomeMarker(k.crypto, self("lib", 0)));
  EXPECT_EQ(writeHomeMarkerOnce(home, k.crypto, moveTo("a", 1)).homeId, "a");
  EXPECT_EQ(readHomeMarker(home, k.crypto).marker->homeId, "a");
  // A second move of the same generation finds the first and writes nothing.
  auto before = home.head(kHomeMarkerKey)->etag;
  // The answer is the marker that stands, not the one asked for. A caller learns that it lost by
  // comparing: it asked for "b" and got "a".
  EXPECT_EQ(writeHomeMarkerOnce(home, k.crypto, moveTo("b", 1)).homeId, "a");
  EXPECT_EQ(home.head(kHomeMarkerKey)->etag, before);
  // A later generation passes.
  EXPECT_EQ(writeHomeMarkerOnce(home, k.crypto, moveTo("b", 2)).homeId, "b");
  // An empty store takes it under If-None-Match.
  MemoryObjectStore empty;
  EXPECT_EQ(writeHomeMarkerOnce(empty, k.crypto, moveTo("a", 1)).homeId, "a");
}

// A store that takes no conditions answers UnsupportedCondition and changes nothing.
class SlippingStore : public ombrel::testing::ForwardingStore {
 public:
  SlippingStore() : ForwardingStore(inner) {}
  MemoryObjectStore inner{MemoryObjectStore::Options{false, false}};
  // Runs once, just before the first conditional write is passed on, to stand for another device
  // acting between this device's read and its write.
  std::function<void()> beforeRefusal;
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    if ((options.ifNoneMatch || options.ifMatch) && beforeRefusal) {
      // The hook is taken out and cleared before it runs, so a second conditional put goes
      // straight to the refusal instead of planting the other marker again.
      auto run = std::move(beforeRefusal);
      beforeRefusal = nullptr;
      run();
    }
    // Unconditional puts succeed here. A fallback that dropped the condition would therefore show
    // up in the tests as a changed marker.
    return inner.put(key, bytes, options);
  }
};

TEST(WriteHomeMarkerOnce, AStoreWithoutConditionsIsNeverWrittenUnconditionally) {
  Keys k;
  {
    SlippingStore home;
    home.inner.put(kHomeMarkerKey, writeHomeMarker(k.crypto, self("lib", 0)));
    const auto before = home.head(kHomeMarkerKey)->etag;
    // Nobody changed the marker in between, so the refusal itself reaches the caller; there is no
    // winner to report.
    EXPECT_THROW(writeHomeMarkerOnce(home, k.crypto, moveTo("a", 1)), storage::UnsupportedCondition);
    EXPECT_EQ(home.head(kHomeMarkerKey)->etag, before);
    EXPECT_EQ(readHomeMarker(home, k.crypto).marker->homeId, "lib");
  }
  {
    // Another device's marker lands between the read and the refused write: that device moved first.
    SlippingStore home;
    // The store starts empty and "b" lands at generation 1 before the refusal. Asking for "a" at
    // generation 1 then has to give back "b", which takes another read after the refused write.
    home.beforeRefusal = [&] { home.inner.put(kHomeMarkerKey, writeHomeMarker(k.crypto, moveTo("b", 1))); };
    EXPECT_EQ(writeHomeMarkerOnce(home, k.crypto, moveTo("a", 1)).homeId, "b");
    EXPECT_EQ(readHomeMarker(home, k.crypto).marker->homeId, "b");
  }
  {
    // Something else changed it: the write is refused as a lost condition, nothing overwritten.
    SlippingStore home;
    home.beforeRefusal = [&] { home.inner.put(kHomeMarkerKey, asBytes("other")); };
    // The bytes are no marker, so no winner can be named. The error differs from the plain refusal
    // above because the object did change.
    EXPECT_THROW(writeHomeMarkerOnce(home, k.crypto, moveTo("a", 1)), storage::PreconditionFailed);
    EXPECT_EQ(home.inner.get(kHomeMarkerKey), toBytes("other"));
  }
}

TEST(WriteHomeMarkerOnce, RcloneWebDavIsRefusedAsAHomeAndNotWritten) {
  if (!ombrel::testing::RcloneWebDav::available()) GTEST_SKIP() << "rclone is not installed";
  Keys k;
  ombrel::testing::RcloneWebDav rclone;
  storage::WebDavObjectStore home(storage::WebDavConfig(rclone.rootUrl(), rclone.user(), rclone.password()));
  // Without a condition the server takes the write, which is why the seed gets in while the move
  // below is refused.
  home.put(kHomeMarkerKey, writeHomeMarker(k.crypto, self("lib", 0)));
  auto problem = homeConditionProblem(home, "Attic");
  ASSERT_TRUE(problem);
  // rfind with position 0 tests for a prefix, so the rest of the message may change without
  // breaking this.
  EXPECT_EQ(problem->rfind("Attic cannot be the home: it does not refuse a write", 0), 0u);
  EXPECT_THROW(writeHomeMarkerOnce(home, k.crypto, moveTo("a", 1)), storage::UnsupportedCondition);
  // Neither the check for conditions nor the refused move may leave a trace in the home's marker.
  EXPECT_EQ(readHomeMarker(home, k.crypto).marker->homeId, "lib");
}

TEST(WriteHomeMarkerOnce, ConditionProblemsOfMemoryStores) {
  MemoryObjectStore safe;
  EXPECT_FALSE(homeConditionProblem(safe, "Safe"));
  MemoryObjectStore loose(MemoryObjectStore::Options{false, false});
  EXPECT_TRUE(homeConditionProblem(loose, std::nullopt));
  // Without a name the message speaks of "This store"; the rclone test covers the wording with a
  // name.
  EXPECT_EQ(homeConditionProblem(loose, std::nullopt)->rfind("This store cannot be the home", 0), 0u);
}

TEST(WriteHomeMarkerOnce, DevicesRacingOnTheS3StandInHaveExactlyOneWinner) {
  Keys k;
  ombrel::testing::S3StandIn server;
  const auto& o = server.options();
  storage::S3Config config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey,
                           o.secretKey);
  storage::S3ObjectStore seed(config);
  for (int round = 1; round <= 20; ++round) {
    // Each round starts from a home one generation below the moves: in round 5 the seed has 4 and
    // all three devices write 5. The put has no condition, so it replaces the last round's winner.
    seed.put(kHomeMarkerKey, writeHomeMarker(k.crypto, self("lib", round - 1)));
    std::vector<std::string> answers(3);
    std::vector<std::thread> devices;
    for (int d = 0; d < 3; ++d)
      devices.emplace_back([&, d] {
        // Every thread has its own client and writes only its own slot of answers, which has its
        // full size before the threads start, so no lock is needed.
        storage::S3ObjectStore store(config);
        answers[d] = writeHomeMarkerOnce(store, k.crypto, moveTo("to-" + std::to_string(d), round)).homeId;
      });
    for (auto& device : devices)
      device.join();
    // Read only after all joins. The three moves have different ids, so equal answers mean that a
    // single move won and both losers were told of it.
    const std::string stored = readHomeMarker(seed, k.crypto).marker->homeId;
    for (const auto& answer : answers)
      EXPECT_EQ(answer, stored) << "round " << round;
  }
}

TEST(DropLeftoverMarker, DropsOnlyItsOwnReservationAndNeverTheWinners) {
  Keys k;
  MemoryObjectStore target;
  // Puts a marker without a target in place, as a device does on the store it is about to move the
  // home to.
  auto reserve = [&](const std::string& id, int64_t gen) {
    target.put(kHomeMarkerKey, writeHomeMarker(k.crypto, self(id, gen)));
  };
  struct Case {
    const char* what;
    std::string homeId;
    int64_t gen;
    std::optional<HomeMarker> winner;
    bool dropped;
  };
  // The store holds "t" at generation 2 in every case; the cases vary what the caller claims as
  // its own and who won. In the last one the winner chose the same store, so the reservation is
  // now the winner's too, and dropping it would leave the new home without its marker.
  const Case cases[] = {
      {"its own reservation", "t", 2, std::nullopt, true},
      {"another generation", "t", 3, std::nullopt, false},
      {"another store's", "u", 2, std::nullopt, false},
      {"the winner moved elsewhere", "t", 2, moveTo("elsewhere", 2), true},
      {"the winner moved to this same store", "t", 2, moveTo("t", 2), false},
  };
  for (const auto& c : cases) {
    // Planted again for each case, since the case before may have deleted it.
    reserve("t", 2);
    dropLeftoverMarker(target, k.crypto, c.homeId, c.gen, c.winner);
    EXPECT_EQ(!target.head(kHomeMarkerKey), c.dropped) << c.what;
  }
  // A move marker is never a leftover.
  target.put(kHomeMarkerKey, writeHomeMarker(k.crypto, moveTo("t", 2)));
  // Id and generation both match here, so the target alone is what keeps the marker.
  dropLeftoverMarker(target, k.crypto, "t", 2);
  EXPECT_TRUE(target.head(kHomeMarkerKey));
}

// Folders in memory, each with the marker the case gives it.
struct Chain {
  Keys k;
  // Addresses in memory open only while this is on. The destructor turns it off again so that the
  // permission does not leak into later tests.
  Chain() { allowMemoryStores(true); }
  ~Chain() { allowMemoryStores(false); }
  static StoreRecord folder(int n) {
    return StoreRecord(
        "s" + std::to_string(n), "webdav", "S" + std::to_string(n), "library",
        Json{{"baseUrl", "memory://walk-" + std::to_string(n) + "/lib/"}, {"user", ""}, {"password", ""}}, 5);
  }
  // Each call opens the store anew, yet what one handle wrote is found through the next: the
  // contents belong to the address, not to the handle. That lets walkMoves read what a case
  // planted.
  std::shared_ptr<storage::ObjectStore> open(int n) {
    return openStore(StoreKind::webdav, folder(n).config());
  }
  // Leaves a note in store `from` that the home went on to store `to`; the generation belongs to
  // that move.
  void moved(int from, int to, int64_t gen) {
    open(from)->put(kHomeMarkerKey,
                    writeHomeMarker(k.crypto, HomeMarker{folder(to).id(), gen, folder(to), 1}));
  }
  void home(int n, int64_t gen) {
    open(n)->put(kHomeMarkerKey, writeHomeMarker(k.crypto, self(folder(n).id(), gen)));
  }
  // The marker the device has already read in its own home. It is handed to the walk and not
  // stored in any folder.
  HomeMarker first(int to, int64_t gen) { return HomeMarker{folder(to).id(), gen, folder(to), 1}; }
  // Markers outlive a case because the folders do. Twelve covers the longest chain, which reaches
  // s11.
  void clear() {
    for (int n = 1; n <= 12; ++n)
      open(n)->deleteObject(kHomeMarkerKey);
  }
};

TEST(WalkMoves, FollowsAChainOnlyUpwardsAndAtMostEightStoresFar) {
  Chain c;
  struct Case {
    const char* what;
    std::function<void()> plant;
    HomeMarker first;
    int64_t currentGen;
    std::optional<std::string> reached;
  };
  const Case cases[] = {
      {"a chain of three to a home",
       [&] {
         // The walk starts at s1 with generation 1, goes on to s2 at 2 and s3 at 3, and ends there
         // because the marker in s3 has no target.
         c.moved(1, 2, 2);
         c.moved(2, 3, 3);
         c.home(3, 3);
       },
       c.first(1, 1), 0, "s3"},
      {"a chain of eleven stops at the eighth store",
       [&] {
         // The store named by the first marker counts as one of the eight. s8 does point to s9 at
         // a higher generation, but the walk has used up its length.
         for (int n = 1; n <= 10; ++n)
           c.moved(n, n + 1, n + 1);
       },
       c.first(1, 1), 0, "s8"},
      {"a loop ends where the generation stops growing",
       [&] {
         // s1 leads to s2 at generation 2, but s2 points back at generation 1. That is not above
         // 2, so the walk stays at s2 instead of circling.
         c.moved(1, 2, 2);
         c.moved(2, 1, 1);
       },
       c.first(1, 1), 0, "s2"},
      {"a marker below the device's generation is not followed", [&] { c.moved(1, 2, 3); }, c.first(1, 6), 5,
       "s1"},
      {"a marker that does not open ends the walk",
       [&] {
         c.moved(1, 2, 2);
         // s2 has been reached through a readable marker, so it remains the result; only the step
         // beyond it is lost.
         c.open(2)->put(kHomeMarkerKey, toBytes("not a sealed marker"));
       },
       c.first(1, 1), 0, "s2"},
  };
  for (const auto& each : cases) {
    c.clear();
    // The markers are planted here and not while the table is built, so each case meets only its
    // own.
    each.plant();
    auto walk = walkMoves(each.first, each.currentGen, c.k.crypto);
    ASSERT_TRUE(walk.last && walk.store) << each.what;
    EXPECT_EQ(walk.last->target->id(), each.reached) << each.what;
    EXPECT_FALSE(walk.newerVersion) << each.what;
  }
  // A target this version cannot use is named, and nothing is opened.
  auto unusable = walkMoves(
      HomeMarker{"x", 1, StoreRecord("x", "ftp", "Shelf", "library", Json::object(), 5), 1}, 0, c.k.crypto);
  // No store type is known for "ftp", so the walk gives back the store's name for the message
  // instead of a handle.
  EXPECT_EQ(unusable.newerVersion, "Shelf");
  EXPECT_FALSE(unusable.store);
  // An address this device may not open fails the walk.
  allowMemoryStores(false);
  // The refused address comes out as an exception and not as a walk without a store, so callers
  // have to handle both.
  EXPECT_THROW(walkMoves(c.first(1, 1), 0, c.k.crypto), storage::FormatError);
  allowMemoryStores(true);
}

// Three devices move one home 50 times over, to three targets (two of them often to the same one), on
// stand-ins that delay every answer at random: each round exactly one move stands, every device is told
// the same winner, the winner's reservation stays, the others' go, and what each device sent before the
// race reaches the new home.
TEST(HomeMoveRace, FiftyRoundsOfRacingDevicesNeverMakeTwoHomes) {
  Keys k;
  auto configOf = [](ombrel::testing::S3StandIn& server) {
    const auto& o = server.options();
    return storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey,
                             o.secretKey);
  };
  ombrel::testing::S3StandIn homeServer;
  std::vector<std::unique_ptr<ombrel::testing::S3StandIn>> targetServers;
  for (int t = 0; t < 3; ++t)
    targetServers.push_back(std::make_unique<ombrel::testing::S3StandIn>());
  homeServer.delayAnswers(4, 1);
  for (int t = 0; t < 3; ++t)
    targetServers[t]->delayAnswers(4, 100 + t);
  storage::S3ObjectStore home(configOf(homeServer));
  std::vector<std::unique_ptr<storage::S3ObjectStore>> targets;
  for (auto& server : targetServers)
    targets.push_back(std::make_unique<storage::S3ObjectStore>(configOf(*server)));
  const auto targetRecord = [&](int t) {
    return StoreRecord("t-" + std::to_string(t), "s3", "T", "library", configOf(*targetServers[t]).toJson(),
                       5);
  };
  // Generation 0 lets round 1 pass. Later rounds are not seeded: each finds the move marker of the
  // round before, one generation lower.
  home.put(kHomeMarkerKey, writeHomeMarker(k.crypto, self("lib", 0)));
  int sameTargetRounds = 0, opsCarried = 0, oneHomeRounds = 0;
  for (int round = 1; round <= 50; ++round) {
    std::vector<int> pick(3);
    // Odd rounds: three targets; even rounds: two devices on one target.
    for (int d = 0; d < 3; ++d)
      pick[d] = round % 2 ? (round + d) % 3 : (round + (d == 2 ? 1 : 0)) % 3;
    if (pick[0] == pick[1] || pick[1] == pick[2] || pick[0] == pick[2]) ++sameTargetRounds;
    std::vector<HomeMarker> held(3);
    std::vector<std::thread> devices;
    for (int d = 0; d < 3; ++d)
      devices.emplace_back([&, d] {
        storage::S3ObjectStore oldHome(configOf(homeServer));
        storage::S3ObjectStore target(configOf(*targetServers[pick[d]]));
        const std::string id = "t-" + std::to_string(pick[d]);
        // What the device pushed before its move.
        oldHome.put("ops/r" + std::to_string(round) + "-d" + std::to_string(d), toBytes("op"));
        // The target is reserved before the home's marker is written, so a device that follows the
        // move finds a store that already says it is the home. Two devices on one target write the
        // same id and generation, so their order does not matter.
        auto present = readHomeMarker(target, k.crypto).marker;
        if (!present || !present->target)
          target.put(kHomeMarkerKey, writeHomeMarker(k.crypto, self(id, round)));
        // movedMs tells the devices apart where the id cannot: in round 2, devices 0 and 1 both
        // move to t-2, with 2000 and 2001.
        HomeMarker ours{id, round, targetRecord(pick[d]), round * 1000 + d};
        held[d] = writeHomeMarkerOnce(oldHome, k.crypto, ours);
        // Another movedMs means that this device lost. Passing the winner along keeps the
        // reservation when the winner chose the same target.
        if (held[d].movedMs != ours.movedMs) dropLeftoverMarker(target, k.crypto, id, round, held[d]);
      });
    for (auto& device : devices)
      device.join();
    auto stored = readHomeMarker(home, k.crypto).marker;
    ASSERT_TRUE(stored && stored->target) << "round " << round;
    EXPECT_EQ(stored->gen, round);
    int winners = 0;
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(held[d].movedMs, stored->movedMs) << "round " << round << " device " << d;
      if (held[d].movedMs == round * 1000 + d) ++winners;
    }
    EXPECT_EQ(winners, 1) << "round " << round;
    if (winners == 1) ++oneHomeRounds;
    // Drops the "t-" in front: "t-2" gives target 2.
    const int won = std::stoi(stored->homeId.substr(2));
    for (int t = 0; t < 3; ++t) {
      auto reserved = readHomeMarker(*targets[t], k.crypto).marker;
      // The generation has to match because an earlier winner's reservation may still lie in a
      // target nobody picked. If target 1 won round 1, it still holds generation 1 in round 2 and
      // does not count.
      const bool reservedNow = reserved && !reserved->target && reserved->gen == round;
      EXPECT_EQ(reservedNow, t == won) << "round " << round << " target " << t;
    }
    // Runs after the joins, so every op of the round is in the old home. Ops pile up there, so a
    // target that first wins in round 4 receives 12, and the total can exceed the 150 ops pushed.
    opsCarried += static_cast<int>(carryMissing("ops/", home, *targets[won]));
    for (int d = 0; d < 3; ++d)
      EXPECT_TRUE(targets[won]->head("ops/r" + std::to_string(round) + "-d" + std::to_string(d)));
  }
  // Guards the test itself: the 25 even rounds must really put two devices on one target, or the
  // shared reservation would go untested.
  EXPECT_GT(sameTargetRounds, 0);
  std::printf("race soak: 50 rounds, %d with two devices on one target, %d with one home, %d ops carried\n",
              sameTargetRounds, oneHomeRounds, opsCarried);
}

}  // namespace
}  // namespace ombrel::stores::marker_write_test

// Several devices of one library on the same real servers: two moving at once, a device offline during
// two moves, markers that must not be followed, uploads that hold a follow back, and a home that stopped
// answering while other stores claim to be it.

#include <gtest/gtest.h>

#include "core_crypto/src/key_bundle.h"
#include "features/stores/home/tests/home_move_rig.h"

namespace ombrel::stores::home_follow_test {
namespace {

using home_rig::markerIn;
using home_rig::MoveComputer;
using home_rig::Place;
using ombrel::testing::await;
using ombrel::testing::kPassphrase;
using ombrel::testing::spinUntil;

bool apacheMissing() {
  return !ombrel::testing::ApacheWebDav::available();
}

// A home on the S3 stand-in and two more stores: a folder on Apache and a second S3 stand-in.
struct Library {
  Library()
      : home(home_rig::s3Place(s3, "Bucket")),
        dav(home_rig::davPlace(apache.rootUrl(), apache.user(), apache.password(), "Attic")),
        other(home_rig::s3Place(s3b, "Vault")) {}
  ombrel::testing::S3StandIn s3, s3b;
  ombrel::testing::ApacheWebDav apache;
  Place home, dav, other;
};

// Both tasks run to their ends while both devices' clocks move on.
std::pair<bool, bool> driveBoth(MoveComputer& a, QCoro::Task<bool> first, MoveComputer& b,
                                QCoro::Task<bool> second) {
  // On the heap: tasks that outlive a failed wait still have somewhere to write.
  auto results = std::make_shared<std::pair<std::optional<bool>, std::optional<bool>>>();
  auto run = [](QCoro::Task<bool> inner,
                std::shared_ptr<std::pair<std::optional<bool>, std::optional<bool>>> into,
                bool firstOne) -> QCoro::Task<> {
    bool moved = false;
    try {
      moved = co_await std::move(inner);
    } catch (...) {
      ADD_FAILURE() << "the task failed";
    }
    (firstOne ? into->first : into->second) = moved;
  };
  auto ta = run(std::move(first), results, true);
  auto tb = run(std::move(second), results, false);
  EXPECT_TRUE(spinUntil(
      [&] {
        a.timers.advance(std::chrono::milliseconds(500));
        b.timers.advance(std::chrono::milliseconds(500));
        return results->first && results->second;
      },
      180'000));
  return {results->first.value_or(false), results->second.value_or(false)};
}

struct TwoDevices {
  explicit TwoDevices(bool running = true) {
    await(a.device.session().create(lib.home.home, kPassphrase));
    await(b.device.session().join(lib.home.home, std::nullopt, kPassphrase));
    if (running) {
      a.run();
      b.run();
    }
    a.addStore(lib.dav.record("t-dav", "Attic"));
    a.addStore(lib.other.record("t-s3", "Vault"));
    a.addFile("from-a");
    if (running) {
      EXPECT_LE(ombrel::testing::periodsUntil(a, b, 4, [&] { return b.entry("t-dav") && b.entry("t-s3"); }),
                4);
    }
  }
  Library lib;
  MoveComputer a, b;
};

TEST(HomeFollow, TwoDevicesMovingAtOnceEndWithOneHomeAndTheLoserFollows) {
  if (apacheMissing()) GTEST_SKIP() << "Apache is not installed";
  TwoDevices d;
  auto [movedA, movedB] = driveBoth(d.a, d.a.controller().move(*d.a.entry("t-dav")), d.b,
                                    d.b.controller().move(*d.b.entry("t-s3")));
  EXPECT_NE(movedA, movedB);
  const std::string winner = movedA ? "t-dav" : "t-s3";
  const std::string loser = movedA ? "t-s3" : "t-dav";
  auto& lost = movedA ? d.b : d.a;
  auto away = markerIn(*d.lib.home.store, *d.a.crypto());
  ASSERT_TRUE(away && away->target);
  EXPECT_EQ(away->target->id(), winner);
  EXPECT_EQ(away->gen, 1);
  // The loser's reservation is gone; the winner's stays.
  auto& winnerStore = movedA ? *d.lib.dav.store : *d.lib.other.store;
  auto& loserStore = movedA ? *d.lib.other.store : *d.lib.dav.store;
  EXPECT_FALSE(loserStore.head(kHomeMarkerKey));
  ASSERT_TRUE(markerIn(winnerStore, *d.a.crypto()));
  EXPECT_EQ(markerIn(winnerStore, *d.a.crypto())->homeId, winner);
  EXPECT_EQ(lost.state().error, otherDeviceMovedText(movedA ? "Attic" : "Vault"));
  EXPECT_FALSE(lost.journal());
  for (auto* each : {&d.a, &d.b}) {
    ASSERT_TRUE(each->home());
    EXPECT_EQ(each->home()->id(), winner);
  }
  // Both go on syncing through the one home.
  d.b.addFile("from-b-after");
  EXPECT_LE(ombrel::testing::periodsUntil(d.a, d.b, 3, [&] { return d.a.hasFile("from-b-after"); }), 3);
  (void)loser;
}

TEST(HomeFollow, ASecondMoveToTheSameStoreAtTheSameGenerationKeepsItsMarker) {
  if (apacheMissing()) GTEST_SKIP() << "Apache is not installed";
  TwoDevices d;
  EXPECT_TRUE(d.a.drive(d.a.controller().move(*d.a.entry("t-s3"))));
  // The other device has not looked yet: it moves to the same store at the same generation, finds the
  // first device's note, and leaves the reservation it shares with it in place. Its uploads hold its own
  // switch back, so nothing rewrites that marker afterwards.
  d.b.uploads->busy = true;
  ASSERT_TRUE(spinUntil([&] { return !d.b.controller().looking(); }));
  EXPECT_FALSE(d.b.drive(d.b.controller().move(*d.b.entry("t-s3"))));
  EXPECT_EQ(d.b.state().error, otherDeviceMovedText("Vault"));
  auto here = markerIn(*d.lib.other.store, *d.a.crypto());
  ASSERT_TRUE(here);
  EXPECT_FALSE(here->target);
  EXPECT_EQ(here->homeId, "t-s3");
  EXPECT_EQ(here->gen, 1);
  EXPECT_EQ(d.a.home()->id(), "t-s3");
  EXPECT_FALSE(d.b.home()->id());
  EXPECT_FALSE(d.b.journal());
}

TEST(HomeFollow, AnOfflineDeviceFollowsAChainOfTwoMoves) {
  if (apacheMissing()) GTEST_SKIP() << "Apache is not installed";
  TwoDevices d(false);
  d.a.run();
  ASSERT_TRUE(spinUntil([&] { return d.a.entry("t-dav") && d.a.entry("t-s3"); }));
  EXPECT_TRUE(d.a.drive(d.a.controller().move(*d.a.entry("t-dav"))));
  // A look for a move made elsewhere may be running after the switch; a move waits for it to end.
  ASSERT_TRUE(spinUntil([&] { return d.a.entry("t-s3").has_value() && !d.a.controller().looking(); }));
  EXPECT_TRUE(d.a.drive(d.a.controller().move(*d.a.entry("t-s3")))) << d.a.state().error.value_or("-");
  EXPECT_EQ(d.a.home()->gen(), 2);
  d.a.addFile("after-two-moves");
  d.a.tick();

  // The device that slept through both finds the first note and walks to the end of the chain.
  d.b.driveVoid(d.b.controller().lookForMove());
  ASSERT_TRUE(d.b.home());
  EXPECT_EQ(d.b.home()->id(), "t-s3");
  EXPECT_EQ(d.b.home()->gen(), 2);
  EXPECT_FALSE(d.b.state().cannotReach);
  d.b.run();
  EXPECT_TRUE(d.b.hasFile("after-two-moves"));
  EXPECT_TRUE(d.b.hasFile("from-a"));
}

TEST(HomeFollow, MarkersToAStoreThatIsNoHomeOfThisLibraryAreNotFollowed) {
  if (apacheMissing()) GTEST_SKIP() << "Apache is not installed";
  Library lib;
  MoveComputer a;
  await(a.device.session().create(lib.home.home, kPassphrase));
  // Another library lives on the Apache folder.
  {
    MoveComputer stranger;
    await(stranger.device.session().create(lib.dav.home, kPassphrase));
  }
  struct Case {
    const char* what;
    storage::StoreRecord target;
    std::string cannotReach;
  };
  const Case cases[] = {
      {"another library", lib.dav.record("t-dav", "Attic"),
       "The home moved to Attic, which holds another library. This device stays where it is."},
      {"no library yet", lib.other.record("t-s3", "Vault"),
       "The home moved to Vault, which holds no library yet. This device tries again later."},
      {"a kind this version does not know",
       storage::StoreRecord("t-x", "ftp", "Shelf", "library", Json::object(), 5),
       "The home moved to Shelf, which needs a newer version of the app."},
  };
  int64_t gen = 0;
  for (const auto& c : cases) {
    lib.home.store->put(kHomeMarkerKey,
                        writeHomeMarker(*a.crypto(), HomeMarker{c.target.id(), ++gen, c.target, 5}));
    a.timers.advance(std::chrono::milliseconds(kLookForMoveEveryMs));
    a.driveVoid(a.controller().lookForMove());
    EXPECT_EQ(a.state().cannotReach, c.cannotReach) << c.what;
    EXPECT_FALSE(a.home()->id()) << c.what;
    EXPECT_EQ(a.home()->gen(), 0) << c.what;
  }
}

TEST(HomeFollow, UploadsStillRunningPostponeTheFollowAndReleaseTheHold) {
  if (apacheMissing()) GTEST_SKIP() << "Apache is not installed";
  TwoDevices d(false);
  d.a.run();
  ASSERT_TRUE(spinUntil([&] { return d.a.entry("t-s3").has_value(); }));
  EXPECT_TRUE(d.a.drive(d.a.controller().move(*d.a.entry("t-s3"))));

  d.b.uploads->busy = true;
  std::vector<std::optional<std::string>> holds;
  auto watching =
      d.b.uploads->hold.onChange([&](const std::optional<std::string>& s) { holds.push_back(s); });
  d.b.driveVoid(d.b.controller().lookForMove());
  EXPECT_FALSE(d.b.home()->id());
  EXPECT_EQ(holds, (std::vector<std::optional<std::string>>{kHomeMoveHold, std::nullopt}));
  EXPECT_EQ(d.b.uploads->released, 1);
  // Nothing was carried while uploads ran.
  EXPECT_FALSE(
      d.lib.other.store->head("devices/heads/" + await(d.b.device.container().future(deviceIdProvider))));

  // Ten minutes on, idle: the next look follows.
  d.b.uploads->busy = false;
  d.b.timers.advance(std::chrono::milliseconds(kLookForMoveEveryMs));
  d.b.driveVoid(d.b.controller().lookForMove());
  EXPECT_EQ(d.b.home()->id(), "t-s3");
  EXPECT_EQ(d.b.uploads->released, 2);
  EXPECT_FALSE(d.b.uploads->hold.state());
}

TEST(HomeFollow, AHomeThatRefusesIsFoundAgainByTheHighestClaim) {
  if (apacheMissing()) GTEST_SKIP() << "Apache is not installed";
  struct Case {
    int64_t davGen, s3Gen;
    std::optional<std::string> followed;
  };
  const Case cases[] = {{2, 3, "t-s3"}, {4, 3, "t-dav"}, {3, 3, std::nullopt}};
  for (const auto& c : cases) {
    Library lib;
    MoveComputer a;
    await(a.device.session().create(lib.home.home, kPassphrase));
    a.addStore(lib.dav.record("t-dav", "Attic"));
    a.addStore(lib.other.record("t-s3", "Vault"));
    auto bundle = lib.home.store->get(crypto::kKeyBundleObjectKey);
    for (auto [place, id, gen] :
         {std::tuple{&lib.dav, "t-dav", c.davGen}, std::tuple{&lib.other, "t-s3", c.s3Gen}}) {
      place->store->put(crypto::kKeyBundleObjectKey, bundle);
      place->store->put(kHomeMarkerKey,
                        writeHomeMarker(*a.crypto(), HomeMarker{id, gen, std::nullopt, std::nullopt}));
    }
    lib.s3.failNext(1'000'000, 403, "AccessDenied");
    a.driveVoid(a.controller().lookForMove());
    lib.s3.clearFaults();
    EXPECT_EQ(a.home()->id(), c.followed) << c.davGen << " " << c.s3Gen;
  }
}

}  // namespace
}  // namespace ombrel::stores::home_follow_test

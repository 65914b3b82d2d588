// One device moves its library's home between two real stores, each way (the S3 stand-in to Apache
// WebDAV and back), on fake timers: a whole move, a stop after the copy, a WebDAV target that refuses its
// probe, a home that cannot refuse a late write, the journal across a restart and against a late read, and
// the switch waiting for the sync round ahead of it.

#include <gtest/gtest.h>

#include "core/async/worker.h"
#include "core_crypto/src/key_bundle.h"
#include "features/stores/home/tests/home_move_rig.h"

namespace ombrel::stores::home_move_test {
namespace {

using home_rig::MoveComputer;
using home_rig::Place;
using ombrel::testing::await;
using ombrel::testing::kPassphrase;

// A home and a target on two real servers.
struct Servers {
  explicit Servers(bool s3Home) {
    if (s3Home) {
      home = std::make_unique<Place>(home_rig::s3Place(s3, "Bucket"));
      target = std::make_unique<Place>(
          home_rig::davPlace(apache.rootUrl(), apache.user(), apache.password(), "Attic"));
    } else {
      home = std::make_unique<Place>(
          home_rig::davPlace(apache.rootUrl(), apache.user(), apache.password(), "Attic"));
      target = std::make_unique<Place>(home_rig::s3Place(s3, "Bucket"));
    }
  }
  ombrel::testing::S3StandIn s3;
  ombrel::testing::ApacheWebDav apache;
  std::unique_ptr<Place> home, target;
};

struct OneDevice {
  explicit OneDevice(bool s3Home) : servers(s3Home) {
    await(pc.device.session().create(servers.home->home, kPassphrase));
    pc.run();
    pc.addFile("before-the-move");
    pc.settle();
    pc.addStore(servers.target->record("t-1", targetName()));
  }
  std::string targetName() const { return servers.target->home.kind() == StoreKind::s3 ? "Bucket" : "Attic"; }
  StoreEntry target() { return *pc.entry("t-1"); }
  std::optional<HomeMarker> marker(storage::ObjectStore& store) {
    return home_rig::markerIn(store, *pc.crypto());
  }

  Servers servers;
  MoveComputer pc;
};

class HomeMoveEachWay : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  }
};

TEST_P(HomeMoveEachWay, AWholeMoveCopiesLeavesBothMarkersAndSwitches) {
  OneDevice d(GetParam());
  auto& home = *d.servers.home->store;
  auto& target = *d.servers.target->store;
  EXPECT_TRUE(d.pc.drive(d.pc.controller().move(d.target())));
  EXPECT_EQ(d.pc.state(),
            (HomeMoveState{"t-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  // The old home points at the new one, which says it is the home of generation 1.
  auto away = d.marker(home);
  ASSERT_TRUE(away && away->target);
  EXPECT_EQ(away->target->id(), "t-1");
  EXPECT_EQ(away->gen, 1);
  auto here = d.marker(target);
  ASSERT_TRUE(here);
  EXPECT_FALSE(here->target);
  EXPECT_EQ(here->homeId, "t-1");
  EXPECT_EQ(here->gen, 1);
  // The library is there, this device runs on it and its keychain says so.
  EXPECT_TRUE(target.head(crypto::kKeyBundleObjectKey));
  ASSERT_TRUE(d.pc.home());
  EXPECT_EQ(d.pc.home()->id(), "t-1");
  EXPECT_EQ(d.pc.home()->gen(), 1);
  auto saved = await(d.pc.device.secrets()->readHome());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->id(), "t-1");
  EXPECT_FALSE(d.pc.journal());
  EXPECT_EQ(d.pc.seen->toasts.back(), "The library's home is now " + d.targetName() + ".");
  // The old home stays a store of the library that holds everything.
  auto records = d.pc.device.container().read(storeRecordsProvider)->all();
  const auto libraryId = *d.pc.device.container().read(storesLibraryIdProvider);
  auto kept = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == libraryId; });
  ASSERT_NE(kept, records.end());
  ASSERT_TRUE(kept->record);
  EXPECT_EQ(kept->record->roleName(), "library");
  EXPECT_EQ(kept->record->createdMs(), 1);
  // Sync goes on on the new home.
  d.pc.addFile("after-the-move");
  d.pc.tick();
  EXPECT_FALSE(d.pc.service().status().lastError);
  EXPECT_EQ(d.pc.service().status().pendingOps, 0);
}

TEST_P(HomeMoveEachWay, AStopDuringTheCopyKeepsTheCopiesAndLeavesNoMarker) {
  OneDevice d(GetParam());
  auto& controller = d.pc.controller();
  auto deps = d.pc.device.container().read(homeMoveDepsProvider);
  // The stop comes while the copy runs; the move honours it once the copy returns.
  auto stopping = d.pc.device.container().listen(homeMoveProvider, [&](const HomeMoveState& state) {
    if (state.progress && state.progress->doneObjects > 0) controller.requestStop();
  });
  EXPECT_FALSE(d.pc.drive(controller.move(d.target())));
  EXPECT_EQ(d.pc.state().error, stoppedAfterCopyText(d.targetName()));
  EXPECT_FALSE(d.pc.state().step);
  EXPECT_TRUE(d.servers.target->store->head(crypto::kKeyBundleObjectKey));
  EXPECT_FALSE(d.servers.target->store->head(kHomeMarkerKey));
  auto home = d.marker(*d.servers.home->store);
  EXPECT_TRUE(!home || !home->target);
  EXPECT_EQ(d.pc.home()->gen(), 0);
  // The journal stays: the move counts as interrupted.
  EXPECT_EQ(d.pc.state().interruptedId, "t-1");
  EXPECT_TRUE(d.pc.journal());
}

INSTANTIATE_TEST_SUITE_P(Ways, HomeMoveEachWay, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "S3HomeToApache" : "ApacheHomeToS3"; });

TEST(HomeMove, AWebDavTargetThatRefusesItsProbeIsNotMovedTo) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  OneDevice d(true);
  // A sign-in the server does not know: the address opens, the probe is refused.
  auto wrong =
      home_rig::davPlace(d.servers.apache.rootUrl() + "cellar/", "nobody", "not the password", "Cellar");
  d.pc.addStore(wrong.record("t-2", "Cellar"));
  ASSERT_TRUE(d.pc.entry("t-2")->open()) << d.pc.entry("t-2")->problem.value_or("");
  EXPECT_FALSE(d.pc.drive(d.pc.controller().move(*d.pc.entry("t-2"))));
  EXPECT_EQ(d.pc.state().error, "Cellar did not take a test file, so nothing was moved.");
  EXPECT_FALSE(d.pc.journal());
  EXPECT_FALSE(d.pc.state().interruptedId);
  auto home = d.marker(*d.servers.home->store);
  EXPECT_TRUE(!home || !home->target);
}

TEST(HomeMove, AHomeOnRcloneThatTakesNoConditionsIsRefusedBeforeAnythingIsWritten) {
  if (!ombrel::testing::RcloneWebDav::available() || !ombrel::testing::ApacheWebDav::available())
    GTEST_SKIP() << "rclone or Apache is not installed";
  OneDevice d(false);
  // The home is now on a server that takes no conditions, as a home made by an older version could be.
  ombrel::testing::RcloneWebDav rclone;
  auto loose = home_rig::davPlace(rclone.rootUrl(), rclone.user(), rclone.password(), "Rclone");
  d.pc.device.container().notifier(homeStoreProvider).set(loose.home);
  EXPECT_FALSE(d.pc.drive(d.pc.controller().move(d.target())));
  ASSERT_TRUE(d.pc.state().error);
  EXPECT_EQ(d.pc.state().error->rfind("Rclone cannot be the home: it does not refuse a write", 0), 0u)
      << *d.pc.state().error;
  EXPECT_FALSE(d.pc.journal());
  EXPECT_FALSE(d.pc.state().interruptedId);
  EXPECT_FALSE(d.servers.target->store->head(kHomeMarkerKey));
  EXPECT_FALSE(loose.store->head(kHomeMarkerKey));
  EXPECT_FALSE(d.servers.target->store->head(crypto::kKeyBundleObjectKey));
}

// A read of the journal that answers before it is awaited, while the controller builds again, shows the
// move interrupted.
TEST(HomeMove, AJournalReadAtOnceAsTheControllerBuildsShowsTheMoveInterrupted) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  OneDevice d(true);
  d.pc.device.container().read(databaseProvider)->putKv(kHomeMoveJournalKey, journalText({"t-1", 1}));
  // Watched, the controller is built again at once.
  auto watching = d.pc.device.container().listen(homeMoveProvider, [](const HomeMoveState&) {});
  {
    WorkAnswersAtOnce atOnce;
    d.pc.device.container().invalidate(homeMoveProvider);
  }
  EXPECT_EQ(d.pc.state().interruptedId, "t-1");
}

// A read of the journal begun before a move writes it, answering after, leaves the move interrupted.
TEST(HomeMove, AJournalReadThatAnswersAfterTheMoveWroteTheJournalKeepsTheMoveInterrupted) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  OneDevice d(true);
  d.pc.journalReads->hold = true;
  auto reading = d.pc.controller().readJournal();
  ASSERT_EQ(d.pc.journalReads->waiting.size(), 1u);
  d.pc.journalReads->hold = false;
  // The old home refuses the claim: the move fails with its journal written.
  d.servers.s3.failWritesOf(kHomeMarkerKey, 400, "InvalidRequest");
  EXPECT_FALSE(d.pc.drive(d.pc.controller().move(d.target())));
  d.servers.s3.clearFaults();
  ASSERT_TRUE(d.pc.journal());
  ASSERT_EQ(d.pc.state().interruptedId, "t-1");

  d.pc.journalReads->answer();
  EXPECT_EQ(d.pc.state().interruptedId, "t-1");
}

TEST(HomeMove, TheJournalOutlivesARestartAndStoppingDropsTheReservation) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  OneDevice d(true);
  // The old home refuses the claim whenever it comes: the target is reserved, the home untouched.
  auto& server = d.servers.s3;
  server.failWritesOf(kHomeMarkerKey, 400, "InvalidRequest");
  EXPECT_FALSE(d.pc.drive(d.pc.controller().move(d.target())));
  server.clearFaults();
  ASSERT_TRUE(d.pc.state().error);
  EXPECT_EQ(d.pc.state().error->rfind("Moving the home stopped: ", 0), 0u) << *d.pc.state().error;
  auto reserved = d.marker(*d.servers.target->store);
  ASSERT_TRUE(reserved);
  EXPECT_EQ(reserved->homeId, "t-1");

  // A restart finds the move interrupted as soon as the library is unlocked.
  EXPECT_TRUE(d.pc.journal()) << "before the stop";
  d.pc.quiesce();
  EXPECT_TRUE(d.pc.journal()) << "after the stop";
  d.pc.keep.close();
  d.pc.device.restart();
  d.pc.device.start();
  if (d.pc.device.kind() == SessionStateKind::Locked)
    await(d.pc.device.session().unlock(std::nullopt, kPassphrase));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return d.pc.state().interruptedId == "t-1"; }, 60'000))
      << d.pc.journal().value_or("no journal") << " / " << int(d.pc.device.kind());
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return d.pc.entry("t-1").has_value(); }));
  d.pc.driveVoid(d.pc.controller().stopInterrupted());
  EXPECT_FALSE(d.pc.state().interruptedId);
  EXPECT_FALSE(d.pc.journal());
  EXPECT_FALSE(d.servers.target->store->head(kHomeMarkerKey));
  EXPECT_TRUE(d.servers.target->store->head(crypto::kKeyBundleObjectKey));
}

TEST(HomeMove, TheSwitchWaitsForTheRoundAheadOfIt) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  OneDevice d(false);
  auto& container = d.pc.device.container();
  bool roundDone = false;
  std::optional<bool> roundDoneAtSwitch;
  auto watching = container.listen(homeMoveProvider, [&](const HomeMoveState& state) {
    // A round asked for while the markers are written is ahead of the switch in the queue.
    if (state.step == HomeMoveStep::telling && !roundDoneAtSwitch) {
      d.pc.addFile("during-the-move");
      d.pc.service().syncNow().onDone([&] { roundDone = true; });
    }
  });
  auto switching = container.listen(homeStoreProvider, [&](const std::optional<HomeStore>& home) {
    if (home && home->gen() == 1 && !roundDoneAtSwitch) roundDoneAtSwitch = roundDone;
  });
  EXPECT_TRUE(d.pc.drive(d.pc.controller().move(d.target())));
  ASSERT_TRUE(roundDoneAtSwitch);
  EXPECT_TRUE(*roundDoneAtSwitch);
}

}  // namespace
}  // namespace ombrel::stores::home_move_test

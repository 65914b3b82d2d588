#include "features/camera/pull/camera_pull.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/shell/imported_album.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "features/camera/known/camera_known.h"
#include "features/camera/pull/camera_pull_runner.h"
#include "features/upload/pipeline/content_hash.h"
#include "testing/src/cameras/http_camera_stand_in.h"
#include "testing/src/cameras/ptpip_stand_in.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::pull_test {

// Sealing hands the bytes back as they are and opening does the same, so a round trip gives the
// input whatever the second argument says. Tests can thus compare contents without a key.
class PlainCrypto final : public sync::SyncCrypto {
 public:
  Bytes sealMessage(ByteView plain, std::string_view) const override {
    return Bytes(plain.begin(), plain.end());
  }
  Bytes openMessage(ByteView sealed, std::string_view) const override {
    return Bytes(sealed.begin(), sealed.end());
  }
};

// A host with no network control: joining throws, and no gateway is known. The pulls over HTTP
// below still end in done with this channel, so a pull has to carry on when the network cannot be
// joined, as long as the camera answers at its address.
class NoChannel final : public CameraChannel {
 public:
  void join(const std::string&, const std::string&) override { throw CameraChannelError("unavailable"); }
  void leave(const std::string&) override {}
  void wifiSettings() override {}
  std::optional<std::string> gateway() override { return std::nullopt; }
  std::optional<std::string> scanCode(const std::string&) override { return std::nullopt; }
};

// The rest of the app as the pull sees it, recording what it was asked.
class FakeServices final : public CameraPullServices {
 public:
  testing::TempDir dir;
  // Declared after dir on purpose: members are built in order and destroyed in reverse, so the
  // folder exists before the database opens in it and the database is gone before the folder
  // object is.
  sync::db::LibraryDb database{(dir.path() / "index.sqlite").string(),
                               sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 9)))};
  PlainCrypto sealer;
  bool isUnlocked = true;
  std::set<std::string> held;
  // Adding and removing share one list, so a test sees their order as well as their number: a
  // balanced pull leaves "+hold", "-hold".
  std::vector<std::string> holds;
  std::vector<std::vector<std::string>> handOvers;  // contents of each hand-over's files
  std::vector<CameraConfig> saved;
  std::vector<CameraToast> toasts;
  std::vector<std::pair<std::string, std::string>> settings;
  int drains = 0;
  // Called from inside the pull at each change of the status line, which lets a test step in
  // halfway, for example to cancel. Left empty, it does nothing.
  std::function<void()> onActivity;

  bool unlocked() override { return isUnlocked; }
  sync::db::LibraryDb& db() override { return database; }
  const sync::SyncCrypto& crypto() override { return sealer; }
  std::string deviceId() override { return "device-1"; }
  std::filesystem::path cacheFolder() override { return dir.path() / "cache"; }
  std::vector<int> ptpIpGuid() override { return std::vector<int>(16, 7); }
  void addCameraWifiHold() override { holds.push_back("+hold"); }
  void removeCameraWifiHold() override { holds.push_back("-hold"); }
  std::set<std::string> heldHashes(const CameraConfig&) override { return held; }
  void saveCamera(const CameraConfig& config) override { saved.push_back(config); }
  // Derived from the camera's id, so a test can work out the album a toast should open without
  // asking for it.
  std::string cameraAlbum(const CameraConfig& config) override { return "album-" + config.id; }
  int importContribution(const std::vector<std::string>& paths, const std::string&, const std::string& kind,
                         const std::string&) override {
    EXPECT_EQ(kind, "camera");
    // The contents are read during the call and kept, not the paths: the pull's working folder for
    // the camera no longer exists once the pull is over.
    std::vector<std::string> contents;
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    handOvers.push_back(contents);
    // Reports each file as added, so the fake never plays a library that turns down a duplicate.
    return static_cast<int>(paths.size());
  }
  void setActivity(const std::optional<std::string>&) override {
    if (onActivity) onActivity();
  }
  void drainUploads() override { ++drains; }
  void setLibrarySetting(const std::string& key, const std::string& value) override {
    settings.emplace_back(key, value);
  }
  // Stands for a user who is looking at some other page, the case in which the tests below expect
  // a toast.
  bool showsCameraOrAlbum(const CameraConfig&, const std::optional<std::string>&) override { return false; }
  void toast(const CameraToast& toast) override { toasts.push_back(toast); }
};

// The pull is built from references to the members above it, so it is declared last and destroyed
// first. The base address serves the HTTP cameras; a test that uses PTP/IP leaves it empty and
// puts host and port into its config.
struct PullRig {
  FakeServices services;
  NoChannel channel;
  testing::FakeClock clock;
  CameraAddresses addresses;
  std::unique_ptr<CameraPull> pull;
  explicit PullRig(const std::string& base = "") {
    // The addresses and time limits must be filled in before standardSessions takes them below.
    addresses.om = addresses.gopro = addresses.ricoh = base;
    addresses.ptpip.connect = addresses.ptpip.command = addresses.ptpip.confirmation =
        std::chrono::seconds(2);
    pull = std::make_unique<CameraPull>(services, channel, standardSessions(addresses), clock);
  }
};

// Content and time both follow the number: file 3 is P0000003.JPG with "photo 3" and a time one
// step after file 2. A test can therefore tell from the contents alone which files came over and
// in what order.
std::vector<testing::HttpCameraFile> omCard(int count) {
  std::vector<testing::HttpCameraFile> files;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%07d.JPG", i);
    // Later files have later times, listed newest first: the pull copies them oldest first.
    files.insert(files.begin(), {.folder = "/DCIM/100OLYMP",
                                 .name = name,
                                 .content = "photo " + std::to_string(i),
                                 .date = 22629,
                                 .time = 14597 + i});
  }
  return files;
}

// The lock is checked before anything else happens: no hold is added, and the failure shows in the
// state alone, without a toast.
TEST(CameraPull, ALockedLibraryFailsAtOnce) {
  PullRig rig;
  CameraConfig config = CameraConfig::create(CameraKind::om, "pw", "TG-7-P-1");
  rig.services.isUnlocked = false;
  rig.pull->pull(config);
  CameraPullState state = rig.pull->state();
  EXPECT_EQ(state.step, CameraStep::failed);
  EXPECT_EQ(state.message, "Unlock the library first.");
  EXPECT_TRUE(state.notJoined);
  EXPECT_TRUE(rig.services.holds.empty()) << "no network is joined";
  EXPECT_TRUE(rig.services.toasts.empty());
}

TEST(CameraPull, CopiesOldestFirstInHandOversOfThreeAndRemembersThem) {
  testing::HttpCameraStandIn camera(testing::HttpCameraKind::om, omCard(7));
  PullRig rig(camera.baseUrl());
  CameraConfig config = CameraConfig::create(CameraKind::om, "pw", "TG-7-P-1");
  config.switchOff = false;
  rig.pull->pull(config);

  CameraPullState state = rig.pull->state();
  EXPECT_EQ(state.step, CameraStep::done);
  EXPECT_EQ(state.total, 7);
  EXPECT_EQ(state.added, 7);
  // Seven files in groups of three make hand-overs of 3, 3 and 1; the last one is sent although it
  // is not full.
  ASSERT_EQ(rig.services.handOvers.size(), 3u);
  EXPECT_EQ(rig.services.handOvers[0], (std::vector<std::string>{"photo 1", "photo 2", "photo 3"}));
  EXPECT_EQ(rig.services.handOvers[2], (std::vector<std::string>{"photo 7"}));
  EXPECT_EQ(rig.services.holds, (std::vector<std::string>{"+hold", "-hold"}));
  EXPECT_EQ(rig.services.drains, 1);
  ASSERT_EQ(rig.services.toasts.size(), 1u);
  EXPECT_EQ(rig.services.toasts[0].message, "7 new from the E-M1MarkIII") << "the name the camera gave";
  EXPECT_EQ(rig.services.toasts[0].openAlbumId, "album-" + config.id);
  EXPECT_EQ(rig.services.saved.back().lastPullCount, 7);
  EXPECT_FALSE(std::filesystem::exists(rig.services.cacheFolder() / "camera_in" / config.id));

  // The config saved by the first pull goes in, as the app would pass it. The card still lists
  // seven files, but all are recorded as taken, so the total is 0 and the number of hand-overs
  // stays at three.
  rig.pull->pull(rig.services.saved.back());
  EXPECT_EQ(rig.pull->state().total, 0);
  EXPECT_EQ(rig.services.toasts.back().message, "Nothing new on the E-M1MarkIII");
  EXPECT_EQ(rig.services.handOvers.size(), 3u);
}

TEST(CameraPull, DeletesOnlyWhatTheLibraryHoldsSafely) {
  testing::HttpCameraStandIn camera(testing::HttpCameraKind::om, omCard(4));
  PullRig rig(camera.baseUrl());
  CameraConfig config = CameraConfig::create(CameraKind::om, "pw", "TG-7-P-1");
  config.switchOff = false;
  rig.pull->pull(config);
  ASSERT_EQ(rig.pull->state().added, 4);

  // The library holds the first and the third photo safely; the others still wait for their uploads.
  for (const char* content : {"photo 1", "photo 3"}) {
    // One path serves both rounds, as opening the stream replaces the old content. The stream is a
    // temporary that closes at the end of its statement, so the bytes are on disk before hashFile
    // reads them.
    auto path = rig.services.dir / "held";
    std::ofstream(path, std::ios::binary) << content;
    rig.services.held.insert(hashFile(path.string()));
  }
  config = rig.services.saved.back().copyWith(std::nullopt, true);
  rig.pull->pull(config);
  CameraPullState state = rig.pull->state();
  EXPECT_EQ(state.removed, 2);
  // Photos 1 and 3 are gone, and 4 and 2 remain in the card's newest-first order. Having been
  // imported is not enough for removal: all four were, but only the two held hashes allow it.
  EXPECT_EQ(camera.remaining(),
            (std::vector<std::string>{"/DCIM/100OLYMP/P0000004.JPG", "/DCIM/100OLYMP/P0000002.JPG"}));
  EXPECT_EQ(rig.services.toasts.back().message, "Nothing new on the E-M1MarkIII, 2 removed from the camera");
  auto taken = CameraTaken::load(rig.services.database, config.id);
  int removed = 0;
  for (const auto& [key, entry] : taken.files)
    removed += entry.e ? 1 : 0;
  EXPECT_EQ(removed, 2) << "the entries stay, marked removed, until the files leave the listing";
}

// The two photos agree in folder name, file name and capture date, and differ in storage, handle
// and data. A taken key made of names and date alone would merge them and lose the second photo.
TEST(CameraPull, SameNamesFromTwoCardsAreBothImported) {
  testing::PtpStandInScript script;
  script.storages = {0x00010001, 0x00020001};
  script.objects = {
      {.handle = 1, .storage = 0x00010001, .format = 0x3001, .name = "100CANON"},
      {.handle = 2,
       .storage = 0x00010001,
       .parent = 1,
       .name = "IMG_0001.JPG",
       .captureDate = "20240305T070809",
       .data = "first card"},
      {.handle = 3, .storage = 0x00020001, .format = 0x3001, .name = "100CANON"},
      {.handle = 4,
       .storage = 0x00020001,
       .parent = 3,
       .name = "IMG_0001.JPG",
       .captureDate = "20240305T070809",
       .data = "second card!"},
  };
  testing::PtpIpStandIn camera(script);
  PullRig rig;
  CameraConfig config = CameraConfig::create(CameraKind::ptpip, "", "");
  config.host = "127.0.0.1";
  config.port = camera.port();
  rig.pull->pull(config);
  EXPECT_EQ(rig.pull->state().step, CameraStep::done) << rig.pull->state().message.value_or("");
  ASSERT_EQ(rig.services.handOvers.size(), 1u);
  EXPECT_EQ(rig.services.handOvers[0], (std::vector<std::string>{"first card", "second card!"}));
  EXPECT_EQ(CameraTaken::load(rig.services.database, config.id).files.size(), 2u) << "both keys taken";
  EXPECT_TRUE(rig.services.holds.empty()) << "a camera reached by its address needs no hold";
  // The sixteen numbers from ptpIpGuid must reach the camera as sixteen bytes, unchanged.
  EXPECT_EQ(camera.seen().guid, std::vector<uint8_t>(16, 7));
}

TEST(CameraPull, StoppingHandsOverWhatCameInAndAnotherPullWaits) {
  testing::HttpCameraStandIn camera(testing::HttpCameraKind::om, omCard(5));
  PullRig rig(camera.baseUrl());
  CameraConfig config = CameraConfig::create(CameraKind::om, "pw", "TG-7-P-1");
  config.switchOff = false;
  CameraConfig other = CameraConfig::create(CameraKind::gopro, "", "GP");
  // The status line changes again after the stop, so this flag keeps the second pull and the
  // cancel to a single time.
  bool stopped = false;
  rig.services.onActivity = [&] {
    if (!stopped && rig.pull->state().done == 1) {
      stopped = true;
      rig.pull->pull(other);  // one pull at a time: ignored
      rig.pull->cancel();
    }
  };
  rig.pull->pull(config);
  CameraPullState state = rig.pull->state();
  EXPECT_EQ(state.cameraId, config.id);
  EXPECT_EQ(state.step, CameraStep::done) << "a copied file waited: it is handed over";
  // One file is fewer than a full group of three, so this shows that a stop flushes a group that
  // is only partly filled. The other four stay on the card for a later pull.
  EXPECT_EQ(state.added, 1);
  EXPECT_TRUE(state.stopping);
  EXPECT_EQ(rig.services.toasts.back().message, "1 new from the E-M1MarkIII");

  // This time the cancel comes at the first status change, before a file has been copied, so there
  // is nothing to hand over.
  rig.services.onActivity = [&] { rig.pull->cancel(); };
  rig.pull->pull(rig.services.saved.back());
  EXPECT_EQ(rig.pull->state().step, CameraStep::idle) << "nothing waited: the stop ends in idle";
  EXPECT_EQ(rig.services.toasts.size(), 1u) << "and without a toast";
}

TEST(CameraPull, AnUnansweringCameraFailsWithItsText) {
  std::unique_ptr<testing::PtpIpStandIn> gone =
      std::make_unique<testing::PtpIpStandIn>(testing::PtpStandInScript{});
  uint16_t port = gone->port();
  gone.reset();
  PullRig rig;
  CameraConfig config = CameraConfig::create(CameraKind::ptpip, "", "");
  config.host = "127.0.0.1";
  config.port = port;
  rig.pull->pull(config);
  EXPECT_EQ(rig.pull->state().step, CameraStep::failed);
  ASSERT_EQ(rig.services.toasts.size(), 1u);
  EXPECT_EQ(
      rig.services.toasts[0].message,
      "Getting new photos from the Camera did not work. The camera did not answer at its address. Check that "
      "it is on, on your Wi-Fi, and waiting for a computer.");
  // A failure leads the user to the camera's page, where a successful pull opens the album.
  EXPECT_EQ(rig.services.toasts[0].openCameraId, config.id);
}

}  // namespace ombrel::camera::pull_test

namespace ombrel::camera::pull_test {

// Fixed answers for a session that is unlocked and set up, so the router lands on the pages the
// test asks for.
class UnlockedInputs final : public RouterInputs {
 public:
  std::optional<SessionStateKind> session() const override { return SessionStateKind::Unlocked; }
  bool onboardingModeSet() const override { return true; }
};

TEST(CameraPullRoutes, WhatCountsAsShownAndOpeningTheAlbum) {
  // The location has to be the page itself: the edit page below the camera does not count. An
  // album counts only when its id is known, and no location at all counts as nothing shown.
  EXPECT_TRUE(showsCameraOrAlbum("/camera/c1", "c1", std::nullopt));
  EXPECT_FALSE(showsCameraOrAlbum("/camera/c1/edit", "c1", std::nullopt));
  EXPECT_TRUE(showsCameraOrAlbum("/album/a1", "c1", "a1"));
  EXPECT_FALSE(showsCameraOrAlbum("/album/a1", "c1", std::nullopt));
  EXPECT_FALSE(showsCameraOrAlbum(std::nullopt, "c1", "a1"));

  testing::FakeClock clock;
  UnlockedInputs inputs;
  Router router(buildRouteTable(), inputs, clock);
  router.go("/albums");
  router.push("/camera/c1");
  router.push("/camera/c1/edit");
  // The stack is /albums, the camera, its edit page. Opening the album drops the upper two and
  // puts the album on /albums, so a single pop gets back there.
  openImportedAlbum(router, "a1");
  EXPECT_EQ(router.currentLocation(), "/album/a1");
  router.pop();
  EXPECT_EQ(router.currentLocation(), "/albums") << "the pages above the first one were closed";
}

}  // namespace ombrel::camera::pull_test

namespace ombrel::camera::pull_test {

TEST(CameraPullRunner, StatesReachTheUiThread) {
  testing::HttpCameraStandIn camera(testing::HttpCameraKind::om, omCard(2));
  PullRig rig(camera.baseUrl());
  CameraConfig config = CameraConfig::create(CameraKind::om, "pw", "TG-7-P-1");
  config.switchOff = false;
  // Declared outside the block so that it outlives the runner, whose signal writes to it.
  std::vector<CameraStep> steps;
  {
    CameraPullRunner runner(*rig.pull);
    // No receiver object is given, so the lambda runs on whichever thread emits. The list has no
    // lock and is read by the wait below, so the test depends on the signal coming on this thread.
    QObject::connect(&runner, &CameraPullRunner::stateChanged, [&] { steps.push_back(runner.state().step); });
    runner.pull(config);
    EXPECT_TRUE(
        ::ombrel::testing::spinUntil([&] { return !steps.empty() && steps.back() == CameraStep::done; }));
    EXPECT_EQ(runner.state().added, 2);
  }
  // Only the first step, the last one and the presence of getting are checked, so other steps may
  // come between them.
  EXPECT_EQ(steps.front(), CameraStep::joining);
  EXPECT_NE(std::find(steps.begin(), steps.end(), CameraStep::getting), steps.end());
}

}  // namespace ombrel::camera::pull_test

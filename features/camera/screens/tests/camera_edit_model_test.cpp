/*
 * Drives CameraEditModel and scanCodeAgain() through callbacks that only record what they were
 * asked, so a test reads the effects from the rig's lists and counters. In the plain rig saving
 * and removing finish without suspending, and the results can be checked right after the call. The
 * scanning rig joins both ends of a method channel in one process and holds the scan open until
 * the test answers it. Those tests then wait with spinUntil() for the effect before checking it.
 */
#include "features/camera/screens/camera_edit_model.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/channel/method_channel.h"
#include "features/camera/link/camera_host_channel.h"
#include "testing/src/spin_until.h"

namespace ombrel::camera::camera_edit_test {

struct EditRig {
  // An empty list means loaded without cameras; std::nullopt means still loading.
  std::optional<std::vector<CameraConfig>> cameras = std::vector<CameraConfig>{};
  std::vector<CameraConfig> saved;
  std::vector<std::string> removed;
  std::vector<std::string> pulled;
  std::vector<std::pair<std::string, bool>> toasts;
  std::vector<std::string> shown;
  int closed = 0;
  int closedAll = 0;
  // Both flags are read when the callback runs, so a test can let one attempt fail and the next
  // succeed on the same model.
  bool failSave = false;
  bool failRemove = false;

  // The callbacks capture this rig's address, so declare the rig before the model and don't move
  // it.
  CameraEditParts parts() {
    CameraEditParts p;
    p.cameras = [this] { return cameras; };
    p.save = [this](CameraConfig config) -> QCoro::Task<> {
      // Inside a coroutine, the exception comes out where the task is awaited, not at the call.
      if (failSave) throw std::runtime_error("keychain locked");
      saved.push_back(config);
      // Without this the lambda would be no coroutine and would have no task to return.
      co_return;
    };
    p.remove = [this](CameraConfig config) -> QCoro::Task<> {
      if (failRemove) throw std::runtime_error("keychain locked");
      removed.push_back(config.id);
      co_return;
    };
    p.pull = [this](CameraConfig config) { pulled.push_back(config.id); };
    p.toast = [this](std::string message, bool error) { toasts.emplace_back(message, error); };
    p.showCamera = [this](std::string id) { shown.push_back(id); };
    p.close = [this] { ++closed; };
    p.closeAll = [this] { ++closedAll; };
    return p;
  }
};

// The album is set so that a test can see the form carry over a value it was never given.
CameraConfig knownRicoh() {
  CameraConfig config = CameraConfig::create(CameraKind::ricoh, "pw", "GR_12AB34");
  config.albumId = "a1";
  return config;
}

TEST(CameraEdit, AddingStartsWithTheKindAndBackReturnsToIt) {
  EditRig rig;
  CameraEditModel model(std::nullopt, rig.parts());
  EXPECT_TRUE(model.adding());
  EXPECT_FALSE(model.kindChosen());
  EXPECT_EQ(model.title(), "Add a camera");
  // The number is a place in the list of kinds: here 0 is OM, 1 GoPro and 3 PTP/IP. Reordering the
  // kinds breaks these tests.
  model.chooseKind(1);
  EXPECT_EQ(model.kindName(), "gopro");
  EXPECT_FALSE(model.switchOff()) << "only OM cameras switch off by default";
  EXPECT_EQ(model.steps().size(), 3);
  // back() answers whether the screen should leave. The first call only drops the chosen kind and
  // says no; the second has nothing left to undo and says yes.
  EXPECT_FALSE(model.back()) << "back shows the kinds again";
  EXPECT_FALSE(model.kindChosen());
  EXPECT_TRUE(model.back());
}

TEST(CameraEdit, AddingSavesAndOpensTheCamera) {
  EditRig rig;
  CameraEditModel model(std::nullopt, rig.parts());
  model.chooseKind(0);
  EXPECT_FALSE(model.canSave());
  // The blanks around the name must be gone from the saved camera.
  model.setSsid(QStringLiteral(" TG-7-P-1234 "));
  model.setPassword(QStringLiteral("secret"));
  ASSERT_TRUE(model.canSave());
  model.save();
  ASSERT_EQ(rig.saved.size(), 1u);
  EXPECT_EQ(rig.saved[0].ssid, "TG-7-P-1234");
  EXPECT_EQ(rig.shown, std::vector<std::string>{rig.saved[0].id});
  EXPECT_TRUE(rig.pulled.empty()) << "a camera with a network waits for the owner";
  // A good save leaves this flag set, which keeps canSave() false, so a second tap cannot save
  // again while the screen closes.
  EXPECT_TRUE(model.saving()) << "the screen is leaving";
}

// With only an address there is no camera network to join first, so the pull starts right after
// the save.
TEST(CameraEdit, APtpIpCameraByAddressPullsAtOnce) {
  EditRig rig;
  CameraEditModel model(std::nullopt, rig.parts());
  model.chooseKind(3);
  model.setAddress(QStringLiteral("192.168.1.20"));
  // Above 65535, the highest port, so the otherwise complete form cannot be saved.
  model.setPort(QStringLiteral("99999"));
  EXPECT_TRUE(model.portInvalid());
  EXPECT_FALSE(model.canSave());
  // This is the default port, which is stored as none.
  model.setPort(QStringLiteral("15740"));
  model.save();
  ASSERT_EQ(rig.saved.size(), 1u);
  EXPECT_EQ(rig.saved[0].port, std::nullopt);
  EXPECT_EQ(rig.pulled, std::vector<std::string>{rig.saved[0].id});
}

TEST(CameraEdit, AFailedSaveKeepsTheFormAndSaysSo) {
  EditRig rig;
  rig.failSave = true;
  CameraEditModel model(std::nullopt, rig.parts());
  model.chooseKind(2);
  model.setSsid(QStringLiteral("GR_1"));
  // Unlike a good save, a failed one clears the saving flag, so the owner can try again with the
  // typed text still there.
  model.save();
  ASSERT_EQ(rig.toasts.size(), 1u);
  EXPECT_TRUE(rig.toasts[0].second);
  EXPECT_FALSE(rig.toasts[0].first.empty());
  EXPECT_FALSE(model.saving());
  EXPECT_TRUE(model.canSave());
  EXPECT_EQ(model.ssid(), "GR_1");
  EXPECT_TRUE(rig.shown.empty());
}

TEST(CameraEdit, AKnownCameraIsChangedOrRemoved) {
  EditRig rig;
  const CameraConfig ricoh = knownRicoh();
  // The form opens before the list has loaded. Its id cannot be found yet, so it acts as adding
  // until camerasChanged() looks the id up again.
  rig.cameras = std::nullopt;
  CameraEditModel model(ricoh.id, rig.parts());
  EXPECT_TRUE(model.adding()) << "not loaded yet";
  rig.cameras = std::vector<CameraConfig>{ricoh};
  model.camerasChanged();
  EXPECT_FALSE(model.adding());
  EXPECT_EQ(model.title(), "Ricoh GR");
  EXPECT_EQ(model.ssid(), "GR_12AB34");
  model.setPassword(QStringLiteral("new"));
  model.setDeleteAfterBackup(true);
  EXPECT_TRUE(model.back()) << "going back from a known camera leaves";
  model.save();
  ASSERT_EQ(rig.saved.size(), 1u);
  EXPECT_EQ(rig.saved[0].id, ricoh.id);
  // The form does not show the album; losing it here would cut the camera off from its album.
  EXPECT_EQ(rig.saved[0].albumId, "a1");
  EXPECT_TRUE(rig.saved[0].deleteAfterBackup);
  // Changing a camera closes just the form, while removing it closes all pages, as the camera's
  // own page has nothing left to show.
  EXPECT_EQ(rig.closed, 1);

  // A failed removal leaves every page open and says so; the same model must then manage a second
  // try.
  rig.failRemove = true;
  model.remove();
  EXPECT_EQ(rig.closedAll, 0);
  ASSERT_EQ(rig.toasts.size(), 1u);
  rig.failRemove = false;
  model.remove();
  EXPECT_EQ(rig.removed, std::vector<std::string>{ricoh.id});
  EXPECT_EQ(rig.closedAll, 1);
}

// Declared ahead because ScanRig::parts() calls countedScan(), whose body needs the complete
// ScanRig.
struct ScanRig;
QCoro::Task<std::optional<CameraCode>> countedScan(ScanRig* rig);

// A camera's code read through a host whose answer the test gives when it likes.
struct ScanRig : EditRig {
  int reads = 0;
  // Stands before both channels, which are built on it and, as members go in reverse order,
  // destroyed before it.
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("camera"), ChannelSide::Host};
  std::shared_ptr<MethodChannel> app =
      std::make_shared<MethodChannel>(registry, channelName("camera"), ChannelSide::App);
  // Holds the reply of the latest call. The handler stores it instead of answering, which keeps
  // the scan running.
  std::optional<ChannelResult> pending;

  ScanRig() {
    host.setCallHandler([this](const MethodCall&, const ChannelResult& result) { pending = result; });
  }
  // Hides the base's parts(), which is not virtual, so call it on a ScanRig to get a form that can
  // scan.
  CameraEditParts parts() {
    CameraEditParts p = EditRig::parts();
    // The rig is passed as a parameter, which lives in the coroutine itself. A capture used across
    // the await would go with this lambda when a model is destroyed in the middle of a scan.
    p.readCode = [this] { return countedScan(this); };
    return p;
  }
  // Answers the scan that is waiting and lets its answer arrive.
  bool answer(ChannelReply reply) {
    // The request must have reached the host before there is a reply to give; false means it never
    // came. True does not yet mean that the model has taken the answer, so the tests wait once
    // more.
    if (!testing::spinUntil([&] { return pending.has_value(); })) return false;
    pending->reply(std::move(reply));
    pending.reset();
    return true;
  }
};

// TG-7-P-12345678 with the password 12345678, and the Bluetooth name OM-1 with the passcode 0000.
// Counts the reads that ended, after whoever awaited them has gone on.
QCoro::Task<std::optional<CameraCode>> countedScan(ScanRig* rig) {
  auto code = co_await scanCameraCode(
      rig->app, [rig](const std::string& text) { rig->toasts.emplace_back(text, true); });
  ++rig->reads;
  co_return code;
}

const char* const kOmCode = "OIS3,x,y,CP1Y1G1-+*%$ZYX,-+*%$ZYX,HJ1-,////";

TEST(CameraEditScan, AddingAnOmCameraByItsCodeSavesAndOpensIt) {
  ScanRig rig;
  CameraEditModel model(std::nullopt, rig.parts());
  model.chooseKind(1);
  EXPECT_FALSE(model.scans()) << "a GoPro shows no code";
  model.back();
  model.chooseKind(0);
  ASSERT_TRUE(model.scans());
  model.scan();
  EXPECT_TRUE(model.scanning());
  EXPECT_FALSE(model.canSave()) << "no saving while a scan runs";
  ASSERT_TRUE(rig.answer(ChannelReply::success(std::string(kOmCode))));
  // Nobody calls save() here: while adding, a code that was read is saved by itself.
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.saved.empty(); }));
  EXPECT_FALSE(model.scanning());
  EXPECT_EQ(rig.saved[0].ssid, "TG-7-P-12345678");
  EXPECT_EQ(rig.saved[0].password, "12345678");
  EXPECT_EQ(rig.saved[0].bluetoothName, "OM-1");
  EXPECT_EQ(rig.saved[0].bluetoothPasscode, "0000");
  EXPECT_EQ(rig.shown, std::vector<std::string>{rig.saved[0].id});
  EXPECT_TRUE(rig.pulled.empty()) << "a camera with a network waits for the owner";
}

TEST(CameraEditScan, NoCodeOrAGoneScreenChangesNothing) {
  const std::pair<const char*, ChannelReply> answers[] = {
      {"cancelled", ChannelReply::success()},
      {"not a code", ChannelReply::success(std::string("https://example.com"))},
      {"refused", ChannelReply::error("no_camera")},
  };
  // An empty success, a text that is no camera code and an error must all end the scan and leave
  // the typed name alone.
  for (const auto& [what, reply] : answers) {
    ScanRig rig;
    CameraEditModel model(std::nullopt, rig.parts());
    model.chooseKind(0);
    model.setSsid(QStringLiteral("typed"));
    model.scan();
    ASSERT_TRUE(rig.answer(reply)) << what;
    ASSERT_TRUE(testing::spinUntil([&] { return !model.scanning(); })) << what;
    EXPECT_EQ(model.ssid(), "typed") << what;
    EXPECT_TRUE(rig.saved.empty()) << what;
  }

  ScanRig rig;
  // On the heap, so that the model can be destroyed while its scan still waits.
  auto model = std::make_unique<CameraEditModel>(std::nullopt, rig.parts());
  model->chooseKind(0);
  model->scan();
  model.reset();
  ASSERT_TRUE(rig.answer(ChannelReply::success(std::string(kOmCode))));
  // With the model gone, the count is the only sign that the scan ended. Without this wait the
  // checks below would pass before the code had arrived.
  ASSERT_TRUE(testing::spinUntil([&] { return rig.reads == 1; }));
  EXPECT_TRUE(rig.saved.empty()) << "a code read after the screen went is dropped";
  EXPECT_TRUE(rig.shown.empty());
}

// A scan for a known camera fills the form and leaves saving to the owner. The Bluetooth name
// belongs to the scanned network: it is saved if that name stays and dropped if another is typed
// over it.
TEST(CameraEditScan, AKnownCameraTakesTheCodeOnlyWhenSaved) {
  for (const bool keepsNetwork : {true, false}) {
    ScanRig rig;
    const CameraConfig om = CameraConfig::create(CameraKind::om, "old", "TG-7-P-OLD");
    rig.cameras = std::vector<CameraConfig>{om};
    CameraEditModel model(om.id, rig.parts());
    model.scan();
    ASSERT_TRUE(rig.answer(ChannelReply::success(std::string(kOmCode))));
    ASSERT_TRUE(testing::spinUntil([&] { return !model.scanning(); }));
    EXPECT_EQ(model.ssid(), "TG-7-P-12345678");
    EXPECT_EQ(model.password(), "12345678");
    EXPECT_TRUE(rig.saved.empty());
    EXPECT_EQ(rig.toasts, (std::vector<std::pair<std::string, bool>>{
                              {"Read from the camera's code. Save to keep it.", false}}));
    if (!keepsNetwork) model.setSsid(QStringLiteral("TG-7-P-OTHER"));
    model.save();
    ASSERT_EQ(rig.saved.size(), 1u);
    EXPECT_EQ(rig.saved[0].id, om.id);
    EXPECT_EQ(rig.saved[0].bluetoothName, keepsNetwork ? std::optional<std::string>("OM-1") : std::nullopt);
  }
}

TEST(CameraEditScan, ScanningAgainSavesTheNewNetworkThenPulls) {
  CameraConfig om = CameraConfig::create(CameraKind::om, "old", "TG-7-P-OLD");
  // Address and port are set only so that the checks below can see the scan clear them.
  om.host = "192.168.0.10";
  om.port = 15741;
  for (const bool failSave : {false, true}) {
    ScanRig rig;
    rig.failSave = failSave;
    scanCodeAgain(om, rig.parts());
    ASSERT_TRUE(rig.answer(ChannelReply::success(std::string(kOmCode))));
    // Either outcome ends the wait: a saved camera, or the message about the failed save.
    ASSERT_TRUE(testing::spinUntil([&] { return !rig.saved.empty() || !rig.toasts.empty(); }));
    if (failSave) {
      EXPECT_TRUE(rig.pulled.empty()) << "no pull after a failed save";
      ASSERT_EQ(rig.toasts.size(), 1u);
      EXPECT_TRUE(rig.toasts[0].second);
      EXPECT_NE(rig.toasts[0].first.find("save the camera"), std::string::npos) << rig.toasts[0].first;
      // Nothing was saved in this round, so the checks below must not look at saved[0].
      continue;
    }
    ASSERT_EQ(rig.saved.size(), 1u);
    EXPECT_EQ(rig.saved[0].id, om.id);
    EXPECT_EQ(rig.saved[0].ssid, "TG-7-P-12345678");
    EXPECT_EQ(rig.saved[0].bluetoothPasscode, "0000");
    EXPECT_EQ(rig.saved[0].host, std::nullopt);
    EXPECT_EQ(rig.saved[0].port, std::nullopt);
    EXPECT_EQ(rig.pulled, std::vector<std::string>{om.id});
  }
  ScanRig rig;
  scanCodeAgain(om, rig.parts());
  ASSERT_TRUE(rig.answer(ChannelReply::success()));
  ASSERT_TRUE(testing::spinUntil([&] { return rig.reads == 1; }));
  EXPECT_TRUE(rig.saved.empty() && rig.pulled.empty()) << "a cancelled scan";
}

// Here the list is loaded but lacks the id, and the form falls back to adding instead of waiting
// for the camera.
TEST(CameraEdit, AnUnknownIdAddsACamera) {
  EditRig rig;
  rig.cameras = std::vector<CameraConfig>{knownRicoh()};
  CameraEditModel model(std::string("gone"), rig.parts());
  EXPECT_TRUE(model.adding());
  EXPECT_EQ(model.title(), "Add a camera");
  EXPECT_FALSE(model.kindChosen());
}

}  // namespace ombrel::camera::camera_edit_test

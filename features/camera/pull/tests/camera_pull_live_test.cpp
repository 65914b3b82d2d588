// One pull through the app's own wiring: the real import controller on a real library session, the
// keychain of the device, and the PTP/IP stand-in camera on loopback.
#include "features/camera/pull/camera_pull_wiring.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "features/camera/known/camera_known.h"
#include "features/folder_import/control/import_controller.h"
#include "features/upload/providers/upload_gate.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/cameras/ptpip_stand_in.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"

namespace ombrel::camera::pull_live_test {

std::string jpegOf(Qt::GlobalColor colour) {
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes.toStdString();
}

TEST(CameraPullWired, APullQueuesTheFilesIntoTheCamerasAlbumAndRecordsThemTaken) {
  testing::Device device;
  testing::await(device.session().create(testing::memoryHome(), testing::kPassphrase));
  device.extraOverrides = folder_import::folderImportRootOverrides();
  device.restart();
  device.start();
  auto db = device.container().read(databaseProvider);
  // The uploads wait, so the queue shows what the pull handed over.
  db->putKv("uploadsPaused", "1");

  testing::PtpStandInScript script;
  script.objects = {
      {.handle = 1, .format = 0x3001, .name = "100MSDCF"},
      {.handle = 2,
       .parent = 1,
       .name = "DSC00001.JPG",
       .captureDate = "20240305T070809",
       .data = jpegOf(Qt::red)},
      {.handle = 3,
       .parent = 1,
       .name = "DSC00002.JPG",
       .captureDate = "20240305T070810",
       .data = jpegOf(Qt::blue)},
  };
  testing::PtpIpStandIn camera(script);
  CameraConfig config = CameraConfig::create(CameraKind::ptpip, "", "");
  config.host = "127.0.0.1";
  config.port = camera.port();

  auto imports = device.container().read(folder_import::importControllerProvider);
  std::vector<std::string> lines;
  QObject::connect(imports.get(), &folder_import::ImportController::stateChanged, [&] {
    auto line = imports->state().activity.find("camera");
    if (line != imports->state().activity.end()) lines.push_back(line->second);
  });
  auto pull = device.container().read(cameraPullProvider);
  pull->pull(config);
  ASSERT_TRUE(testing::spinUntil([&] { return !pull->running(); }));
  const CameraPullState state = pull->state();
  ASSERT_EQ(state.step, CameraStep::done) << state.message.value_or("");
  EXPECT_EQ(state.added, 2);
  ASSERT_TRUE(state.albumId);

  const int64_t queued = db->call([&](sync::db::DbContext& context) {
    return sync::db::countOf(context, "SELECT COUNT(*) FROM upload_queue WHERE collection_id = ?",
                             {sync::db::DbValue(*state.albumId)});
  });
  EXPECT_EQ(queued, 2) << "both photos wait for their uploads in the camera's album";
  EXPECT_EQ(CameraTaken::load(*db, config.id).files.size(), 2u) << "and both count as taken";
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Adding 2 of 2 from ", 0), 0u) << lines.back();
  EXPECT_FALSE(imports->state().activity.count("camera")) << "the status line is cleared at the end";

  auto cameras = device.container().read(camerasProvider)->cameras();
  ASSERT_TRUE(cameras);
  ASSERT_EQ(cameras->size(), 1u);
  EXPECT_EQ(cameras->front().lastPullCount, 2) << "the last pull is kept with the camera";
  EXPECT_EQ(cameras->front().albumId, state.albumId);
  ASSERT_TRUE(cameras->front().serialHash) << "the camera's identity was kept";
  const std::string deviceId = testing::await(device.container().future(deviceIdProvider));
  EXPECT_TRUE(sync::db::librarySetting(*db, "camera.taken/" + *cameras->front().serialHash + "/" + deviceId))
      << "what this device took is shared with the library's devices";
}

}  // namespace ombrel::camera::pull_live_test

namespace ombrel::camera::pull_live_test {

// A camera on the camera's own Wi-Fi, found at the router address the host names: uploads wait while this
// device is away and go on when it is back.
TEST(CameraPullWired, ACameraOnItsOwnWifiHoldsTheUploadsUntilThePullEnds) {
  ChannelRegistry registry;
  MethodChannel host(registry, channelName("camera"), ChannelSide::Host);
  // The camera is reachable while this device is on its network: from the join to the leave.
  std::unique_ptr<testing::PtpIpStandIn> camera;
  bool joined = false;
  std::vector<std::string> asked;
  host.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    asked.push_back(call.method);
    if (call.method == "join") joined = true;
    if (call.method == "leave") {
      joined = false;
      camera.reset();
    }
    if (call.method == "gateway" && joined) return result.success("127.0.0.1");
    result.success();
  });
  // The pauses of the link (the camera's answer, the network settling after the leave) pass at once.
  testing::FakeClock pauses;
  testing::Device device;
  testing::await(device.session().create(testing::memoryHome(), testing::kPassphrase));
  device.extraOverrides = folder_import::folderImportRootOverrides();
  device.extraOverrides.push_back(cameraChannelsProvider.overrideWithValue(&registry));
  device.extraOverrides.push_back(cameraPullClockProvider.overrideWithValue(&pauses));
  device.restart();
  device.start();
  device.container().read(databaseProvider)->putKv("uploadsPaused", "1");

  testing::PtpStandInScript script;
  script.objects = {
      {.handle = 1, .name = "DSC00001.JPG", .captureDate = "20240305T070809", .data = jpegOf(Qt::green)}};
  camera = std::make_unique<testing::PtpIpStandIn>(script);
  CameraConfig config = CameraConfig::create(CameraKind::ptpip, "pw", "DIRECT-GR");
  config.port = camera->port();

  std::vector<std::optional<std::string>> holds;
  auto watching =
      device.container().read(uploadHoldProvider)->onChange([&](const std::optional<std::string>& text) {
        holds.push_back(text);
      });
  auto pull = device.container().read(cameraPullProvider);
  pull->pull(config);
  ASSERT_TRUE(testing::spinUntil([&] { return !pull->running(); }));
  ASSERT_EQ(pull->state().step, CameraStep::done) << pull->state().message.value_or("");
  EXPECT_EQ(pull->state().added, 1);
  EXPECT_EQ(asked.front(), "gateway");
  auto joinedAt = std::find(asked.begin(), asked.end(), "join");
  EXPECT_NE(joinedAt, asked.end());
  EXPECT_NE(std::find(joinedAt, asked.end(), "leave"), asked.end()) << "the network is given back";
  EXPECT_EQ(holds, (std::vector<std::optional<std::string>>{std::string(kCameraWifiHold), std::nullopt}));
  EXPECT_EQ(device.container().read(uploadHoldProvider)->state(), std::nullopt);
}

}  // namespace ombrel::camera::pull_live_test

namespace ombrel::camera::pull_live_test {

// The app goes while the pull's worker waits for the UI thread: the wait ends, the worker ends, and the
// work it had posted never reaches the container that is gone.
TEST(CameraPullWired, ClosingTheAppWhileAPullWaitsForTheUiEndsThePull) {
  testing::PtpStandInScript script;
  script.objects = {{.handle = 1, .name = "DSC00001.JPG", .captureDate = "20240305T070809", .data = "x"}};
  testing::PtpIpStandIn camera(script);
  CameraConfig config = CameraConfig::create(CameraKind::ptpip, "", "");
  config.host = "127.0.0.1";
  config.port = camera.port();
  auto device = std::make_unique<testing::Device>();
  testing::await(device->session().create(testing::memoryHome(), testing::kPassphrase));
  device->extraOverrides = folder_import::folderImportRootOverrides();
  device->restart();
  device->start();
  auto pull = device->container().read(cameraPullProvider);
  pull->pull(config);  // its first question waits for this thread, which does not turn its loop
  EXPECT_TRUE(pull->running());
  pull.reset();
  device.reset();  // drops the container and then turns the loop once
  SUCCEED() << "the worker ended and nothing it posted ran";
}

}  // namespace ombrel::camera::pull_live_test

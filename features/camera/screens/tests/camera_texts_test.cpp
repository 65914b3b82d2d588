/*
 * Checks the wording, buttons, icons and progress that a camera's panel and an album's strip show,
 * by calling plain functions with a CameraConfig, a CameraPullState and a fixed time. No window or
 * event loop is involved. The early tests take the text functions one at a time; the later ones
 * take cameraPanel and cameraStrip, which join those texts with button flags and also sort out
 * whether the pull belongs to the camera at hand. Texts are compared as whole strings, so a change
 * of wording has to be made here too.
 */
#include "features/camera/screens/camera_texts.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

namespace ombrel::camera::camera_texts_test {

// Built in local time, like the pull times in the cases below, so both sides of a day comparison
// use the same calendar whatever zone the machine is in.
const int64_t kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();

// The camera most cases start from. It sets no last pull, album or Bluetooth pairing, so a test
// that needs one adds it to its own copy.
CameraConfig omCamera() {
  CameraConfig config;
  config.id = "c1";
  config.ssid = "OM-1-P-ABCD";
  config.kind = CameraKind::om;
  return config;
}

// The count is optional because a pull time can be known without one; the cases check that a
// missing count reads the same as 0.
CameraConfig pulledAt(QDateTime when, std::optional<int64_t> count) {
  CameraConfig config = omCamera();
  config.lastPullMs = when.toMSecsSinceEpoch();
  config.lastPullCount = count;
  return config;
}

// The default locale belongs to the whole process, and the expected texts are British English,
// such as "3 Mar" with the day first. TearDown puts the C locale in place so that tests running
// later do not inherit this one.
class CameraTexts : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(CameraTexts, LastPullLineCountsCalendarDays) {
  EXPECT_EQ(lastPullText(omCamera(), kNoon), "Not used yet");
  // Has to be the date of kNoon, since the cases count their days from it.
  const QDate today(2026, 3, 10);
  struct Case {
    QDateTime when;
    std::optional<int64_t> count;
    std::string line;
  };
  // Seen from noon on 10 March, 23:59 on the 9th is 12 hours and 1 minute back and 00:00 on the
  // 9th is 36 hours back, yet both are yesterday. Dividing the elapsed time by 24 hours would give
  // 0 days for the first, so the dates themselves must be compared. A pull a week back is named by
  // its date.
  const Case cases[] = {
      {QDateTime(today, QTime(0, 1)), 0, "Last time today, nothing new"},
      {QDateTime(today, QTime(11, 0)), std::nullopt, "Last time today, nothing new"},
      // Later than now (another device's clock): still today.
      {QDateTime(today.addDays(2), QTime(9, 0)), 1, "Last time today, 1 new"},
      {QDateTime(today.addDays(-1), QTime(23, 59)), 12, "Last time yesterday, 12 new"},
      {QDateTime(today.addDays(-1), QTime(0, 0)), 12, "Last time yesterday, 12 new"},
      {QDateTime(QDate(2026, 3, 3), QTime(18, 0)), 5, "Last time 3 Mar, 5 new"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lastPullText(pulledAt(c.when, c.count), kNoon), c.line) << c.line;
}

// A pull state carries the id of its camera. For another camera shownPullState gives the default
// state, while busyElsewhere tells whether that other pull is still running: true for c1 while c2
// is getting, false once c2 has failed.
TEST_F(CameraTexts, OnlyThisCamerasPullShows) {
  const CameraPullState other{.cameraId = "c2", .step = CameraStep::getting, .done = 1, .total = 4};
  EXPECT_EQ(shownPullState(other, "c1"), CameraPullState{});
  EXPECT_TRUE(busyElsewhere(other, "c1"));
  EXPECT_FALSE(busyElsewhere(other, "c2"));
  const CameraPullState ended{.cameraId = "c2", .step = CameraStep::failed};
  EXPECT_FALSE(busyElsewhere(ended, "c1")) << "a settled pull blocks nobody";
  // An ended pull still reaches its own camera unchanged, so the failure can be shown there.
  EXPECT_EQ(shownPullState(ended, "c2"), ended);
}

// Each case gives one state to both text functions. They differ mostly once a pull is done: the
// panel makes the result its title, while the strip keeps the camera's name as title and joins the
// results with commas in the detail.
TEST_F(CameraTexts, PanelAndStripTextsOfEachStep) {
  // A camera reached by address has no network name, so its joining step speaks of looking for the
  // camera instead of joining its Wi-Fi.
  CameraConfig ptp = omCamera();
  ptp.kind = CameraKind::ptpip;
  ptp.ssid = "";
  struct Case {
    const char* what;
    CameraConfig config;
    CameraPullState state;
    CameraStepText panel;
    CameraStepText strip;
  };
  const auto none = std::nullopt;
  // The states leave cameraId out because these functions take the state as given and do not match
  // it to the config. Fields left out keep their defaults, so "getting nothing" has a total of 0
  // and reads "Nothing new on the card", not "Getting 0 of 0". Sizes use decimal units: 2,500,000
  // bytes is 2.5 MB.
  const Case cases[] = {
      {"idle", omCamera(), {}, {"OM-1", "Not used yet"}, {"OM-1", "Not used yet"}},
      {"waking",
       omCamera(),
       {.step = CameraStep::waking},
       {"Waking the camera", "Over Bluetooth, so it opens its Wi-Fi."},
       {"Waking the camera", "over Bluetooth"}},
      {"joining by network",
       omCamera(),
       {.step = CameraStep::joining},
       {"Joining the camera's Wi-Fi", none},
       {"Joining the camera's Wi-Fi", none}},
      {"joining by address",
       ptp,
       {.step = CameraStep::joining},
       {"Looking for the camera", none},
       {"Looking for the camera", none}},
      {"waiting for join",
       omCamera(),
       {.step = CameraStep::waitingForJoin},
       {"Pick the camera's network",
        "In the Wi-Fi menu, choose OM-1-P-ABCD. Ombrel goes on as soon as the camera answers."},
       {"Pick the camera's network", "OM-1-P-ABCD in the Wi-Fi menu; this goes on once it answers"}},
      {"looking ptpip",
       ptp,
       {.step = CameraStep::looking},
       {"Looking at the card", "If the camera asks, confirm Ombrel on its screen."},
       {"Looking at the card", none}},
      {"looking om",
       omCamera(),
       {.step = CameraStep::looking},
       {"Looking at the card", none},
       {"Looking at the card", none}},
      {"getting nothing",
       omCamera(),
       {.step = CameraStep::getting},
       {"Nothing new on the card", none},
       {"Nothing new on the card", none}},
      {"getting",
       omCamera(),
       {.step = CameraStep::getting, .done = 1, .total = 1, .bytes = 2'500'000},
       {"Getting 1 of 1", "2.5 MB"},
       {"Getting 1 of 1", "2.5 MB"}},
      {"done one",
       omCamera(),
       {.step = CameraStep::done, .added = 1},
       {"1 new photo", none},
       {"OM-1", "1 new photo"}},
      {"done all parts",
       omCamera(),
       {.step = CameraStep::done, .added = 3, .removed = 2, .problems = 1, .backOnOwnNetwork = false},
       {"3 new photos",
        "2 removed from the camera. 1 could not be read; the next try gets them. Switch this computer back "
        "to "
        "your Wi-Fi."},
       {"OM-1",
        "3 new photos, 2 removed from the camera, 1 could not be read, switch this computer back to "
        "your Wi-Fi"}},
      {"done nothing away",
       omCamera(),
       {.step = CameraStep::done, .backOnOwnNetwork = false},
       {"Nothing new on the card", "Switch this computer back to your Wi-Fi."},
       {"OM-1", "Nothing new on the card, switch this computer back to your Wi-Fi"}},
      {"failed",
       omCamera(),
       {.step = CameraStep::failed, .message = "Unlock the library first."},
       {"That did not work", "Unlock the library first."},
       {"That did not work", "Unlock the library first."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cameraPanelText(c.config, c.state, kNoon), c.panel) << c.what;
    EXPECT_EQ(cameraStripText(c.config, c.state, kNoon), c.strip) << c.what;
  }
}

// The third argument and the camera's Bluetooth details decide together whether the hint may
// promise to wake the camera: with either one absent it asks for the Wi-Fi to be switched on by
// hand. The hint shows before a pull and after a failed one, when there is something to prepare.
TEST_F(CameraTexts, HintFollowsKindWakingAndNetwork) {
  CameraConfig om = omCamera();
  // Starts with a space because it is appended to another sentence. The hint for the camera
  // reached by address does without it.
  const std::string away =
      " This computer leaves its Wi-Fi while it talks to the camera and goes back to it afterwards; uploads "
      "wait until then.";
  EXPECT_EQ(cameraPanelHint(om, {}, true),
            "Switch on the camera's Wi-Fi first: open its connection to a smartphone." + away)
      << "no Bluetooth pairing known";
  om.bluetoothName = "OM-1-ABCD";
  om.bluetoothPasscode = "123456";
  EXPECT_EQ(cameraPanelHint(om, {}, false),
            "Switch on the camera's Wi-Fi first: open its connection to a smartphone." + away);
  // The failed step keeps the hint, as the user is about to try again; done and getting drop it.
  EXPECT_EQ(cameraPanelHint(om, {.step = CameraStep::failed}, true),
            "Ombrel wakes the camera over Bluetooth when its Bluetooth and Power-off Standby are on. If not, "
            "switch on its Wi-Fi first: open its connection to a smartphone." +
                away);
  EXPECT_EQ(cameraPanelHint(om, {.step = CameraStep::done}, true), std::nullopt);
  EXPECT_EQ(cameraPanelHint(om, {.step = CameraStep::getting}, true), std::nullopt);
  CameraConfig ptp = omCamera();
  ptp.kind = CameraKind::ptpip;
  ptp.ssid = "";
  EXPECT_EQ(
      cameraPanelHint(ptp, {}, true),
      "Put the camera in its mode for connecting to a computer first. The first time, it may ask on its "
      "screen whether to trust Ombrel.");
  CameraConfig gopro = omCamera();
  gopro.kind = CameraKind::gopro;
  EXPECT_EQ(cameraPanelHint(gopro, {}, true),
            "Switch on the camera's Wireless Connections first, and keep it awake." + away);
}

TEST_F(CameraTexts, PanelButtonsFollowTheStep) {
  CameraConfig gopro = omCamera();
  gopro.kind = CameraKind::gopro;
  // The state names c2 while the config is c1, so the panel stays idle and shows no bar. Only
  // starting a pull is blocked; the settings stay open.
  const CameraPanel elsewhere =
      cameraPanel(omCamera(), {.cameraId = "c2", .step = CameraStep::getting, .total = 3}, true, kNoon);
  EXPECT_EQ(elsewhere.text.title, "OM-1");
  EXPECT_TRUE(elsewhere.pullButton);
  EXPECT_FALSE(elsewhere.pullEnabled);
  EXPECT_TRUE(elsewhere.settingsEnabled);
  EXPECT_FALSE(elsewhere.bar);

  const CameraPanel waiting =
      cameraPanel(omCamera(), {.cameraId = "c1", .step = CameraStep::waitingForJoin}, true, kNoon);
  // While waiting, the bar is shown but progress is empty, which stands for a running bar without
  // a value.
  EXPECT_TRUE(waiting.wifiButton && waiting.stopButton && waiting.stopEnabled && waiting.bar);
  EXPECT_FALSE(waiting.pullButton || waiting.settingsEnabled || waiting.hint);
  EXPECT_EQ(waiting.progress, std::nullopt);

  const CameraPanel stopping = cameraPanel(
      omCamera(), {.cameraId = "c1", .step = CameraStep::getting, .done = 1, .total = 4, .stopping = true},
      true, kNoon);
  EXPECT_FALSE(stopping.stopEnabled);
  // One of four files gives 1 / 4 = 0.25, which binary floating point holds exactly, so a plain
  // equality check works.
  EXPECT_EQ(stopping.progress, 0.25);

  // notJoined offers a new scan for the OM camera, whose code can be scanned, but not for the
  // GoPro given the same state.
  const CameraPullState notJoined{.cameraId = "c1", .step = CameraStep::failed, .notJoined = true};
  const CameraPanel omFailed = cameraPanel(omCamera(), notJoined, true, kNoon);
  EXPECT_TRUE(omFailed.scanAgain && omFailed.error && omFailed.pullEnabled);
  EXPECT_EQ(omFailed.pullLabel, "Try again");
  EXPECT_EQ(omFailed.icon, CameraPanel::Icon::error);
  EXPECT_TRUE(omFailed.hint);
  EXPECT_FALSE(cameraPanel(gopro, notJoined, true, kNoon).scanAgain);

  const CameraPanel done = cameraPanel(
      omCamera(), {.cameraId = "c1", .step = CameraStep::done, .added = 1, .albumId = "a1"}, true, kNoon);
  EXPECT_TRUE(done.openAlbum);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(done.text, (CameraStepText{"1 new photo", std::nullopt}));
  EXPECT_EQ(done.hint, std::nullopt);
  EXPECT_EQ(done.pullLabel, "Get new photos");
  // An album id alone is not enough for the album button; added must be above 0 as well.
  EXPECT_FALSE(
      cameraPanel(omCamera(), {.cameraId = "c1", .step = CameraStep::done, .albumId = "a1"}, true, kNoon)
          .openAlbum)
      << "nothing added";
  EXPECT_EQ(cameraPanel(gopro, {}, true, kNoon).icon, CameraPanel::Icon::videoCamera);
}

// The strip follows the same steps as the panel. Its settled flag means that no pull of this
// camera is running, so it is true for idle and failed, and also while another camera is being
// pulled.
TEST_F(CameraTexts, StripButtonsFollowTheStep) {
  CameraConfig gopro = omCamera();
  gopro.kind = CameraKind::gopro;
  const CameraStrip idle = cameraStrip(gopro, {}, kNoon);
  EXPECT_TRUE(idle.settled && idle.pullEnabled);
  EXPECT_EQ(idle.icon, CameraPanel::Icon::videoCamera);
  EXPECT_EQ(idle.pullLabel, "Get new photos");
  EXPECT_EQ(idle.pullIcon, "download");

  const CameraStrip elsewhere =
      cameraStrip(omCamera(), {.cameraId = "c2", .step = CameraStep::getting, .done = 1, .total = 3}, kNoon);
  EXPECT_EQ(elsewhere.text, (CameraStepText{"OM-1", "Not used yet"}));
  EXPECT_TRUE(elsewhere.settled);
  EXPECT_FALSE(elsewhere.pullEnabled) << "one pull at a time";
  EXPECT_EQ(elsewhere.progress, std::nullopt);

  const CameraStrip waiting =
      cameraStrip(omCamera(), {.cameraId = "c1", .step = CameraStep::waitingForJoin}, kNoon);
  EXPECT_FALSE(waiting.settled);
  EXPECT_TRUE(waiting.wifiButton && waiting.stopEnabled);
  EXPECT_EQ(waiting.stopLabel, "Stop");
  EXPECT_EQ(waiting.progress, std::nullopt) << "a running bar without a value";

  const CameraStrip stopping = cameraStrip(
      omCamera(), {.cameraId = "c1", .step = CameraStep::getting, .done = 1, .total = 4, .stopping = true},
      kNoon);
  // Once stopping is set the stop button is disabled and its label changes, but the progress keeps
  // its last value.
  EXPECT_FALSE(stopping.wifiButton || stopping.stopEnabled);
  EXPECT_EQ(stopping.stopLabel, "Stopping");
  EXPECT_EQ(stopping.progress, 0.25);

  const CameraStrip failed =
      cameraStrip(gopro, {.cameraId = "c1", .step = CameraStep::failed, .message = "No answer."}, kNoon);
  EXPECT_TRUE(failed.error && failed.settled && failed.pullEnabled);
  EXPECT_EQ(failed.icon, CameraPanel::Icon::error);
  EXPECT_EQ(failed.pullLabel, "Try again");
  EXPECT_EQ(failed.pullIcon, "refresh");
}

TEST_F(CameraTexts, AnAlbumShowsTheFirstCameraThatFillsIt) {
  CameraConfig first = omCamera();
  first.albumId = "a1";
  CameraConfig second = omCamera();
  second.id = "c2";
  second.albumId = "a1";
  CameraConfig other = omCamera();
  other.id = "c3";
  other.albumId = "a2";
  CameraConfig none = omCamera();
  none.id = "c4";
  // The camera without an album comes first and two cameras share a1, so the lookup has to skip
  // the one and keep the list's order for the others: a1 gives c1, not c2.
  const std::vector<CameraConfig> cameras{none, first, second, other};
  EXPECT_EQ(cameraForAlbum(cameras, "a1")->id, "c1");
  EXPECT_EQ(cameraForAlbum(cameras, "a2")->id, "c3");
  EXPECT_EQ(cameraForAlbum(cameras, "a3"), std::nullopt);
  EXPECT_EQ(cameraForAlbum(cameras, ""), std::nullopt) << "a camera without an album fills none";
  EXPECT_EQ(cameraForAlbum(std::nullopt, "a1"), std::nullopt) << "while the list loads";
}

}  // namespace ombrel::camera::camera_texts_test

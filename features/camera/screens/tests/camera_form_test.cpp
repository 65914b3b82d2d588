/*
 * Checks the plain functions behind the camera form, without a model or an event loop: reading the
 * port field, deciding whether a form may be saved, and merging a form with the known cameras into
 * the one to save. The known cameras are passed in by hand, because a match among them decides
 * whether the result updates an old camera under its id or is a new one.
 */
#include "features/camera/screens/camera_form.h"

#include <gtest/gtest.h>

namespace ombrel::camera::camera_form_test {

// Fills more than the network and password, so the tests can tell what a merge carries over from a
// known camera and what it drops.
CameraConfig knownGoPro() {
  CameraConfig config = CameraConfig::create(CameraKind::gopro, "old-password", "GP24500456");
  config.name = "Helmet";
  config.albumId = "album-1";
  config.deleteAfterBackup = true;
  config.serialHash = "abc";
  return config;
}

TEST(CameraForm, PortField) {
  struct Case {
    const char* text;
    CameraPortField field;
  };
  // Blank text is valid and means no port. The ends 1 and 65535 pass while their neighbours 0 and
  // 65536 don't. "80a" must be refused whole, not read as 80, and the twenty digits exceed 64
  // bits, so they must not wrap into a valid port.
  const Case cases[] = {
      {"", {}},
      {"  ", {}},
      {"15740", {.port = 15740}},
      {" 80 ", {.port = 80}},
      {"1", {.port = 1}},
      {"65535", {.port = 65535}},
      {"0", {.invalid = true}},
      {"65536", {.invalid = true}},
      {"-5", {.invalid = true}},
      {"80a", {.invalid = true}},
      {"99999999999999999999", {.invalid = true}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(readCameraPortField(c.text), c.field) << c.text;
}

TEST(CameraForm, SavingNeedsANetworkOrForPtpIpAnAddressAndAValidPort) {
  struct Case {
    const char* what;
    CameraKind kind;
    const char* ssid;
    const char* address;
    const char* port;
    bool can;
  };
  // An address helps only PTP/IP: the blank OM camera has one and still cannot be saved. A bad
  // port blocks saving even beside a good address.
  const Case cases[] = {
      {"om named", CameraKind::om, "TG-7-P-1", "", "", true},
      {"om blank", CameraKind::om, "  ", "10.0.0.2", "", false},
      {"ptpip by address", CameraKind::ptpip, "", "192.168.1.20", "", true},
      {"ptpip by network", CameraKind::ptpip, "EOS-R6", "", "", true},
      {"ptpip nothing", CameraKind::ptpip, " ", " ", "", false},
      {"ptpip bad port", CameraKind::ptpip, "", "192.168.1.20", "0", false},
  };
  for (const auto& c : cases) {
    CameraForm form;
    form.kind = c.kind;
    form.ssid = c.ssid;
    form.address = c.address;
    form.port = c.port;
    EXPECT_EQ(canSaveCameraForm(form), c.can) << c.what;
  }
  // The network is filled in, so only the two flags can forbid saving. Each is set alone, since
  // either must be enough.
  CameraForm busy;
  busy.ssid = "TG-7-P-1";
  busy.saving = true;
  EXPECT_FALSE(canSaveCameraForm(busy));
  busy.saving = false;
  busy.scanning = true;
  EXPECT_FALSE(canSaveCameraForm(busy));
}

TEST(CameraForm, AddingAKnownCameraUpdatesItUnderItsId) {
  const CameraConfig known = knownGoPro();
  CameraForm form;
  form.kind = CameraKind::gopro;
  form.ssid = " GP24500456 ";
  form.password = "new password ";
  // The form was not filled from the known camera; the match comes from the kind and the network
  // name without its blanks. The name is trimmed, the password is not.
  const CameraConfig saved = cameraToSave(form, {known});
  EXPECT_EQ(saved.id, known.id);
  EXPECT_EQ(saved.name, known.name);
  EXPECT_EQ(saved.albumId, known.albumId);
  EXPECT_TRUE(saved.deleteAfterBackup) << "the switches stay while adding";
  EXPECT_EQ(saved.password, "new password ") << "typed as it is";
  EXPECT_EQ(saved.serialHash, known.serialHash) << "same network";

  form.kind = CameraKind::om;
  EXPECT_NE(cameraToSave(form, {known}).id, known.id) << "another kind is another camera";
}

TEST(CameraForm, PtpIpAddressAndDefaultPort) {
  CameraForm form;
  form.kind = CameraKind::ptpip;
  form.address = " 192.168.1.20 ";
  form.port = "15740";
  CameraConfig saved = cameraToSave(form, {});
  EXPECT_EQ(saved.host, "192.168.1.20");
  // The default port is stored as none, so typing 15740 and leaving the field blank save the same
  // camera, while 15741 is kept.
  EXPECT_EQ(saved.port, std::nullopt);
  EXPECT_EQ(saved.ssid, "");
  form.port = "";
  EXPECT_EQ(cameraToSave(form, {}).port, std::nullopt);
  form.port = "15741";
  EXPECT_EQ(cameraToSave(form, {}).port, 15741);
  // An address camera already known is found by its address.
  const CameraConfig known = cameraToSave(form, {});
  EXPECT_EQ(cameraToSave(form, {known}).id, known.id);
  // Other kinds keep no address.
  form.kind = CameraKind::ricoh;
  form.ssid = "GR_1234";
  // The address and port 15741 are still in the form from above, so it is the kind that drops
  // them.
  saved = cameraToSave(form, {});
  EXPECT_EQ(saved.host, std::nullopt);
  EXPECT_EQ(saved.port, std::nullopt);
}

TEST(CameraForm, ChangingAKnownCamera) {
  const CameraConfig known = knownGoPro();
  CameraForm form = cameraFormOf(known);
  EXPECT_EQ(form.ssid, known.ssid);
  form.password = "other";
  form.switchOff = true;
  // The known camera has this switched on, so an off value in the result shows that the form's
  // switches win here, unlike when adding.
  form.deleteAfterBackup = false;
  CameraConfig saved = cameraToSave(form, {known});
  EXPECT_EQ(saved.serialHash, "abc") << "only the password changed";
  EXPECT_FALSE(saved.deleteAfterBackup);
  EXPECT_TRUE(saved.switchOff);
  // The serial hash belongs to the network: it outlives a new password but not the change from
  // GP24500456 to this name.
  form.ssid = "GP99999999";
  EXPECT_EQ(cameraToSave(form, {known}).serialHash, std::nullopt) << "another network";
}

TEST(CameraForm, AScannedBluetoothPairingIsKeptOnlyWithItsNetwork) {
  CameraForm form;
  form.kind = CameraKind::om;
  form.ssid = "TG-7-P-1234";
  // In order: the Bluetooth name, the network's name and the passcode.
  form.scanned = ScannedConnection{"TG-7-1234", "TG-7-P-1234", "778899"};
  CameraConfig saved = cameraToSave(form, {});
  EXPECT_EQ(saved.bluetoothName, "TG-7-1234");
  EXPECT_EQ(saved.bluetoothPasscode, "778899");
  // The scan stays in the form; its pairing is left out just because the network no longer matches
  // the scanned one.
  form.ssid = "TG-7-P-9999";
  saved = cameraToSave(form, {});
  EXPECT_EQ(saved.bluetoothName, std::nullopt);
  EXPECT_EQ(saved.bluetoothPasscode, std::nullopt);
}

TEST(CameraForm, KindsAndTheirSteps) {
  // The order matters too, since the form's model takes a kind by its place in this list.
  ASSERT_EQ(cameraKindChoices().size(), 4u);
  EXPECT_EQ(cameraKindChoices()[3].kind, CameraKind::ptpip);
  for (const auto& choice : cameraKindChoices())
    EXPECT_FALSE(cameraSetupSteps(choice.kind).empty());
  EXPECT_EQ(cameraSetupSteps(CameraKind::gopro).size(), 3u);
}

}  // namespace ombrel::camera::camera_form_test

/*
 * Checks the settings' JSON form, names and connection changes, then the store on top of a
 * keychain in memory, and last the same store on a real desktop keyring. Store tests begin with an
 * empty rig and run each coroutine to its end with waitFor before looking at the result. Where
 * persistence matters, a second notifier or a second read shows that the value came from the
 * keychain and not from memory.
 */
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core_storage/src/common/store_errors.h"
#include "features/camera/config/camera_config.h"
#include "features/camera/config/camera_config_store.h"

namespace ombrel::camera::config_test {

// The order of the members matters: they are initialised from top to bottom, and each one takes
// the one above it.
struct KeychainRig {
  std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
  SecretsStore secrets{keychain};
  CamerasNotifier cameras{secrets};
};

TEST(CameraConfigJson, MissingKeysReadAsTheirDefaults) {
  // The unknown kind "sony" reads as an OM camera, and the keys left out show the opposite
  // defaults of the two flags.
  auto config = CameraConfig::fromJson(Json::parse(R"({"id":"c1","ssid":"TG-7-P-1","kind":"sony"})"));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->kind, CameraKind::om);
  EXPECT_TRUE(config->switchOff);
  EXPECT_FALSE(config->deleteAfterBackup);
  EXPECT_EQ(config->password, "");
  // The identity entry has an id but no ssid, so it gives none and does not throw. In the next
  // check the empty ssid is accepted as text, and it is the quoted port that throws.
  EXPECT_FALSE(CameraConfig::fromJson(Json::parse(R"({"id":"ptpip.guid","guid":"00"})")));
  EXPECT_THROW(CameraConfig::fromJson(Json::parse(R"({"id":"c","ssid":"","port":"80"})")),
               storage::FormatError);

  CameraConfig full = CameraConfig::create(CameraKind::ptpip, "pw", "");
  full.host = "10.0.0.9";
  full.port = 15740;
  full.lastPullCount = 3;
  EXPECT_FALSE(full.switchOff) << "only OM cameras are switched off by default";
  // Compares all fields through the defaulted operator==, so a field added to the struct but
  // forgotten in toJson or fromJson shows up here once it is given a value other than its default.
  EXPECT_EQ(CameraConfig::fromJson(full.toJson()), full);
  std::string text = full.toJson().dump();
  // The text up to the id's opening quote is 13 characters long, and 7 characters of the id make
  // 20. This also fixes the order of the keys, with "v" in front.
  EXPECT_EQ(text.substr(0, 20), R"({"v":1,"id":")" + full.id.substr(0, 7));
  EXPECT_NE(text.find(R"("albumId":null)"), std::string::npos) << "absent values are written as null";
}

TEST(CameraConfigJson, DisplayNamesAndConnectionChanges) {
  struct Case {
    CameraKind kind;
    const char* ssid;
    std::optional<std::string> name;
    const char* shown;
  };
  // The rows cover a model cut from the ssid, an ssid with nothing before "-P-", a given name that
  // wins over the ssid, and the fixed names of the other kinds.
  const Case cases[] = {
      {CameraKind::om, "TG-7-P-12345678", std::nullopt, "TG-7"},
      {CameraKind::om, "-P-1", std::nullopt, "Camera"},
      {CameraKind::om, "E-M1", "OM-1", "OM-1"},
      {CameraKind::gopro, "GP1", std::nullopt, "GoPro"},
      {CameraKind::ricoh, "GR_1", std::nullopt, "Ricoh GR"},
      {CameraKind::ptpip, "", std::nullopt, "Camera"},
  };
  for (const auto& c : cases) {
    CameraConfig config = CameraConfig::create(c.kind, "", c.ssid);
    config.name = c.name;
    EXPECT_EQ(config.displayName(), c.shown) << c.ssid;
  }
  CameraConfig known =
      CameraConfig::create(CameraKind::om, "pw", "TG-7-P-1")
          .copyWith("album", true, std::nullopt, std::nullopt, "TG-7", cameraSerialHash("BHX1"));
  // Only the password differs and the host is none both times, so the hash stays.
  EXPECT_EQ(known.withConnection(std::nullopt, std::nullopt, "new", "TG-7-P-1", std::nullopt, std::nullopt)
                .serialHash,
            known.serialHash);
  // The ssid ends in 2 where it ended in 1, which is enough to drop the hash. The password passed
  // as none is cleared, while the album, which is no part of the connection, remains.
  CameraConfig moved =
      known.withConnection("bt", "123", std::nullopt, "TG-7-P-2", std::nullopt, std::nullopt);
  EXPECT_FALSE(moved.serialHash) << "another network: the identity is asked again";
  EXPECT_EQ(moved.password, "");
  EXPECT_EQ(moved.albumId, "album");
  EXPECT_EQ(cameraSerialHash("BHX1")->size(), 64u);
  EXPECT_NE(cameraSerialHash("BHX1"), cameraSerialHash("BHX2"));
  EXPECT_FALSE(cameraSerialHash(""));
}

TEST(CamerasNotifier, SavesOnceLoadsInOrderAndSkipsUnreadableEntries) {
  KeychainRig rig;
  CameraConfig a = CameraConfig::create(CameraKind::gopro, "", "GP-A");
  CameraConfig b = CameraConfig::create(CameraKind::ricoh, "", "GR-B");
  QCoro::waitFor(rig.cameras.save(a));
  QCoro::waitFor(rig.cameras.save(b));
  // The second save of the same id must replace the camera where it stands: a stays before b, and
  // its id is listed once.
  a.name = "HERO";
  QCoro::waitFor(rig.cameras.save(a));
  EXPECT_EQ(rig.keychain->read("ombrel.cameras"), "[\"" + a.id + "\",\"" + b.id + "\"]");
  EXPECT_EQ(rig.cameras.cameras(), (std::vector<CameraConfig>{a, b}));

  // Two ids that cannot be loaded sit between the good ones: "broken" has an entry that is no
  // JSON, "gone" has no entry at all. Both are skipped and the order of the others is kept.
  rig.keychain->write("ombrel.cameras", "[\"" + a.id + "\",\"broken\",\"gone\",\"" + b.id + "\"]");
  rig.keychain->write(knownCameraKey("broken"), "not json");
  CamerasNotifier fresh(rig.secrets);
  EXPECT_EQ(QCoro::waitFor(fresh.build()), (std::vector<CameraConfig>{a, b}));
}

TEST(CamerasNotifier, OneIdentityForEveryPtpIpCamera) {
  KeychainRig rig;
  auto first = QCoro::waitFor(readPtpIpGuid(rig.secrets));
  ASSERT_EQ(first.size(), 16u);
  // The second call must find the stored identity; a new random one would differ.
  EXPECT_EQ(QCoro::waitFor(readPtpIpGuid(rig.secrets)), first);
  EXPECT_EQ(rig.keychain->read("ombrel.cameras"), R"(["ptpip.guid"])");
  EXPECT_TRUE(QCoro::waitFor(rig.cameras.build()).empty()) << "the identity is no camera";

  // The guid has the right length and differs from a valid one only in its upper-case digits, so
  // it is replaced by a new one. The last check shows that the replacement was stored.
  rig.keychain->write(knownCameraKey(kPtpIpGuidId),
                      R"({"id":"ptpip.guid","guid":"00112233445566778899AABBCCDDEEFF"})");
  auto replaced = QCoro::waitFor(readPtpIpGuid(rig.secrets));
  EXPECT_NE(replaced, (std::vector<int>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                        0xBB, 0xCC, 0xDD, 0xEE, 0xFF}))
      << "upper-case digits are not taken";
  EXPECT_EQ(QCoro::waitFor(readPtpIpGuid(rig.secrets)), replaced);
}

}  // namespace ombrel::camera::config_test

namespace ombrel::camera::config_test {

TEST(CamerasKeyring, SettingsAndTheIdentityLiveInTheDesktopKeyring) {
  // Skipped unless the variable is set, because the test writes to whatever keyring the session
  // offers. That keyring must hold no other cameras, since the loaded list is compared with
  // exactly one.
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  SecretsStore secrets(std::make_shared<SecretServiceKeychain>());
  CamerasNotifier cameras(secrets);
  CameraConfig config = CameraConfig::create(CameraKind::om, "camera password", "TG-7-P-12345678");
  config.bluetoothPasscode = "123456";
  QCoro::waitFor(cameras.save(config));
  auto guid = QCoro::waitFor(readPtpIpGuid(secrets));

  CamerasNotifier fresh(secrets);
  EXPECT_EQ(QCoro::waitFor(fresh.build()), std::vector<CameraConfig>{config});
  EXPECT_EQ(QCoro::waitFor(readPtpIpGuid(secrets)), guid);
  QCoro::waitFor(forgetCameraSecrets(secrets, config.id));
  // The temporary notifier lives until the end of the whole expression, so it outlasts the
  // coroutine that waitFor runs on it.
  EXPECT_TRUE(QCoro::waitFor(CamerasNotifier(secrets).build()).empty());
  EXPECT_EQ(QCoro::waitFor(readPtpIpGuid(secrets)), guid) << "removing a camera keeps the identity";
}

}  // namespace ombrel::camera::config_test

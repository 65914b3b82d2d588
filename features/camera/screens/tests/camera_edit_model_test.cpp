#include "features/camera/screens/camera_edit_model.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ombrel::camera::camera_edit_test {

struct EditRig {
  std::optional<std::vector<CameraConfig>> cameras = std::vector<CameraConfig>{};
  std::vector<CameraConfig> saved;
  std::vector<std::string> removed;
  std::vector<std::string> pulled;
  std::vector<std::pair<std::string, bool>> toasts;
  std::vector<std::string> shown;
  int closed = 0;
  int closedAll = 0;
  bool failSave = false;
  bool failRemove = false;

  CameraEditParts parts() {
    CameraEditParts p;
    p.cameras = [this] { return cameras; };
    p.save = [this](CameraConfig config) -> QCoro::Task<> {
      if (failSave) throw std::runtime_error("keychain locked");
      saved.push_back(config);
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
  model.chooseKind(1);
  EXPECT_EQ(model.kindName(), "gopro");
  EXPECT_FALSE(model.switchOff()) << "only OM cameras switch off by default";
  EXPECT_EQ(model.steps().size(), 3);
  EXPECT_FALSE(model.back()) << "back shows the kinds again";
  EXPECT_FALSE(model.kindChosen());
  EXPECT_TRUE(model.back());
}

TEST(CameraEdit, AddingSavesAndOpensTheCamera) {
  EditRig rig;
  CameraEditModel model(std::nullopt, rig.parts());
  model.chooseKind(0);
  EXPECT_FALSE(model.canSave());
  model.setSsid(QStringLiteral(" TG-7-P-1234 "));
  model.setPassword(QStringLiteral("secret"));
  ASSERT_TRUE(model.canSave());
  model.save();
  ASSERT_EQ(rig.saved.size(), 1u);
  EXPECT_EQ(rig.saved[0].ssid, "TG-7-P-1234");
  EXPECT_EQ(rig.shown, std::vector<std::string>{rig.saved[0].id});
  EXPECT_TRUE(rig.pulled.empty()) << "a camera with a network waits for the owner";
  EXPECT_TRUE(model.saving()) << "the screen is leaving";
}

TEST(CameraEdit, APtpIpCameraByAddressPullsAtOnce) {
  EditRig rig;
  CameraEditModel model(std::nullopt, rig.parts());
  model.chooseKind(3);
  model.setAddress(QStringLiteral("192.168.1.20"));
  model.setPort(QStringLiteral("99999"));
  EXPECT_TRUE(model.portInvalid());
  EXPECT_FALSE(model.canSave());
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
  EXPECT_EQ(rig.saved[0].albumId, "a1");
  EXPECT_TRUE(rig.saved[0].deleteAfterBackup);
  EXPECT_EQ(rig.closed, 1);

  rig.failRemove = true;
  model.remove();
  EXPECT_EQ(rig.closedAll, 0);
  ASSERT_EQ(rig.toasts.size(), 1u);
  rig.failRemove = false;
  model.remove();
  EXPECT_EQ(rig.removed, std::vector<std::string>{ricoh.id});
  EXPECT_EQ(rig.closedAll, 1);
}

TEST(CameraEdit, AnUnknownIdAddsACamera) {
  EditRig rig;
  rig.cameras = std::vector<CameraConfig>{knownRicoh()};
  CameraEditModel model(std::string("gone"), rig.parts());
  EXPECT_TRUE(model.adding());
  EXPECT_EQ(model.title(), "Add a camera");
  EXPECT_FALSE(model.kindChosen());
}

}  // namespace ombrel::camera::camera_edit_test

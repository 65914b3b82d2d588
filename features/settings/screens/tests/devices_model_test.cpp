#include "features/settings/screens/devices_model.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/sync_engine/device_listing.h"
#include "features/settings/screens/settings_screen.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::settings::devices_model_test {

using sync::Revocation;
using sync::RevocationState;
using sync::db::DeviceRow;

constexpr int64_t kNow = 1'760'000'000'000;

DeviceRow row(std::string id, std::string name, std::string platform, int64_t lastSeenMs,
              int64_t refusedBatches = 0) {
  DeviceRow::Fields f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.platform = std::move(platform);
  f.lastSeenMs = lastSeenMs;
  f.createdMs = lastSeenMs;
  f.refusedBatches = refusedBatches;
  return DeviceRow(std::move(f));
}

Revocation revoked(std::string target, std::string by) {
  return Revocation{std::move(target), std::move(by), "01759000000000-0000-x", 3, 1,
                    std::nullopt,      std::nullopt};
}

struct FakeDevicesActions : DevicesActions {
  void tryAgain() override { calls.push_back("try again"); }
  void itIsMine(const std::string& id) override { calls.push_back("mine " + id); }
  void remove(const std::string& id, std::function<void(std::exception_ptr)> done) override {
    calls.push_back("remove " + id);
    finish = std::move(done);
  }
  void openRoute(const std::string& route) override { calls.push_back("route " + route); }
  void toast(const std::string& text, bool error) override {
    calls.push_back(std::string(error ? "error " : "toast ") + text);
  }
  int64_t nowMs() override { return kNow; }
  std::vector<std::string> calls;
  std::function<void(std::exception_ptr)> finish;
};

// This device, a phone that joined after a removal, and a removed laptop with refused batches.
std::vector<DeviceView> library(bool selfRemoved = false) {
  std::vector<Revocation> list{revoked("old", "self")};
  if (selfRemoved) list.push_back(revoked("self", "phone"));
  return deviceViews(
      {row("self", "Work desktop", "linux", kNow - 1000), row("phone", "Pixel", "android", kNow - 3'600'000),
       row("old", "Old laptop", "windows", kNow - 90 * 86'400'000LL, 2)},
      RevocationState::resolve(list), {{"newDevice:phone", "1759900000000"}}, std::string("self"));
}

class DevicesModelTest : public ::testing::Test {
 protected:
  testing::ScopedTimeZone zone_{"UTC"};
  FakeDevicesActions actions_;
  DevicesModel model_{actions_};
};

TEST_F(DevicesModelTest, StatesAndTheSettingsRowsFacts) {
  EXPECT_EQ(model_.state(), "loading");
  model_.setViews(std::nullopt, true);
  EXPECT_EQ(model_.state(), "failed");
  model_.setViews(std::vector<DeviceView>{}, false);
  EXPECT_EQ(model_.state(), "empty");
  EXPECT_FALSE(model_.needsLook());
  model_.setViews(library(), false);
  EXPECT_EQ(model_.state(), "list");
  EXPECT_EQ(model_.activeCount(), 2);
  EXPECT_TRUE(model_.needsLook());
  const auto rows = model_.rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].toMap()["value"].toString(), "This device");
  EXPECT_FALSE(rows[0].toMap()["tappable"].toBool());
  EXPECT_TRUE(rows[1].toMap()["dot"].toBool());
  EXPECT_EQ(rows[2].toMap()["icon"].toString(), "block");
  EXPECT_TRUE(rows[2].toMap()["warns"].toBool());
  EXPECT_TRUE(model_.details("self").isEmpty());
  EXPECT_EQ(model_.details("phone")["removeLabel"].toString(), "Remove for good");
  EXPECT_EQ(model_.details("old")["removeLabel"].toString(), "") << "this device removed it already";
}

TEST_F(DevicesModelTest, RemovalOutcomes) {
  model_.setViews(library(), false);
  QString askedTitle;
  QObject::connect(
      &model_, &DevicesModel::askConfirm,
      [&](const QString&, const QString& title, const QString&, const QString&) { askedTitle = title; });
  model_.askRemove("phone");
  EXPECT_EQ(askedTitle, "Remove Pixel for good?");

  const struct {
    std::exception_ptr error;
    bool shown;
    std::vector<std::string> after;
  } cases[] = {
      {nullptr, true, {"toast Pixel is removed", "route /settings/lost-device"}},
      {nullptr, false, {"toast Pixel is removed"}},
      {std::make_exception_ptr(sync::DeviceRemoved()),
       true,
       {"error This device was removed itself and cannot remove others"}},
      {std::make_exception_ptr(std::runtime_error("disk full")),
       true,
       {"error Could not remove the device."}},
  };
  for (const auto& c : cases) {
    actions_.calls.clear();
    model_.setShown(c.shown);
    model_.confirmedRemove("phone");
    ASSERT_TRUE(actions_.finish);
    actions_.finish(c.error);
    std::vector<std::string> expected{"remove phone"};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(actions_.calls, expected);
  }
}

class DevicesView : public ::testing::Test {
 protected:
  DevicesView() { registerSettingsScreen(); }
  QQuickWindow* load(int width, int height) {
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("devicesModel"), &model_);
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("DevicesScreen"), {model: devicesModel})
  })"),
                    width, height);
  }
  testing::ScopedTimeZone zone_{"UTC"};
  FakeDevicesActions actions_;
  DevicesModel model_{actions_};
  testing::UiHarness ui_;
};

TEST_F(DevicesView, TheListWithANewDevice) {
  model_.setViews(library(), false);
  QQuickWindow* window = load(720, 760);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("newDeviceNotice0")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("selfRemovedNotice")), nullptr);
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("noticeRemove")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("devices_list")), "");
}

TEST_F(DevicesView, ThisDeviceRemoved) {
  model_.setViews(library(true), false);
  QQuickWindow* window = load(720, 860);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("selfRemovedNotice")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("noticeRemove")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("devices_self_removed")), "");
}

TEST_F(DevicesView, FailedAndEmpty) {
  model_.setViews(std::nullopt, true);
  QQuickWindow* window = load(720, 520);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("devicesTryAgain")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("devices_failed")), "");
  model_.setViews(std::vector<DeviceView>{}, false);
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("devicesEmpty")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("devicesTryAgain")), nullptr);
}

}  // namespace ombrel::settings::devices_model_test

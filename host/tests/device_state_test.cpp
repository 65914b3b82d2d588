/*
 * Checks the answers on battery state and free disk space that the app gets over the device_state
 * channel. Battery state has two sources, UPower on D-Bus and the kernel's power-supply folder, so
 * the tests run a private bus with fake services and write their own supply folders. The fixture's
 * call method sends a request from the app's end and waits for the reply, while the table test
 * calls the folder reader directly.
 */
#include "host/device_state_channel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "host/tests/fake_desktop.h"
#include "host/tests/private_bus.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using testing::spinUntil;

// A power-supply folder as the kernel shows it: one folder per supply with one value per file.
void addSupply(const std::filesystem::path& folder, const std::string& name,
               std::initializer_list<std::pair<const char*, const char*>> values) {
  std::filesystem::create_directories(folder / name);
  for (const auto& [file, value] : values)
    std::ofstream(folder / name / file) << value << "\n";
}

class DeviceStateTest : public ::testing::Test {
 protected:
  ChannelReply call(std::string method, ChannelValue arguments = {}) {
    // This end lives until the wait below is over, and the callback writes to a local variable, so
    // the method must not return before the answer or the timeout.
    MethodChannel app(registry_, channelName("device_state"), ChannelSide::App);
    std::optional<ChannelReply> reply;
    app.invokeMethod(std::move(method), std::move(arguments),
                     [&](const ChannelReply& answer) { reply = answer; });
    EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
    // On a timeout the failure is already recorded above; the error reply lets the test go on
    // without reading an empty optional.
    return reply.value_or(ChannelReply::error("no answer"));
  }

  ChannelRegistry registry_;
  testing::PrivateBus bus_;
  testing::TempDir supplies_;
};

TEST_F(DeviceStateTest, BatteryStateComesFromUPower) {
  ASSERT_TRUE(bus_.running());
  auto service = bus_.connect("upower");
  testing::FakeUPower onBattery(true);
  ASSERT_TRUE(testing::publishUPower(service, &onBattery));
  // The kernel's folder says otherwise: UPower's answer wins.
  addSupply(supplies_.path(), "AC", {{"type", "Mains"}, {"online", "1"}});
  // The folder alone would give false, with its mains supply online, so true can only have come
  // from UPower.
  DeviceStateChannel channel(registry_, bus_.connect("client"), supplies_.path());
  EXPECT_EQ(call("isOnBattery"), ChannelReply::success(true));

  testing::FakeUPower onMains(false);
  // The same channel is kept while the object behind the path is swapped. The answer must follow,
  // so a channel that remembered its first reading would fail here.
  service.unregisterObject("/org/freedesktop/UPower");
  // Exporting the properties is what makes the fake's values readable over D-Bus.
  service.registerObject("/org/freedesktop/UPower", &onMains, QDBusConnection::ExportAllProperties);
  EXPECT_EQ(call("isOnBattery"), ChannelReply::success(false));
}

TEST_F(DeviceStateTest, WithoutAUsableUPowerTheKernelFolderAnswers) {
  ASSERT_TRUE(bus_.running());
  // A discharging battery and an offline charger make the folder say true, which differs from the
  // false that a folder without supplies gives.
  addSupply(supplies_.path(), "BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
  addSupply(supplies_.path(), "AC", {{"type", "Mains"}, {"online", "0"}});
  {
    // No UPower on the bus at all.
    DeviceStateChannel channel(registry_, bus_.connect("client"), supplies_.path());
    EXPECT_EQ(call("isOnBattery"), ChannelReply::success(true));
  }
  auto service = bus_.connect("upower");
  // A service that is present but answers nonsense must be treated like a missing one, so the
  // folder decides again.
  testing::GarbageUPower garbage;
  ASSERT_TRUE(testing::publishUPower(service, &garbage));
  DeviceStateChannel channel(registry_, bus_.connect("client2"), supplies_.path());
  EXPECT_EQ(call("isOnBattery"), ChannelReply::success(true));
}

TEST(DeviceStateSupplies, ReadsTheKernelsPowerSupplies) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::pair<const char*, const char*>>>> supplies;
    std::optional<bool> expected;
  };
  // An online supply outweighs the battery's own status: BAT0 says Discharging, but ucsi with
  // online 1 makes the answer false. Batteries with scope Device belong to peripherals and are
  // left out, so a discharging mouse alone also gives false.
  std::vector<Case> cases{
      {"desktop without supplies", {}, false},
      {"laptop on its charger",
       {{"BAT0", {{"type", "Battery"}, {"status", "Charging"}}},
        {"AC", {{"type", "Mains"}, {"online", "1"}}}},
       false},
      {"laptop on battery",
       {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}},
        {"AC", {{"type", "Mains"}, {"online", "0"}}}},
       true},
      {"charged over USB-C while the battery reports discharging",
       {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}},
        {"ucsi", {{"type", "USB"}, {"online", "1"}}}},
       false},
      {"only a wireless mouse discharges",
       {{"hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}}}},
       false},
  };
  for (const auto& c : cases) {
    testing::TempDir folder;
    for (const auto& [name, values] : c.supplies) {
      std::filesystem::create_directories(folder / name);
      for (const auto& [file, value] : values)
        std::ofstream(folder / name / file) << value << "\n";
    }
    EXPECT_EQ(DeviceStateChannel::onBatteryFromSupplies(folder.path()), c.expected) << c.name;
  }
  // A folder that cannot be found gives no answer, unlike the existing but empty folder in the
  // first case, which gives false.
  EXPECT_EQ(DeviceStateChannel::onBatteryFromSupplies("/nonexistent/power_supply"), std::nullopt);
}

TEST_F(DeviceStateTest, NoPowerInformationAnswersNull) {
  DeviceStateChannel channel(registry_, QDBusConnection(QString()), "/nonexistent/power_supply");
  // Having no reading is a success with null, not an error, so the app has to allow for a third
  // answer beside true and false.
  EXPECT_EQ(call("isOnBattery"), ChannelReply::success());
}

TEST_F(DeviceStateTest, FreeBytesTakesAPathAndAnswersNullForAnythingElse) {
  DeviceStateChannel channel(registry_, QDBusConnection(QString()), supplies_.path());
  auto reply = call("freeBytes", supplies_.path().string());
  ASSERT_TRUE(reply.isSuccess()) << reply.debugString();
  // This tests that the reply holds an integer, not that it is above zero; the next line reads the
  // number and needs it to be there.
  ASSERT_TRUE(reply.value().toInt());
  EXPECT_GT(*reply.value().toInt(), 0);

  // The path must be the bare argument. The same path inside a map is not looked for and gives
  // null.
  EXPECT_EQ(call("freeBytes", ChannelMap{{"path", supplies_.path().string()}}), ChannelReply::success());
  EXPECT_EQ(call("freeBytes"), ChannelReply::success());
  EXPECT_EQ(call("freeBytes", ""), ChannelReply::success());
  EXPECT_EQ(call("freeBytes", "/nonexistent/volume/folder"), ChannelReply::success());
}

TEST_F(DeviceStateTest, OtherMethodsAreNotImplemented) {
  DeviceStateChannel channel(registry_, QDBusConnection(QString()), supplies_.path());
  EXPECT_EQ(call("state"), ChannelReply::notImplemented());
  // Method names are matched whole: a longer name that merely begins with a known one is refused.
  EXPECT_EQ(call("isOnBatteryNow"), ChannelReply::notImplemented());
}

}  // namespace
}  // namespace ombrel

/*
 * Runs CameraChannel against a fake NetworkManager on a private bus and a route table written to a
 * file. Calls go in through callHost, and the fake records what it was asked for: access point,
 * settings, options and deactivations. The channel takes its collaborators from the rig, so each
 * test sets up the fake first and makes the channel after it.
 */
#include "host/camera_channel.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "host/tests/channel_call.h"
#include "host/tests/fake_network_manager.h"
#include "host/tests/private_bus.h"

namespace ombrel::camera_channel_test {

using testing::callHost;

// The route file does not exist until writeRoutes is called. A channel made here refers to the
// rig's registry, so it has to be declared after the rig and go first.
struct ChannelRig {
  ChannelRig() {
    EXPECT_TRUE(bus.running());
    routes = (folder.path() + "/route").toStdString();
  }
  std::unique_ptr<CameraChannel> channel(std::vector<QStringList> settings = {}) {
    return std::make_unique<CameraChannel>(registry, bus.connect(QStringLiteral("client")),
                                           std::move(settings), routes);
  }
  // The stream is a temporary, closed at the end of the statement, so the text is in the file
  // before the next call. Earlier text is replaced.
  void writeRoutes(const std::string& text) { std::ofstream(routes) << text; }

  testing::PrivateBus bus;
  QTemporaryDir folder;
  std::string routes;
  ChannelRegistry registry;
};

// The ssid is a ChannelValue so that a test can pass a wrong type, such as 42. Without a password
// the key is left out altogether.
ChannelValue joinArgs(ChannelValue ssid, std::optional<std::string> password = std::nullopt) {
  ChannelMap map{{"ssid", std::move(ssid)}};
  if (password) map.emplace("password", *password);
  return map;
}

TEST(CameraChannel, JoinOutcomes) {
  struct Case {
    const char* what;
    bool wifi;
    const char* inRange;
    QString refusal;
    ChannelReply reply;
  };
  // Each row after the first changes one condition of the successful join, so the error it gets
  // belongs to that condition.
  const Case cases[] = {
      {"joined", true, "TG-7-P-1", {}, ChannelReply::success()},
      {"no wifi device", false, "TG-7-P-1", {}, ChannelReply::error("no_wifi")},
      {"not in range", true, "OTHER", {}, ChannelReply::error("not_found")},
      {"polkit refuses", true, "TG-7-P-1", QStringLiteral("org.freedesktop.NetworkManager.PermissionDenied"),
       ChannelReply::error("join_failed")},
  };
  for (const auto& c : cases) {
    // A new bus, registry and fake for each row, so that no access point or refusal carries over.
    ChannelRig rig;
    testing::FakeNetworkManager nm(rig.bus.connect(QStringLiteral("nm")));
    ASSERT_TRUE(nm.publish(c.wifi));
    nm.addPoint(c.inRange);
    // An empty refusal lets the join pass. Otherwise the text is the name of the D-Bus error.
    nm.manager.refusal = c.refusal;
    auto channel = rig.channel();
    EXPECT_EQ(callHost(rig.registry, "camera", "join", joinArgs("TG-7-P-1", "secret")), c.reply) << c.what;
  }
}

TEST(CameraChannel, JoinsVolatileBoundAndLeavesOnlyItsOwnConnection) {
  ChannelRig rig;
  testing::FakeNetworkManager nm(rig.bus.connect(QStringLiteral("nm")));
  ASSERT_TRUE(nm.publish()) << nm.published;
  nm.addPoint("Home");
  nm.addPoint("TG-7-P-1");
  auto channel = rig.channel();
  EXPECT_EQ(callHost(rig.registry, "camera", "join", joinArgs(42)), ChannelReply::error("bad_args"));
  EXPECT_EQ(callHost(rig.registry, "camera", "join", joinArgs("TG-7-P-1", "secret")),
            ChannelReply::success());
  // "Home" was added first and is point 1. Point 2 shows that the network was picked by its name
  // and not by its place.
  EXPECT_EQ(nm.manager.lastPoint, "/org/freedesktop/NetworkManager/AccessPoint/2");
  EXPECT_EQ(nm.manager.lastOptions.value("persist").toString(), "volatile")
      << "the password never reaches disk";
  // NetworkManager ends a connection bound this way when the client that asked for it leaves the
  // bus, so the camera's network does not outlive the program.
  EXPECT_EQ(nm.manager.lastOptions.value("bind-activation").toString(), "dbus-client");
  // NetworkManager takes the ssid as bytes and not as text.
  EXPECT_EQ(nm.manager.lastSettings.value("802-11-wireless").value("ssid").toByteArray(), "TG-7-P-1");
  EXPECT_EQ(nm.manager.lastSettings.value("802-11-wireless-security").value("psk").toString(), "secret");

  // Leaving a foreign network still answers success; the next check shows that nothing was done.
  EXPECT_EQ(callHost(rig.registry, "camera", "leave", ChannelMap{{"ssid", "Home"}}), ChannelReply::success());
  EXPECT_TRUE(nm.manager.deactivated.isEmpty()) << "a network this channel did not join stays";
  EXPECT_EQ(callHost(rig.registry, "camera", "leave", ChannelMap{{"ssid", "TG-7-P-1"}}),
            ChannelReply::success());
  // What is deactivated is the active connection the join produced, not the access point it used.
  EXPECT_EQ(nm.manager.deactivated, QStringList{"/org/freedesktop/NetworkManager/ActiveConnection/7"});

  EXPECT_EQ(callHost(rig.registry, "camera", "join", joinArgs("TG-7-P-1")), ChannelReply::success());
  // Without a password the whole security section must be missing, since its presence would
  // describe a protected network.
  EXPECT_FALSE(nm.manager.lastSettings.contains("802-11-wireless-security")) << "an open camera network";
  EXPECT_EQ(callHost(rig.registry, "camera", "take"), ChannelReply::notImplemented());
  EXPECT_EQ(callHost(rig.registry, "camera", "scanCode", ChannelMap{{"prompt", "Hold it up"}}),
            ChannelReply::error("no_camera"))
      << "a host that reads no codes";
}

TEST(CameraChannel, ScanCodeGoesToTheReaderWithItsPrompt) {
  ChannelRig rig;
  std::string asked;
  CameraChannel channel(rig.registry, rig.bus.connect(QStringLiteral("client")), {}, rig.routes,
                        [&](const std::string& prompt, std::function<void(ChannelReply)> reply) {
                          // This reader answers from inside the call. The reply is a function, so
                          // a reader may also keep it and answer later.
                          asked = prompt;
                          reply(ChannelReply::success("OIS1,HJ1-,////"));
                        });
  EXPECT_EQ(callHost(rig.registry, "camera", "scanCode", ChannelMap{{"prompt", "Hold it up"}}),
            ChannelReply::success("OIS1,HJ1-,////"));
  EXPECT_EQ(asked, "Hold it up");
  // No arguments at all still reach the reader. The prompt is overwritten, which shows that the
  // reader was asked again.
  EXPECT_EQ(callHost(rig.registry, "camera", "scanCode"), ChannelReply::success("OIS1,HJ1-,////"));
  EXPECT_EQ(asked, "") << "a missing prompt is empty";
}

TEST(CameraChannel, GatewayFromTheDeviceItsDhcpServerOrTheRouteTable) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
      "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\n"
      "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\n"
      "wlan0\t0000000A\t00000000\t0001\t0\t0\t600\t00FFFFFF\n";
  {
    ChannelRig rig;
    testing::FakeNetworkManager nm(rig.bus.connect(QStringLiteral("nm")));
    ASSERT_TRUE(nm.publish());
    // Both addresses are set, and the device's own gateway wins over its DHCP server.
    nm.setGateway("192.168.0.1");
    nm.setDhcpServer("192.168.0.254");
    auto channel = rig.channel();
    EXPECT_EQ(callHost(rig.registry, "camera", "gateway"), ChannelReply::success("192.168.0.1"));
  }
  {
    ChannelRig rig;
    testing::FakeNetworkManager nm(rig.bus.connect(QStringLiteral("nm")));
    ASSERT_TRUE(nm.publish());
    // An empty gateway counts as none, so the DHCP server is used.
    nm.setGateway("");
    nm.setDhcpServer("192.168.0.254");
    auto channel = rig.channel();
    EXPECT_EQ(callHost(rig.registry, "camera", "gateway"), ChannelReply::success("192.168.0.254"));
  }
  {
    ChannelRig rig;
    testing::FakeNetworkManager nm(rig.bus.connect(QStringLiteral("nm")));
    ASSERT_TRUE(nm.publish());
    // NetworkManager gives neither address, but the wlan0 row is still chosen over eth0. Without
    // NetworkManager, as in the next block, the first default route is used.
    rig.writeRoutes(table);
    auto channel = rig.channel();
    EXPECT_EQ(callHost(rig.registry, "camera", "gateway"), ChannelReply::success("10.0.0.1"))
        << "the Wi-Fi interface's default route, though another comes first";
  }
  {
    ChannelRig rig;  // no NetworkManager on the bus
    rig.writeRoutes(table);
    auto channel = rig.channel();
    EXPECT_EQ(callHost(rig.registry, "camera", "gateway"), ChannelReply::success("192.168.2.1"));
    // The same channel sees the new text, so the table is read at each call. With no default route
    // the answer is a success without a value.
    rig.writeRoutes("Iface\tDestination\tGateway\n");
    EXPECT_EQ(callHost(rig.registry, "camera", "gateway"), ChannelReply::success());
  }
}

}  // namespace ombrel::camera_channel_test

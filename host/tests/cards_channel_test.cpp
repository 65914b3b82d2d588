#include "host/cards_channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/tests/channel_call.h"
#include "host/tests/fake_udisks.h"
#include "host/tests/private_bus.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::cards_channel_test {

namespace fs = std::filesystem;

struct CardsRig {
  testing::TempDir dir;
  ChannelRegistry registry;
  fs::path table = dir / "mountinfo";
  std::vector<ChannelValue> changes;
  std::unique_ptr<MethodChannel> app;

  CardsRig() {
    fs::create_directories(dir / "card" / "DCIM");
    fs::create_directories(dir / "stick");
    writeTable({"22 1 8:1 / / rw - ext4 /dev/sda1 rw"});
    app = std::make_unique<MethodChannel>(registry, channelName("cards"), ChannelSide::App);
    app->setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      if (call.method == "changed") changes.push_back(call.arguments);
      result.success();
    });
  }
  void writeTable(const std::vector<std::string>& lines) {
    std::ofstream out(table, std::ios::trunc);
    for (const auto& line : lines)
      out << line << "\n";
  }
  std::string mountLine(int id, const char* name, const char* device) {
    return std::to_string(id) + " 22 " + device + " / " + (dir / name).string() +
           " rw,nosuid - vfat /dev/sdz rw";
  }
};

TEST(CardsChannel, ListsCardsAndTellsTheAppOfMountsAndUnmounts) {
  CardsRig rig;
  CardsChannel channel(rig.registry, QDBusConnection(QStringLiteral("cards-test-none")),
                       {.mountInfo = rig.table.string(), .byUuid = (rig.dir / "by-uuid").string()});
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(), ChannelValue(ChannelList{}));

  rig.writeTable({"22 1 8:1 / / rw - ext4 /dev/sda1 rw", rig.mountLine(90, "card", "8:33"),
                  rig.mountLine(91, "stick", "8:49")});
  channel.reread();
  ASSERT_TRUE(testing::spinUntil([&] { return rig.changes.size() == 1; }));
  EXPECT_EQ(rig.changes[0], ChannelValue(ChannelMap{{"mounted", true}}));
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(),
            ChannelValue(ChannelList{
                ChannelMap{{"path", (rig.dir / "card").string()}, {"name", "card"}, {"uuid", ""}}}));

  rig.writeTable({"22 1 8:1 / / rw - ext4 /dev/sda1 rw", rig.mountLine(91, "stick", "8:49")});
  channel.reread();
  ASSERT_TRUE(testing::spinUntil([&] { return rig.changes.size() == 2; }));
  EXPECT_EQ(rig.changes[1], ChannelValue(ChannelMap{{"mounted", false}}));
  channel.reread();
  EXPECT_EQ(rig.changes.size(), 2u) << "an unchanged table tells nothing";
}

ChannelMap cardEntry(const fs::path& path, const char* name, const char* uuid) {
  return ChannelMap{{"path", path.string()}, {"name", name}, {"uuid", uuid}};
}

TEST(CardsChannel, UdisksGivesLabelsAndUuidsAndHidesSystemDisks) {
  CardsRig rig;
  testing::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  fs::create_directories(rig.dir / "internal" / "DCIM");
  fs::create_directories(rig.dir / "plain" / "DCIM");
  rig.writeTable({rig.mountLine(90, "card", "8:33"), rig.mountLine(91, "internal", "8:2"),
                  rig.mountLine(92, "plain", "8:49")});
  testing::FakeUdisks udisks(bus.connect(QStringLiteral("udisks")));
  ASSERT_TRUE(udisks.publish());
  udisks.addBlock("sdc1", 8, 33, {{"IdLabel", "OM SYSTEM"}, {"IdUUID", "9C33-6BBD"}, {"HintSystem", false}});
  udisks.addBlock("sda2", 8, 2, {{"IdLabel", "home"}, {"HintSystem", true}});
  udisks.addBlock("sdd1", 8, 49, {{"IdLabel", ""}, {"IdUUID", ""}, {"HintIgnore", false}});
  CardsChannel channel(rig.registry, QDBusConnection(QStringLiteral("cards-test-none")),
                       {.mountInfo = rig.table.string(), .byUuid = (rig.dir / "by-uuid").string()},
                       bus.connect(QStringLiteral("cards")));
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(),
            ChannelValue(ChannelList{cardEntry(rig.dir / "card", "OM SYSTEM", "9C33-6BBD"),
                                     cardEntry(rig.dir / "plain", "plain", "")}));

  udisks.relabel("sdc1", "HOLIDAY");
  ASSERT_TRUE(testing::spinUntil([&] { return rig.changes.size() == 1; }));
  EXPECT_EQ(rig.changes[0], ChannelValue(ChannelMap{{"mounted", false}})) << "a new name reads as a change";
}

TEST(CardsChannel, UdisksRepliesOfAnotherShapeCountAsNoUdisks) {
  CardsRig rig;
  testing::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  rig.writeTable({rig.mountLine(90, "card", "8:33")});
  testing::FakeUdisks udisks(bus.connect(QStringLiteral("udisks")));
  ASSERT_TRUE(udisks.publish());
  CardsChannel channel(rig.registry, QDBusConnection(QStringLiteral("cards-test-none")),
                       {.mountInfo = rig.table.string(), .byUuid = (rig.dir / "by-uuid").string()},
                       bus.connect(QStringLiteral("cards")));
  const ChannelValue plain(ChannelList{cardEntry(rig.dir / "card", "card", "")});
  const std::vector<std::pair<const char*, std::function<QVariantList()>>> answers = {
      {"a text", [] { return QVariantList{QStringLiteral("nope")}; }},
      {"no arguments", [] { return QVariantList{}; }},
      {"a list of paths",
       [] { return QVariantList{QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/a")})}; }},
  };
  for (const auto& [what, answer] : answers) {
    udisks.answer = answer;
    EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(), plain) << what;
  }

  // Properties of the wrong types are read as absent: no number, no match.
  udisks.answer = nullptr;
  udisks.addBlock("sdc1", 8, 33, {{"IdLabel", 7}, {"IdUUID", QByteArray("raw")}, {"HintSystem", "yes"}});
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(), plain);
  udisks.objects.clear();
  udisks.objects[QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdc1")].insert(
      "org.freedesktop.UDisks2.Block", {{"DeviceNumber", QStringLiteral("8:33")}, {"IdLabel", "LABEL"}});
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(), plain);

  // A signal of another interface, or a new label of another shape, is no rename.
  udisks.relabel("sdc1", "X", "org.freedesktop.UDisks2.Filesystem");
  QDBusMessage odd = QDBusMessage::createSignal("/org/freedesktop/UDisks2/block_devices/sdc1",
                                                "org.freedesktop.DBus.Properties", "PropertiesChanged");
  odd << QStringLiteral("org.freedesktop.UDisks2.Block") << QStringLiteral("IdLabel");
  bus.connect(QStringLiteral("udisks")).send(odd);
  udisks.relabel("sdc1", "LAST");
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.changes.empty(); }));
  EXPECT_EQ(rig.changes.size(), 1u);
}

TEST(CardsChannel, GrantWithoutAPathAndOtherMethodsAreNotServed) {
  CardsRig rig;
  CardsChannel channel(rig.registry, QDBusConnection(QStringLiteral("cards-test-none")),
                       {.mountInfo = rig.table.string()});
  EXPECT_TRUE(testing::callHost(rig.registry, "cards", "grant", ChannelMap{{"path", 3}}).isNotImplemented());
  EXPECT_TRUE(testing::callHost(rig.registry, "cards", "grant", "no map").isNotImplemented());
  EXPECT_TRUE(testing::callHost(rig.registry, "cards", "eject").isNotImplemented());
}

}  // namespace ombrel::cards_channel_test

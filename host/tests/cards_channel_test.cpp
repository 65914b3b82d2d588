#include "host/cards_channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/tests/channel_call.h"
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

TEST(CardsChannel, GrantWithoutAPathAndOtherMethodsAreNotServed) {
  CardsRig rig;
  CardsChannel channel(rig.registry, QDBusConnection(QStringLiteral("cards-test-none")),
                       {.mountInfo = rig.table.string()});
  EXPECT_TRUE(testing::callHost(rig.registry, "cards", "grant", ChannelMap{{"path", 3}}).isNotImplemented());
  EXPECT_TRUE(testing::callHost(rig.registry, "cards", "grant", "no map").isNotImplemented());
  EXPECT_TRUE(testing::callHost(rig.registry, "cards", "eject").isNotImplemented());
}

}  // namespace ombrel::cards_channel_test

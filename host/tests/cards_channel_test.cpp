/*
 * Tests how CardsChannel finds camera cards, names them, reports changes and asks for access. Most
 * tests feed it a mount table written by CardsRig, some with a fake UDisks or file chooser on a
 * private bus, and collect the `changed` calls that reach the app's side. The last two tests are a
 * pair: one starts this same program again with a marker path in its environment, and the child
 * makes real mounts and writes the outcome to that marker.
 */
#include "host/cards_channel.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QUrl>

#include "host/tests/channel_call.h"
#include "host/tests/fake_file_chooser.h"
#include "host/tests/fake_udisks.h"
#include "host/tests/private_bus.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::cards_channel_test {

namespace fs = std::filesystem;

// Nothing is really mounted here: "card" and "stick" are plain folders and only the table says
// which of them are mounts. "card" has a DCIM folder and "stick" has none, which is what tells a
// card from other storage. A channel uses the registry, so declare it after the rig.
struct CardsRig {
  testing::TempDir dir;
  ChannelRegistry registry;
  fs::path table = dir / "mountinfo";
  std::vector<ChannelValue> changes;
  std::unique_ptr<MethodChannel> app;

  CardsRig() {
    fs::create_directories(dir / "card" / "DCIM");
    fs::create_directories(dir / "stick");
    // The root file system alone, so a channel starts with no cards and the first one added is a
    // change.
    writeTable({"22 1 8:1 / / rw - ext4 /dev/sda1 rw"});
    app = std::make_unique<MethodChannel>(registry, channelName("cards"), ChannelSide::App);
    app->setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      if (call.method == "changed") changes.push_back(call.arguments);
      result.success();
    });
  }
  void writeTable(const std::vector<std::string>& lines) {
    // The whole table is replaced, and the stream closes on return, so a reread finds complete
    // lines.
    std::ofstream out(table, std::ios::trunc);
    for (const auto& line : lines)
      out << line << "\n";
  }
  // Builds one line in the kernel's mountinfo layout. mountLine(90, "card", "8:33") gives "90 22
  // 8:33 / <dir>/card rw,nosuid - vfat /dev/sdz rw". The source is the same for each line, so only
  // the device number can pair a mount with a UDisks block.
  std::string mountLine(int id, const char* name, const char* device) {
    return std::to_string(id) + " 22 " + device + " / " + (dir / name).string() +
           " rw,nosuid - vfat /dev/sdz rw";
  }
};

TEST(CardsChannel, ListsCardsAndTellsTheAppOfMountsAndUnmounts) {
  CardsRig rig;
  // The connection's name was never connected, so this channel has no portal to talk to.
  CardsChannel channel(rig.registry, QDBusConnection(QStringLiteral("cards-test-none")),
                       {.mountInfo = rig.table.string(), .byUuid = (rig.dir / "by-uuid").string()});
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(), ChannelValue(ChannelList{}));

  rig.writeTable({"22 1 8:1 / / rw - ext4 /dev/sda1 rw", rig.mountLine(90, "card", "8:33"),
                  rig.mountLine(91, "stick", "8:49")});
  // A plain file does not signal a change as the kernel's mount table does, so the test asks for
  // the reading.
  channel.reread();
  ASSERT_TRUE(testing::spinUntil([&] { return rig.changes.size() == 1; }));
  // Two mounts were added but one change is told, because the stick is no card.
  EXPECT_EQ(rig.changes[0], ChannelValue(ChannelMap{{"mounted", true}}));
  // The name falls back to the folder's, and the uuid is empty because the by-uuid folder does not
  // exist.
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(),
            ChannelValue(ChannelList{
                ChannelMap{{"path", (rig.dir / "card").string()}, {"name", "card"}, {"uuid", ""}}}));

  // The stick stays in the table, so the change must come from the card that went.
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
  // All three have a DCIM folder, so the mount table alone would list each of them as a card.
  rig.writeTable({rig.mountLine(90, "card", "8:33"), rig.mountLine(91, "internal", "8:2"),
                  rig.mountLine(92, "plain", "8:49")});
  testing::FakeUdisks udisks(bus.connect(QStringLiteral("udisks")));
  ASSERT_TRUE(udisks.publish());
  // Major 8 and minor 33 pair this block with the mount line "8:33", though the device names
  // differ.
  udisks.addBlock("sdc1", 8, 33, {{"IdLabel", "OM SYSTEM"}, {"IdUUID", "9C33-6BBD"}, {"HintSystem", false}});
  // HintSystem keeps this one out of the list in spite of its DCIM folder.
  udisks.addBlock("sda2", 8, 2, {{"IdLabel", "home"}, {"HintSystem", true}});
  // An empty label counts as none, so the entry keeps the folder's name, "plain".
  udisks.addBlock("sdd1", 8, 49, {{"IdLabel", ""}, {"IdUUID", ""}, {"HintIgnore", false}});
  CardsChannel channel(rig.registry, QDBusConnection(QStringLiteral("cards-test-none")),
                       {.mountInfo = rig.table.string(), .byUuid = (rig.dir / "by-uuid").string()},
                       bus.connect(QStringLiteral("cards")));
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(),
            ChannelValue(ChannelList{cardEntry(rig.dir / "card", "OM SYSTEM", "9C33-6BBD"),
                                     cardEntry(rig.dir / "plain", "plain", "")}));

  udisks.relabel("sdc1", "HOLIDAY");
  ASSERT_TRUE(testing::spinUntil([&] { return rig.changes.size() == 1; }));
  // "mounted" is true only when a card was added. A rename adds none, so it is told as false
  // although nothing was unmounted.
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
  // What the mount table alone can tell: the folder's name and no uuid. Each odd answer below has
  // to end in this same list.
  const ChannelValue plain(ChannelList{cardEntry(rig.dir / "card", "card", "")});
  const std::vector<std::pair<const char*, std::function<QVariantList()>>> answers = {
      {"a text", [] { return QVariantList{QStringLiteral("nope")}; }},
      {"no arguments", [] { return QVariantList{}; }},
      {"a list of paths",
       [] { return QVariantList{QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/a")})}; }},
  };
  for (const auto& [what, answer] : answers) {
    // While set, this function supplies the fake's reply; null brings back the reply built from
    // its blocks.
    udisks.answer = answer;
    EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(), plain) << what;
  }

  // Properties of the wrong types are read as absent: no number, no match.
  udisks.answer = nullptr;
  // The number 8:33 does match here, so each property is put to the test: label 7 is no text, the
  // uuid is raw bytes, and "yes" is no boolean and must not hide the card.
  udisks.addBlock("sdc1", 8, 33, {{"IdLabel", 7}, {"IdUUID", QByteArray("raw")}, {"HintSystem", "yes"}});
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(), plain);
  udisks.objects.clear();
  // Here the label is good but the device number is a text, so the block cannot be paired with the
  // mount and "LABEL" must not appear.
  udisks.objects[QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdc1")].insert(
      "org.freedesktop.UDisks2.Block", {{"DeviceNumber", QStringLiteral("8:33")}, {"IdLabel", "LABEL"}});
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "volumes").value(), plain);

  // A signal of another interface, or a new label of another shape, is no rename.
  udisks.relabel("sdc1", "X", "org.freedesktop.UDisks2.Filesystem");
  QDBusMessage odd = QDBusMessage::createSignal("/org/freedesktop/UDisks2/block_devices/sdc1",
                                                "org.freedesktop.DBus.Properties", "PropertiesChanged");
  // The second argument should be a map of the changed properties. A text in its place must be
  // passed over.
  odd << QStringLiteral("org.freedesktop.UDisks2.Block") << QStringLiteral("IdLabel");
  bus.connect(QStringLiteral("udisks")).send(odd);
  // The proper rename goes last. When its change arrives the two signals before it have had their
  // turn, so a count of one shows that they were ignored.
  udisks.relabel("sdc1", "LAST");
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.changes.empty(); }));
  EXPECT_EQ(rig.changes.size(), 1u);
}

// An unreadable card's folder is asked for through the portal's folder chooser, opened at that folder.
TEST(CardsChannel, GrantAsksThePortalForTheCardsFolder) {
  CardsRig rig;
  testing::PrivateBus bus;
  testing::FakeFileChooser portal(bus.connect("portal"));
  // The second argument is a live connection this time, because the request to the portal travels
  // over it.
  CardsChannel channel(rig.registry, bus.connect("host"), {.mountInfo = rig.table.string()});
  const std::string dcim = (rig.dir / "card" / "DCIM").string();
  // The portal answers with a file URI, while the app gets back a plain path.
  portal.uris = QStringList{QUrl::fromLocalFile(QString::fromStdString(dcim)).toString()};
  EXPECT_EQ(
      testing::callHost(rig.registry, "cards", "grant", ChannelMap{{"path", dcim}, {"prompt", "Allow"}}),
      ChannelReply::success(dcim));
  EXPECT_EQ(portal.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Allow"));
  EXPECT_EQ(portal.options.value(QStringLiteral("directory")).toBool(), true);
  EXPECT_EQ(portal.options.value(QStringLiteral("multiple")).toBool(), false);
  // The portal takes this folder as bytes ending in a zero, so only the beginning is compared.
  EXPECT_TRUE(portal.options.value(QStringLiteral("current_folder"))
                  .toByteArray()
                  .startsWith(QByteArray::fromStdString(dcim)));

  // Dismissed: nothing chosen.
  portal.response = 1;
  // Code 1 is the portal's answer for a cancelled dialog. The fake still has its uris set, so the
  // empty success shows that the code decides and not the list.
  EXPECT_EQ(testing::callHost(rig.registry, "cards", "grant", ChannelMap{{"path", dcim}}),
            ChannelReply::success());
}

TEST(CardsChannel, GrantWithoutAPathAndOtherMethodsAreNotServed) {
  CardsRig rig;
  CardsChannel channel(rig.registry, QDBusConnection(QStringLiteral("cards-test-none")),
                       {.mountInfo = rig.table.string()});
  // A path that is no text, arguments that are no map and an unknown method all get the same
  // answer, "not implemented", and not an error.
  EXPECT_TRUE(testing::callHost(rig.registry, "cards", "grant", ChannelMap{{"path", 3}}).isNotImplemented());
  EXPECT_TRUE(testing::callHost(rig.registry, "cards", "grant", "no map").isNotImplemented());
  EXPECT_TRUE(testing::callHost(rig.registry, "cards", "eject").isNotImplemented());
}

// The variable both switches the child test on and carries the path of the marker file.
constexpr const char* kMountChildVar = "OMBREL_CARDS_MOUNT_CHILD";

// Compares the path alone, since names and uuids of real mounts depend on the machine. A failed
// reply, or one that is no list, counts as not listed.
bool listsCardAt(ChannelRegistry& registry, const fs::path& path) {
  const auto reply = testing::callHost(registry, "cards", "volumes");
  const ChannelList* list = reply.isSuccess() ? reply.value().list() : nullptr;
  if (!list) return false;
  for (const auto& entry : *list)
    if (const ChannelMap* map = entry.map()) {
      auto it = map->find("path");
      if (it != map->end() && it->second == ChannelValue(path.string())) return true;
    }
  return false;
}

// Run as a child in a mount namespace of its own, before the app's threads: real mounts of a tmpfs and
// of a loop-mounted ext4 image, each with a DCIM folder, and their unmounts reach the app as `changed`
// through the kernel's own mount table, with no reread asked for.
TEST(CardsChannelChild, RealMountsAndUnmountsAreSeen) {
  // In an ordinary run the variable is missing and the test skips, so the mounts below happen only
  // in a process started for them.
  const char* marker = std::getenv(kMountChildVar);
  if (!marker) GTEST_SKIP() << "runs as the child of MountsInAMountNamespaceReachTheApp";
  // unshare moves only the calling thread, and threads started later inherit its namespace, so
  // this must come before the channel is made. Marking the tree private keeps the mounts from
  // spreading back to the machine. Both calls need privileges that many environments do not give.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // A skipped test also ends with exit code 0, so the parent learns of the skip from the marker.
    std::ofstream(marker) << "no namespace";
    GTEST_SKIP() << "no mount namespace here";
  }
  testing::TempDir dir;
  ChannelRegistry registry;
  std::vector<ChannelValue> changes;
  MethodChannel app(registry, channelName("cards"), ChannelSide::App);
  app.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    if (call.method == "changed") changes.push_back(call.arguments);
    result.success();
  });
  // No mountInfo is given, so the channel follows its default table instead of a test file.
  CardsChannel channel(registry, QDBusConnection(QStringLiteral("cards-test-none")),
                       {.byUuid = (dir / "by-uuid").string()});
  const fs::path card = dir / "card";
  fs::create_directories(card);
  ASSERT_EQ(::mount("tmpfs", card.c_str(), "tmpfs", 0, "size=1m"), 0) << "errno " << errno;
  // Made after the mount, because a folder created earlier would be hidden beneath it.
  fs::create_directories(card / "DCIM");
  ASSERT_TRUE(testing::spinUntil([&] { return changes.size() == 1; }));
  EXPECT_EQ(changes[0], ChannelValue(ChannelMap{{"mounted", true}}));
  EXPECT_TRUE(listsCardAt(registry, card));

  // A disk image, as a card reader's card is a block device with a file system of its own.
  const fs::path image = dir / "card.img";
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  std::ofstream(image, std::ios::binary).close();
  // 8 << 20 is 8388608 bytes, or 8 MiB. The file is only stretched, so it takes hardly any disk
  // space until it is formatted.
  fs::resize_file(image, 8 << 20);
  const std::string make = "mkfs.ext4 -q -F '" + image.string() + "' >/dev/null 2>&1 && mount -o loop '" +
                           image.string() + "' '" + disk.string() + "' >/dev/null 2>&1";
  // Zero means that both formatting and mounting worked. A machine without mkfs.ext4 or loop
  // devices leaves this part out and the test goes on with the tmpfs.
  const bool loop = std::system(make.c_str()) == 0;
  if (loop) {
    fs::create_directories(disk / "DCIM");
    ASSERT_TRUE(testing::spinUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes[1], ChannelValue(ChannelMap{{"mounted", true}}));
    EXPECT_TRUE(listsCardAt(registry, disk));
    // Without flags this fails with EBUSY while a file on the disk is open, so it also shows that
    // the channel holds nothing open there.
    ASSERT_EQ(::umount2(disk.c_str(), 0), 0) << "errno " << errno;
    ASSERT_TRUE(testing::spinUntil([&] { return changes.size() == 3; }));
    EXPECT_EQ(changes[2], ChannelValue(ChannelMap{{"mounted", false}}));
    EXPECT_FALSE(listsCardAt(registry, disk));
  }
  ASSERT_EQ(::umount2(card.c_str(), 0), 0) << "errno " << errno;
  // With the image there are two mounts and two unmounts, four changes. Without it the tmpfs alone
  // gives two.
  ASSERT_TRUE(testing::spinUntil([&] { return changes.size() == (loop ? 4u : 2u); }));
  EXPECT_EQ(changes.back(), ChannelValue(ChannelMap{{"mounted", false}}));
  EXPECT_FALSE(listsCardAt(registry, card));
  // Written last: a failed ASSERT returns before this line, and the parent then finds no marker.
  std::ofstream(marker) << (loop ? "ran" : "ran without a loop device");
}

// A separate process is needed because the new namespace could not be undone for the other tests
// here.
TEST(CardsChannel, MountsInAMountNamespaceReachTheApp) {
  testing::TempDir dir;
  const fs::path marker = dir / "marker";
  std::string var = std::string(kMountChildVar) + "=" + marker.string();
  std::vector<char*> env;
  // The pointers are borrowed from this process, so its environment must not change before the
  // spawn.
  for (char** e = environ; *e; ++e)
    env.push_back(*e);
  // Only the child's copy gets the variable. The string must live until the spawn has copied it.
  env.push_back(var.data());
  env.push_back(nullptr);
  // The link names the running program itself, whatever the working folder or the way it was
  // started.
  std::string program = fs::read_symlink("/proc/self/exe").string();
  // Has to match the child test's full name. With no match gtest runs nothing and still ends with
  // 0, and only the missing marker would tell.
  std::string filter = "--gtest_filter=CardsChannelChild.RealMountsAndUnmountsAreSeen";
  std::vector<char*> argv{program.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), env.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::string said;
  // If the file is missing the text stays empty, which fails the check on the marker below.
  std::getline(std::ifstream(marker), said);
  // Judged before the exit code, because here the child did nothing that could be checked.
  if (said == "no namespace") GTEST_SKIP() << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(said == "ran" || said == "ran without a loop device") << said;
  // The test passes in this case, so the smaller coverage is at least printed.
  if (said != "ran") std::printf("the ext4 image could not be loop-mounted here: only the tmpfs was tried\n");
}

}  // namespace ombrel::cards_channel_test

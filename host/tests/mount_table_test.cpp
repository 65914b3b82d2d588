/*
 * Follows mount data from the text of a mountinfo listing to a list of memory cards. Text becomes
 * entries, system and network mounts are ruled out, and what remains counts as a card if it has a
 * DCIM folder; two readings can also be compared to notice a mount or unmount. Most tests work on
 * literal values, while the last builds a folder tree on disk and borrows the device number of
 * /dev/null.
 */
#include "host/mount_table.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace ombrel::host::mount_table_test {

TEST(MountInfo, ReadsFieldsAroundTheOptionalOnesAndDecodesEscapes) {
  // The number of optional fields before the lone "-" varies: one in the first line, two in the
  // second, none in the others. The type and source must therefore be found from the dash, not by
  // a fixed position.
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "90 22 8:33 / /media/me/EOS\\040DIGITAL rw,nosuid shared:60 master:2 - vfat /dev/sdc1 rw,uid=1000\n"
      "91 22 0:48 / /mnt/tab\\011and\\134back rw - tmpfs none rw\n"
      "92 22 0:49 / /mnt/odd\\8x\\04 rw - tmpfs none rw\n";
  const auto entries = parseMountInfo(text);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (MountEntry{8, 1, "/", "ext4", "/dev/sda1"}));
  EXPECT_EQ(entries[1], (MountEntry{8, 33, "/media/me/EOS DIGITAL", "vfat", "/dev/sdc1"}));
  // Escapes are three octal digits: \011 is a tab, \134 a backslash and, in the entry before, \040
  // a space.
  EXPECT_EQ(entries[2].mountPoint, "/mnt/tab\tand\\back");
  // In "\8x" the 8 is no octal digit, and "\04" ends after two digits.
  EXPECT_EQ(entries[3].mountPoint, "/mnt/odd\\8x\\04") << "what is no escape stays as written";
}

TEST(MountInfo, SkipsMalformedAndOverlongLines) {
  const std::string good = "30 22 8:33 / /media/card rw - vfat /dev/sdc1 rw";
  // Apart from the empty one, each line spoils the good line in one respect, such as a missing
  // dash, a device without a colon or a relative mount point.
  const std::string cases[] = {
      "",
      "30 22 8:33 / /media/card rw vfat /dev/sdc1 rw",
      "30 22 8:33 / /media/card rw -",
      "30 22 8:33 / /media/card rw - vfat",
      "30 22 833 / /media/card rw - vfat /dev/sdc1 rw",
      "30 22 8:x / /media/card rw - vfat /dev/sdc1 rw",
      "30 22 8:33 / media/card rw - vfat /dev/sdc1 rw",
      "30 22 8:33 / /" + std::string(kMountLineMaxBytes, 'a') + " rw - vfat /dev/sdc1 rw",
  };
  for (const auto& line : cases) {
    // The good line comes after the bad one, so the single entry also proves that parsing goes on
    // after a skipped line.
    const auto entries = parseMountInfo(line + "\n" + good);
    ASSERT_EQ(entries.size(), 1u) << line.substr(0, 80);
    EXPECT_EQ(entries[0].mountPoint, "/media/card");
  }
  // The length limit must leave room for real paths: this one has 4,007 bytes and is kept whole.
  const std::string longPath = "/media/" + std::string(4000, 'p');
  EXPECT_EQ(parseMountInfo("30 22 8:33 / " + longPath + " rw - vfat /dev/sdc1 rw").at(0).mountPoint,
            longPath);
}

TEST(MountInfo, KeepsOnlyMountsThatMayBeCards) {
  struct Case {
    std::string point;
    std::string type;
    bool kept;
  };
  // Both path and type decide. /run/media passes although the rest of /run does not, and
  // /run/mediax shows that the folder name must match as a whole. tmpfs is accepted under /mnt but
  // not under /dev or /run/user.
  const Case cases[] = {
      {"/media/me/card", "vfat", true}, {"/run/media/me/card", "exfat", true},
      {"/mnt/card", "tmpfs", true},     {"/", "ext4", false},
      {"/proc", "proc", false},         {"/sys/fs/cgroup", "cgroup2", false},
      {"/dev/shm", "tmpfs", false},     {"/run/user/1000", "tmpfs", false},
      {"/run/mediax", "vfat", false},   {"/mnt/share", "nfs4", false},
      {"/mnt/share", "cifs", false},    {"/mnt/share", "smb3", false},
      {"/mnt/vm", "9p", false},         {"/home/me/remote", "fuse.sshfs", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mayHoldCard(MountEntry{0, 0, c.point, c.type, "x"}), c.kept) << c.point;
}

TEST(MountInfo, ComparesReadingsForMountsAndUnmounts) {
  const MountEntry root{8, 1, "/", "ext4", "/dev/sda1"};
  const MountEntry card{8, 33, "/media/card", "vfat", "/dev/sdc1"};
  const MountEntry other{8, 49, "/media/card", "vfat", "/dev/sdd1"};
  EXPECT_TRUE(compareMounts({root}, {root, card}).mounted);
  EXPECT_FALSE(compareMounts({root}, {root, card}).unmounted);
  EXPECT_TRUE(compareMounts({root, card}, {root}).unmounted);
  // The mount point is the same but the device is 8:49 instead of 8:33, so a quick swap of cards
  // counts as an unmount and a mount.
  const auto swapped = compareMounts({root, card}, {root, other});
  EXPECT_TRUE(swapped.mounted && swapped.unmounted);
  // The same mounts in another order are no change.
  const auto same = compareMounts({root, card}, {card, root});
  EXPECT_FALSE(same.mounted || same.unmounted);
}

}  // namespace ombrel::host::mount_table_test

namespace ombrel::host::mount_table_test {

TEST(CardMounts, ListsMountsWithADcimFolderAndTheirDeviceUuid) {
  namespace fs = std::filesystem;
  // The process id keeps runs at the same time apart, and the next line clears what an earlier run
  // with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("cards-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "EOS_DIGITAL" / "DCIM");
  fs::create_directories(dir / "STICK" / "Music");
  fs::create_directories(dir / "PLAIN");
  std::ofstream(dir / "PLAIN" / "DCIM") << "a file";
  fs::create_directories(dir / "LINKED");
  fs::create_directories(dir / "elsewhere" / "DCIM");
  // A link to a folder counts as a DCIM folder, while the plain file of that name in PLAIN does
  // not.
  fs::create_directory_symlink(dir / "elsewhere" / "DCIM", dir / "LINKED" / "DCIM");
  fs::create_directories(dir / "by-uuid");
  // /dev/null stands in for the card's block device: the match is by device number.
  fs::create_symlink("/dev/null", dir / "by-uuid" / "1234-ABCD");
  // st_rdev, used below, is the number of the device that the node stands for; st_dev would be
  // that of the file system holding it.
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  const auto at = [&](const char* name, uint32_t ma, uint32_t mi) {
    return MountEntry{ma, mi, (dir / name).string(), "vfat", "/dev/sdz1"};
  };
  // Two of five remain: STICK has no DCIM, PLAIN has only a file of that name, and the last entry
  // is a network mount, although its folder is the good one.
  const std::vector<MountEntry> entries = {
      at("EOS_DIGITAL", major(null.st_rdev), minor(null.st_rdev)), at("STICK", 8, 1), at("PLAIN", 8, 2),
      at("LINKED", 8, 3), MountEntry{0, 40, (dir / "EOS_DIGITAL").string(), "nfs4", "server:/"}};
  EXPECT_EQ(cardMounts(entries, (dir / "by-uuid").string()),
            (std::vector<CardMount>{{(dir / "EOS_DIGITAL").string(), "EOS_DIGITAL", "1234-ABCD"},
                                    {(dir / "LINKED").string(), "LINKED", ""}}));
  // With no by-uuid folder to search, the card is still listed, just without a UUID.
  EXPECT_EQ(cardMounts(entries, (dir / "none").string()).at(0).uuid, "");

  // The disk service's word wins where it has one: its label, its UUID, and no hidden device at all.
  const uint32_t nullMajor = major(null.st_rdev);
  const uint32_t nullMinor = minor(null.st_rdev);
  struct Case {
    std::vector<BlockHints> blocks;
    std::vector<CardMount> expected;
  };
  // Empty hints fall back one by one, the label to the folder name and the UUID to the by-uuid
  // link. Hints apply by device number, so the hidden 9:9 in the last case removes nothing.
  const Case cases[] = {
      {{{nullMajor, nullMinor, "HOLIDAY", "AAAA-0001", false}, {8, 3, "", "", false}},
       {{(dir / "EOS_DIGITAL").string(), "HOLIDAY", "AAAA-0001"}, {(dir / "LINKED").string(), "LINKED", ""}}},
      {{{nullMajor, nullMinor, "", "", false}},
       {{(dir / "EOS_DIGITAL").string(), "EOS_DIGITAL", "1234-ABCD"},
        {(dir / "LINKED").string(), "LINKED", ""}}},
      {{{nullMajor, nullMinor, "SYSTEM", "S", true}, {8, 3, "L", "U", true}}, {}},
      {{{9, 9, "ELSEWHERE", "X", true}},
       {{(dir / "EOS_DIGITAL").string(), "EOS_DIGITAL", "1234-ABCD"},
        {(dir / "LINKED").string(), "LINKED", ""}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cardMounts(entries, (dir / "by-uuid").string(), c.blocks), c.expected)
        << (c.blocks.empty() ? "" : c.blocks[0].label);
  fs::remove_all(dir);
}

}  // namespace ombrel::host::mount_table_test

/*
 * Drives the file_trash channel through its registry, as a caller would, and compares whole
 * replies. The move tests use real files in a temporary folder; the chooser tests put a fake
 * portal on a private bus and check both the options it received and the reply made from its
 * answer. Together they pin down three kinds of outcome: a result map with a code, a plain error,
 * and "not implemented".
 */
#include "host/file_trash_channel.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "host/tests/channel_call.h"
#include "host/tests/fake_file_chooser.h"
#include "host/tests/private_bus.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::callHost;
using testing::FakeFileChooser;

// Members are built in this order and destroyed in reverse, so the registry and bus exist before
// the channel that uses them and outlive it.
class FileTrashChannelTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  // Only a path here; a test that needs the folder creates it.
  fs::path root = temp / "Pictures";
  testing::PrivateBus bus;
  ChannelRegistry registry;
  FileTrashChannel channel{registry, FileTrash((temp / "Trash").string()), bus.connect("host")};

  ChannelReply call(std::string method, ChannelValue arguments = {}) {
    return callHost(registry, "file_trash", std::move(method), std::move(arguments));
  }
};

TEST_F(FileTrashChannelTest, MovesAnswerResultMaps) {
  fs::create_directories(root);
  std::ofstream(root / "a.jpg") << "12";
  auto moved = call("trash", ChannelMap{{"path", (root / "a.jpg").string()}, {"root", root.string()}});
  // The reply names the file's place in the trash, which the next call hands back as `from`.
  EXPECT_EQ(moved, ChannelReply::success(ChannelMap{{"moved", true},
                                                    {"path", (temp / "Trash" / "files" / "a.jpg").string()},
                                                    {"confirmed", true}}));
  EXPECT_EQ(call("putBack", ChannelMap{{"path", (root / "a.jpg").string()},
                                       {"from", (temp / "Trash" / "files" / "a.jpg").string()},
                                       {"root", root.string()}}),
            ChannelReply::success(ChannelMap{{"moved", true}}));
  // This file never existed; failures of the system carry `errno` beside the code.
  EXPECT_EQ(call("trash", ChannelMap{{"path", (root / "b.jpg").string()}, {"root", root.string()}}),
            ChannelReply::success(ChannelMap{{"moved", false}, {"code", "unreadable"}, {"errno", ENOENT}}));
  // The path is beside the root, not below it. It does not exist either, yet the answer is
  // "outside_folder" and not "unreadable", so the place is judged first.
  EXPECT_EQ(call("trashEmptyFolder", ChannelMap{{"path", (temp / "x").string()}, {"root", root.string()}}),
            ChannelReply::success(ChannelMap{{"moved", false}, {"code", "outside_folder"}}));
  // Unlike the moves, canWrite answers a bare boolean.
  EXPECT_EQ(call("canWrite", ChannelMap{{"path", root.string()}}), ChannelReply::success(true));
  EXPECT_EQ(call("canWrite", ChannelMap{{"path", (root / "missing").string()}}),
            ChannelReply::success(false));
}

// A call with a usable path but a missing or mistyped other argument gets a result map with
// "bad_arguments". Without a path, or with something other than a map, the same methods answer as
// not implemented.
TEST_F(FileTrashChannelTest, ArgumentShapes) {
  auto badArguments = ChannelReply::success(ChannelMap{{"moved", false}, {"code", "bad_arguments"}});
  EXPECT_EQ(call("trash", ChannelMap{{"path", "/a/b"}}), badArguments);
  EXPECT_EQ(call("trash", ChannelMap{{"path", "/a/b"}, {"root", 1}}), badArguments);
  // Here `from` is the missing one.
  EXPECT_EQ(call("putBack", ChannelMap{{"path", "/a/b"}, {"root", "/a"}}), badArguments);
  EXPECT_EQ(call("trashEmptyFolder", ChannelMap{{"path", "/a/b"}}), badArguments);
  for (const char* method : {"trash", "putBack", "trashEmptyFolder", "canWrite"}) {
    EXPECT_EQ(call(method, ChannelMap{}), ChannelReply::notImplemented()) << method;
    EXPECT_EQ(call(method, ChannelMap{{"root", "/a"}}), ChannelReply::notImplemented()) << method;
    EXPECT_EQ(call(method, "text"), ChannelReply::notImplemented()) << method;
  }
  EXPECT_EQ(call("empty", ChannelMap{{"path", "/a"}}), ChannelReply::notImplemented());
}

TEST_F(FileTrashChannelTest, ChooseAsksThePortalForFolders) {
  testing::PrivateBus* privateBus = &bus;
  FakeFileChooser portal(privateBus->connect("portal"));
  // The last entry is no local file and must be dropped from the reply; the second shows that
  // percent escapes are decoded.
  portal.uris = QStringList{QStringLiteral("file:///data/one"), QStringLiteral("file:///data/two%20b"),
                            QStringLiteral("https://example.com/x")};
  // `multiple` is only passed on to the dialog: two folders come back here although it was false.
  EXPECT_EQ(call("choose", ChannelMap{{"inDownloads", true}, {"multiple", false}, {"prompt", "Pick"}}),
            ChannelReply::success(ChannelList{"/data/one", "/data/two b"}));
  EXPECT_EQ(portal.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Pick"));
  EXPECT_EQ(portal.options.value(QStringLiteral("multiple")).toBool(), false);
  EXPECT_EQ(portal.options.value(QStringLiteral("directory")).toBool(), true);
  // The portal takes the folder as bytes ending in a NUL. The length of 11 counts ten characters
  // and that NUL, which a plain C string conversion would lose.
  EXPECT_TRUE(portal.options.value(QStringLiteral("current_folder"))
                  .toByteArray()
                  .endsWith(QByteArray("/Downloads\0", 11)));

  // Defaults for a missing or wrongly typed argument; a cancel answers an empty list.
  portal.response = 1;
  // The text "yes" is not taken as a boolean, so `multiple` falls back to true, as the option
  // below shows.
  EXPECT_EQ(call("choose", ChannelMap{{"multiple", "yes"}}), ChannelReply::success(ChannelList{}));
  EXPECT_EQ(portal.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Check"));
  EXPECT_EQ(portal.options.value(QStringLiteral("multiple")).toBool(), true);
  EXPECT_FALSE(portal.options.contains(QStringLiteral("current_folder")));
  EXPECT_EQ(portal.options.value(QStringLiteral("directory")).toBool(), true);

  // Files instead of folders: a Takeout export's zips.
  portal.response = 0;
  portal.uris = QStringList{QStringLiteral("file:///d/takeout-1-001.zip"),
                            QStringLiteral("file:///d/takeout-1-002.zip")};
  // With `folders` false the portal is asked for files, while the reply keeps the same list form.
  EXPECT_EQ(call("choose", ChannelMap{{"folders", false}, {"prompt", "Open"}}),
            ChannelReply::success(ChannelList{"/d/takeout-1-001.zip", "/d/takeout-1-002.zip"}));
  EXPECT_EQ(portal.options.value(QStringLiteral("directory")).toBool(), false);
}

// The app then opens its own chooser; an empty list would read as a cancel.
TEST_F(FileTrashChannelTest, ChooseWithoutAPortalOrWithAFailingOneIsUnavailable) {
  const auto unavailable = ChannelReply::error("unavailable", std::string("no desktop portal chose"));
  // No portal is on the bus yet; the fake registers itself just below.
  EXPECT_EQ(call("choose"), unavailable);
  testing::PrivateBus* privateBus = &bus;
  FakeFileChooser portal(privateBus->connect("portal"));
  // Response 1 was a cancel and gave an empty list; 2 is a failure and must give the error
  // instead.
  portal.response = 2;
  EXPECT_EQ(call("choose"), unavailable);
}

}  // namespace
}  // namespace ombrel

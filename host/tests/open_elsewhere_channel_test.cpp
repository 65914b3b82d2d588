/*
 * Drives the open_elsewhere channel through a registry, against a desktop made of temporary files
 * and a private session bus. The suite's setup writes the entries, the MIME tables and a recording
 * script, then points the XDG and D-Bus variables at them, keeping the old values for teardown to
 * put back. The tests share that one desktop, while the registry and the channel are new for each
 * test. A launch is seen by the file that the script leaves behind.
 */
#include <gio/gio.h>

#include "host/open_elsewhere_channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/tests/channel_call.h"
#include "host/tests/private_bus.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::callHost;
using testing::spinUntil;

// Makes the missing parent folders first, since a stream does not, and replaces what the file
// held.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A desktop of its own: application entries, a MIME table and defaults in temporary XDG folders, set before
// the desktop database is first read in this process.
class OpenElsewhereTest : public ::testing::Test {
 public:
  // Both live from SetUpTestSuite to TearDownTestSuite. They are public because app(), outside the
  // class, builds its paths from temp.
  static testing::TempDir* temp;
  static testing::PrivateBus* bus;

 protected:
  static void SetUpTestSuite() {
    temp = new testing::TempDir;
    bus = new testing::PrivateBus;
    fs::path data = temp->path() / "data";
    // Each line is weight, type and pattern. No pattern matches c.unknown, which the handlers test
    // relies on.
    write(data / "mime" / "globs2", "50:image/jpeg:*.jpg\n50:image/png:*.png\n");
    // On launch %f becomes the path of the opened file, so record.sh gets it as its first
    // argument.
    write(data / "applications" / "viewer.desktop",
          "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + (temp->path() / "record.sh").string() +
              " %f\nMimeType=image/jpeg;\n");
    write(data / "applications" / "editor.desktop",
          "[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/true "
          "%f\nMimeType=image/jpeg;image/png;\n");
    write(data / "applications" / "broken.desktop",
          "[Desktop Entry]\nType=Application\nName=Broken\nExec=/nonexistent/program "
          "%f\nMimeType=image/png;\n");
    // The index the desktop's package tools keep of which entry opens which type.
    write(data / "applications" / "mimeinfo.cache",
          "[MIME "
          "Cache]\nimage/jpeg=viewer.desktop;editor.desktop;\nimage/png=editor.desktop;broken.desktop;\n");
    // The cache above lists viewer before editor for JPEG, so a reply with editor first can only
    // come from this default.
    write(temp->path() / "config" / "mimeapps.list", "[Default Applications]\nimage/jpeg=editor.desktop\n");
    // The script writes to opened.part and then renames it, so that a test waiting for "opened"
    // never finds it half written.
    write(temp->path() / "record.sh", "#!/bin/sh\necho \"$1\" > \"" + (temp->path() / "opened").string() +
                                          ".part\"\n" + "mv \"" + (temp->path() / "opened").string() +
                                          ".part\" \"" + (temp->path() / "opened").string() + "\"\n");
    // Without the execute bit the viewer's program could not be started.
    fs::permissions(temp->path() / "record.sh", fs::perms::owner_all);
    setEnv("XDG_DATA_DIRS", data.c_str());
    // Neither home-data nor config-dirs is created, so no entries or defaults of the user or the
    // machine mix with those above.
    setEnv("XDG_DATA_HOME", (temp->path() / "home-data").c_str());
    setEnv("XDG_CONFIG_HOME", (temp->path() / "config").c_str());
    setEnv("XDG_CONFIG_DIRS", (temp->path() / "config-dirs").c_str());
    setEnv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8().constData());
    // Unset, because GIO also reads defaults from files named after the current desktop.
    setEnv("XDG_CURRENT_DESKTOP", nullptr);
  }
  static void TearDownTestSuite() {
    // Launching connected GIO's shared session connection to the private bus, and GIO ends the
    // process when that connection's bus goes away: close it quietly first. Later tests in this
    // process get the machine's environment back.
    if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(session, FALSE);
      g_dbus_connection_close_sync(session, nullptr, nullptr);
      // g_bus_get_sync handed over a reference of its own, released here.
      g_object_unref(session);
    }
    // The daemon stops only now, after the connection to it is closed.
    delete bus;
    delete temp;
    // Runs in the order of saving, so each name may be set only once: a second entry would hold
    // the suite's own value and put that back last.
    for (const auto& [name, value] : savedEnv()) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    savedEnv().clear();
  }

  // The variables as they were before the suite. An empty optional marks one that was not set,
  // which teardown unsets instead of leaving it as an empty string.
  static std::vector<std::pair<std::string, std::optional<std::string>>>& savedEnv() {
    static std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    return saved;
  }
  static void setEnv(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    // Copied before the change below, as setenv may invalidate the pointer that getenv returned.
    savedEnv().emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }

  // Declared before the channel, which is built on a reference to it and is destroyed first.
  ChannelRegistry registry;
  OpenElsewhereChannel channel{registry};

  ChannelReply call(std::string method, ChannelValue arguments) {
    return callHost(registry, "open_elsewhere", std::move(method), std::move(arguments));
  }
};

testing::TempDir* OpenElsewhereTest::temp = nullptr;
testing::PrivateBus* OpenElsewhereTest::bus = nullptr;

// The map that "handlers" is expected to give for one entry. Its path is also what "open" takes as
// "app". Any name other than editor and viewer is shown as Broken.
ChannelMap app(const std::string& name) {
  return ChannelMap{
      {"name", name == "editor"   ? "Editor"
               : name == "viewer" ? "Viewer"
                                  : "Broken"},
      {"path", (OpenElsewhereTest::temp->path() / "data" / "applications" / (name + ".desktop")).string()}};
}

TEST_F(OpenElsewhereTest, HandlersComeFromTheApplicationDatabaseDefaultFirst) {
  write(temp->path() / "a.jpg", "x");
  write(temp->path() / "b.png", "x");
  write(temp->path() / "c.unknown", "x");
  EXPECT_EQ(call("handlers", ChannelMap{{"path", (temp->path() / "a.jpg").string()}}),
            ChannelReply::success(ChannelList{app("editor"), app("viewer")}));
  // An entry whose program is missing is no application.
  EXPECT_EQ(call("handlers", ChannelMap{{"path", (temp->path() / "b.png").string()}}),
            ChannelReply::success(ChannelList{app("editor")}));
  // A file of a type nobody handles is still a success, with an empty list.
  EXPECT_EQ(call("handlers", ChannelMap{{"path", (temp->path() / "c.unknown").string()}}),
            ChannelReply::success(ChannelList{}));
}

TEST_F(OpenElsewhereTest, OpenLaunchesTheChosenApplication) {
  // The space in the name shows that the path reaches the program as one argument.
  fs::path photo = temp->path() / "to open.jpg";
  write(photo, "x");
  EXPECT_EQ(
      call("open",
           ChannelMap{{"path", photo.string()}, {"mime", "image/jpeg"}, {"app", app("viewer")["path"]}}),
      ChannelReply::success(true));
  // The reply does not wait for the script to finish, so the test polls for its file.
  ASSERT_TRUE(spinUntil([&] { return fs::exists(temp->path() / "opened"); }));
  // The newline comes from the script's echo.
  EXPECT_EQ(read(temp->path() / "opened"), photo.string() + "\n");

  // With no application chosen nothing is opened, even though JPEG has a default.
  EXPECT_EQ(call("open", ChannelMap{{"path", photo.string()}}), ChannelReply::success(false));
  // An executable file is not enough: "app" has to be a desktop entry.
  EXPECT_EQ(
      call("open", ChannelMap{{"path", photo.string()}, {"app", (temp->path() / "record.sh").string()}}),
      ChannelReply::success(false));
  EXPECT_EQ(call("open", ChannelMap{{"path", photo.string()}, {"app", app("broken")["path"]}}),
            ChannelReply::success(false));
}

TEST_F(OpenElsewhereTest, CallsWithoutAPathAreNotImplemented) {
  EXPECT_EQ(call("handlers", ChannelMap{}), ChannelReply::notImplemented());
  // The arguments must be a map; a bare string is not taken as the path.
  EXPECT_EQ(call("handlers", "a.jpg"), ChannelReply::notImplemented());
  EXPECT_EQ(call("open", ChannelMap{{"app", "/x.desktop"}}), ChannelReply::notImplemented());
  // Here the path is given and it is the method that is unknown.
  EXPECT_EQ(call("show", ChannelMap{{"path", "/a.jpg"}}), ChannelReply::notImplemented());
}

}  // namespace
}  // namespace ombrel

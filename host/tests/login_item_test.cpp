/*
 * Checks how a LoginItem writes an autostart entry for a program path and how it reads its own
 * state back from that entry. Each test works in its own temporary folder, so the user's real
 * login settings stay untouched. The state comes back as a word, while set() returns no value on
 * success and an errno number on failure.
 */
#include "host/login_item.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LoginItem, TheEntryStartsOmbrelAsALoginStart) {
  testing::TempDir folder;
  LoginItem item(folder / "config" / "autostart", "/opt/ombrel/bin/ombrel");
  EXPECT_EQ(item.status(), "off");  // the folder does not exist yet but can be made
  ASSERT_EQ(item.set(true), std::nullopt);
  EXPECT_EQ(item.status(), "on");
  EXPECT_EQ(read(item.entryPath()),
            "[Desktop Entry]\nType=Application\nName=Ombrel\nIcon=ombrel\nExec=\"/opt/ombrel/bin/ombrel\" "
            "--autostart\n"
            "X-GNOME-Autostart-enabled=true\n");
  ASSERT_EQ(item.set(false), std::nullopt);
  EXPECT_EQ(item.status(), "off");
  EXPECT_EQ(item.set(false), std::nullopt);  // removing a missing entry is fine
}

TEST(LoginItem, AnEntryTheDesktopSwitchedOffIsOff) {
  testing::TempDir folder;
  LoginItem item(folder.path(), "/usr/bin/ombrel");
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before status() reads it.
    std::ofstream(item.entryPath()) << "[Desktop Entry]\nType=Application\nExec=ombrel\n" << line << "\n";
    EXPECT_EQ(item.status(), "off") << line;
  }
  // The same keys in another group do not count.
  std::ofstream(item.entryPath()) << "[Desktop Entry]\nExec=ombrel\n[Desktop Action x]\nHidden=true\n";
  EXPECT_EQ(item.status(), "on");
  ASSERT_EQ(item.set(true), std::nullopt);  // switching on again writes a fresh entry
  EXPECT_EQ(item.status(), "on");
}

TEST(LoginItem, AFolderThatCannotBeWrittenIsUnavailable) {
  testing::TempDir folder;
  std::ofstream(folder / "file") << "x";
  // The parent of this folder is a regular file, so making "autostart" below it fails with ENOTDIR
  // for every user, root included.
  LoginItem blocked(folder / "file" / "autostart", "/usr/bin/ombrel");
  EXPECT_EQ(blocked.status(), "unavailable");
  EXPECT_EQ(blocked.set(true), ENOTDIR);
  EXPECT_EQ(LoginItem("", "/usr/bin/ombrel").status(), "unavailable");
  EXPECT_EQ(LoginItem("relative/autostart", "/usr/bin/ombrel").status(), "unavailable");
}

TEST(LoginItem, ProgramPathsAreQuotedForTheExecLine) {
  struct Case {
    std::string path;
    std::string quoted;
  };
  // Two levels of escaping add up: one backslash in the path becomes four, and a dollar sign gets
  // two in front. A percent sign is doubled because a single one starts a field code.
  for (const auto& c : std::vector<Case>{
           {"/usr/bin/ombrel", R"("/usr/bin/ombrel")"},
           {"/home/a b/ombrel", R"("/home/a b/ombrel")"},
           {"/x/$HOME/`y`/\"z\"", R"("/x/\\$HOME/\\`y\\`/\\"z\\"")"},
           {"/x/back\\slash", R"("/x/back\\\\slash")"},
           {"/x/100%", R"("/x/100%%")"},
           {"/x/new\nline", ""},
       }) {
    EXPECT_EQ(quoteExecArgument(c.path), c.quoted) << c.path;
  }
  testing::TempDir folder;
  EXPECT_EQ(LoginItem(folder.path(), "/x/new\nline").set(true), EINVAL);
}

}  // namespace
}  // namespace ombrel

/*
 * Exercises the unit writer against real files in a temporary folder, so nothing touches the
 * systemd folder of whoever runs the tests. The first test walks the whole cycle of folder lookup,
 * install, reinstall, removal and repeated removal, each step building on the files the last one
 * left. The other two cover the text rules for program paths and store words, and the error raised
 * when the folder cannot be made.
 */
#include "features/background/headless/timer_units.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/src/temp_dir.h"

namespace ombrel::background {
namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DrainTimerUnits, AreWrittenIntoTheConfigHomeAndRemovedAgain) {
  testing::TempDir dir;
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  const auto folder = userUnitFolder();
  // The variable is put back before the first assertion: a failing ASSERT leaves the test at once
  // and would otherwise leak the changed value into later tests.
  if (before)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(folder, dir.path() / "config" / "systemd" / "user");

  EXPECT_FALSE(drainTimerInstalled(folder));
  installDrainTimer(folder, "/opt/My Apps/ombrel");
  EXPECT_TRUE(drainTimerInstalled(folder));
  const auto service = readText(folder / kDrainServiceUnit);
  EXPECT_NE(service.find("ExecStart=\"/opt/My Apps/ombrel\" --drain\n"), std::string::npos) << service;
  // The bucket check follows every run; it checks only when a month has passed, and its end never fails
  // the unit.
  EXPECT_NE(service.find("ExecStartPost=-\"/opt/My Apps/ombrel\" --monthly-check\n"), std::string::npos)
      << service;
  const auto timer = readText(folder / kDrainTimerUnit);
  EXPECT_NE(timer.find("OnUnitActiveSec=1h\n"), std::string::npos);
  EXPECT_NE(timer.find("WantedBy=timers.target\n"), std::string::npos);
  const auto link = folder / "timers.target.wants" / kDrainTimerUnit;
  // The link target is relative, so it leads from timers.target.wants up to the timer file beside
  // that folder.
  EXPECT_EQ(std::filesystem::read_symlink(link), std::filesystem::path("..") / kDrainTimerUnit);
  EXPECT_TRUE(std::filesystem::exists(link));  // the link resolves

  // Installing again over the old files is fine.
  installDrainTimer(folder, "/usr/bin/ombrel");
  EXPECT_NE(readText(folder / kDrainServiceUnit).find("ExecStart=\"/usr/bin/ombrel\" --drain"),
            std::string::npos);

  removeDrainTimer(folder);
  EXPECT_FALSE(drainTimerInstalled(folder));
  EXPECT_FALSE(std::filesystem::exists(folder / kDrainServiceUnit));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  removeDrainTimer(folder);  // twice is fine
}

TEST(DrainTimerUnits, QuoteOddProgramPathsAndRefuseLineBreaks) {
  // The C++ literal stands for /a"b\c%d. The quote and the backslash each gain a backslash and the
  // percent sign is doubled, giving "/a\"b\\c%%d".
  EXPECT_NE(drainServiceText("/a\"b\\c%d").find("ExecStart=\"/a\\\"b\\\\c%%d\" --drain"), std::string::npos);
  EXPECT_THROW(drainServiceText("/bin/x\nExecStartPre=/bin/rm"), std::runtime_error);
  EXPECT_THROW(drainServiceText(""), std::runtime_error);
  // The description names where the run checks the library; a word that would break the file is refused.
  EXPECT_NE(drainServiceText("/usr/bin/ombrel")
                .find("\nDescription=Ombrel: finish queued uploads and check the bucket\n"),
            std::string::npos);
  EXPECT_NE(drainServiceText("/usr/bin/ombrel", "folder")
                .find("\nDescription=Ombrel: finish queued uploads and check the folder\n"),
            std::string::npos);
  for (const char* bad : {"", "folder\nExecStartPre=/bin/rm", "100%", "a\\b"})
    EXPECT_THROW(drainServiceText("/usr/bin/ombrel", bad), std::runtime_error) << bad;
}

TEST(DrainTimerUnits, ReportAFolderThatCannotBeMade) {
  testing::TempDir dir;
  // A regular file stands where a parent folder is needed, so creating the directories fails
  // whatever rights the test runs with.
  std::ofstream(dir.path() / "blocker") << "a file";
  EXPECT_THROW(installDrainTimer(dir.path() / "blocker" / "user", "/usr/bin/ombrel"), std::runtime_error);
}

}  // namespace
}  // namespace ombrel::background

/*
 * Exercises the export search, the choice of downloads folder and the inbox sweep on real files in
 * a temporary folder. Where times matter, the files are written first and dated afterwards,
 * because writing changes the very times that the newest-first order and the sweep go by.
 * Environment variables are swapped only for a scope, so the folder tests do not depend on the
 * user's own settings.
 */
#include "core_chats/src/downloads/downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/src/temp_dir.h"

namespace ombrel::chats::downloads_test {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Splits the time into whole seconds and nanoseconds: 1'500 becomes 1 s and 500'000'000 ns. Works
// on folders as well as files.
void touch(const fs::path& path, int64_t ms) {
  struct timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copied, since a later setenv may overwrite what getenv points to. Stays empty for an unset
    // variable, which the destructor then unsets again instead of leaving it as an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FindChatExports, WhatsAppZipsAndTelegramFoldersNewestFirst) {
  testing::TempDir dir;
  auto d = dir.path();
  put(d / "WhatsApp Chat - Family.zip", "z");
  touch(d / "WhatsApp Chat - Family.zip", 5'000);
  put(d / "whatsapp_backup.ZIP", "z");
  touch(d / "whatsapp_backup.ZIP", 4'000);
  put(d / "Chat.zip", "z");
  put(d / "sub" / "WhatsApp Chat - Deep.zip", "z");
  put(d / "ChatExport_2021-06-01" / "messages.html", "<html>");
  // The object is never closed, so the title has to be found without parsing the whole file as
  // valid JSON, and its escapes still have to be decoded.
  put(d / "ChatExport_2" / "result.json", R"({ "name" : "Caf\u00e9 \"Club\"", "type": "x")");
  touch(d / "ChatExport_2" / "result.json", 6'000);
  put(d / "Telegram Desktop" / "ChatExport_3" / "result.json", R"({"about":"full export"})");
  touch(d / "Telegram Desktop" / "ChatExport_3" / "result.json", 3'000);
  auto found = findChatExports(d.string());
  EXPECT_EQ(
      found,
      (std::vector<FoundChatExport>{
          {(d / "ChatExport_2").string(), ChatApp::telegram, "Caf\xc3\xa9 \"Club\"", 6'000},
          {(d / "WhatsApp Chat - Family.zip").string(), ChatApp::whatsapp, "Family", 5'000},
          {(d / "whatsapp_backup.ZIP").string(), ChatApp::whatsapp, "whatsapp_backup", 4'000},
          {(d / "Telegram Desktop" / "ChatExport_3").string(), ChatApp::telegram, "ChatExport_3", 3'000},
      }));
  // With the four found above there are now more than 20 exports, so the result is cut off at 20.
  for (int i = 0; i < 30; ++i)
    put(d / ("WhatsApp Chat " + std::to_string(i) + ".zip"), "z");
  EXPECT_EQ(findChatExports(d.string()).size(), 20u);
  EXPECT_TRUE(findChatExports((d / "none").string()).empty());
}

TEST(DownloadsDir, TheXdgFolderElseDownloadsInHomeNeverRelative) {
  testing::TempDir dir;
  EnvVar home("HOME", dir.path().c_str());
  EnvVar config("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(downloadsDir(), (dir / "Downloads").string());
  put(dir / ".config" / "user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
  EXPECT_EQ(downloadsDir(), (dir / "Herunterladen").string());
  put(dir / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"relative\"\n");
  EXPECT_EQ(downloadsDir(), (dir / "Downloads").string());
  // Stacked on `home`: destructors run in reverse order, so each object puts back what it found
  // and the real HOME returns last.
  EnvVar noHome("HOME", nullptr);
  EXPECT_EQ(downloadsDir(), "");
  EnvVar relativeHome("HOME", "somewhere");
  EXPECT_EQ(downloadsDir(), "");
}

TEST(SweepInbox, OldFoldersGoButLiveOnesStay) {
  testing::TempDir dir;
  const int64_t created = 1'700'000'000'000;
  for (const char* name : {"old", "live", "fresh"}) {
    put(dir / name / "1-a.jpg", "jpeg");
    touch(dir / name, created);
  }
  // Leaves this folder 23 hours old at the sweep, while the other two are 25 hours old. Of those,
  // only the held one survives.
  touch(dir / "fresh", created + 2 * 3'600'000);
  LiveInboxFolders live;
  auto held = live.hold((dir / "live").string());
  sweepInbox(dir.path().string(), created + 25 * 3'600'000, live);
  EXPECT_FALSE(fs::exists(dir / "old"));
  EXPECT_TRUE(fs::exists(dir / "live" / "1-a.jpg"));
  EXPECT_TRUE(fs::exists(dir / "fresh"));
  held.reset();
  sweepInbox(dir.path().string(), created + 25 * 3'600'000, live);
  EXPECT_FALSE(fs::exists(dir / "live"));
}

}  // namespace
}  // namespace ombrel::chats::downloads_test

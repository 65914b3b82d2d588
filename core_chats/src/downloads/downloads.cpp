/*
 * Finds chat exports in a downloads folder, works out where that folder is, and clears old items
 * out of an inbox. findChatExports runs `look` over the folder and its "Telegram Desktop"
 * subfolder, with titles taken from the zip's name or, through telegramChatName, from the head of
 * result.json. Separately, sweepInbox deletes what is over a day old unless LiveInboxFolders, a
 * mutex-guarded register, lists it; a folder stays listed while a handle from `hold` lives.
 */
#include "core_chats/src/downloads/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core_base/src/json.h"
#include "core_chats/src/readers/chat_regex.h"
#include "core_chats/src/readers/whatsapp_export.h"
#include "core_media/src/text_util.h"

namespace ombrel::chats {

namespace fs = std::filesystem;

namespace {

int64_t modifiedMsOf(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

// A missing folder adds nothing, while one that cannot be opened for listing throws. lstat keeps
// links out: a link is neither a regular file nor a directory here.
void look(const fs::path& folder, std::vector<FoundChatExport>& found) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  fs::directory_iterator it(folder, ec);
  if (ec) throw fs::filesystem_error("cannot list", folder, ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw fs::filesystem_error("cannot list", folder, ec);
    const std::string name = it->path().filename().string();
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    const std::string lower = lowerUtf8(name);
    if (S_ISREG(st.st_mode) && lower.starts_with("whatsapp") && lower.size() >= 4 &&
        lower.compare(lower.size() - 4, 4, ".zip") == 0) {
      found.push_back({it->path().string(), ChatApp::whatsapp, whatsAppTitle(name.substr(0, name.size() - 4)),
                       modifiedMsOf(st)});
    } else if (S_ISDIR(st.st_mode) && name.starts_with("ChatExport")) {
      const fs::path result = it->path() / "result.json";
      struct stat rs {};
      // The folder counts only with a regular result.json, whose time is used instead of the
      // folder's. Without a readable chat name the folder's own name is the title.
      if (::lstat(result.c_str(), &rs) != 0 || !S_ISREG(rs.st_mode)) continue;
      auto title = telegramChatName(result.string());
      found.push_back({it->path().string(), ChatApp::telegram, title.value_or(name), modifiedMsOf(rs)});
    }
  }
}

// Matches only when "name" is the object's first key. Taking a backslash together with the
// character after it keeps an escaped quote from ending the name; group 1 is still escaped.
const ChatPattern& chatNamePattern() {
  static const ChatPattern p(uR"re(^\s*\{\s*"name"\s*:\s*"((?:[^"\\]|\\.)*)")re");
  return p;
}

}  // namespace

// Reads at most 1024 bytes, however large the export. A name whose closing quote lies beyond them
// does not match and gives none.
std::optional<std::string> telegramChatName(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  size_t got = 0;
  while (got < sizeof buffer) {
    ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  auto m = chatNamePattern().matcher();
  if (!m) return std::nullopt;
  // The cut at 1024 bytes can split a multi-byte character, so the text is sanitized before
  // matching.
  icu::UnicodeString text = toUnicode(media::sanitizeUtf8(std::string_view(buffer, got)));
  m->reset(text);
  if (!findNext(*m)) return std::nullopt;
  auto group = groupUtf8(*m, 1);
  if (!group) return std::nullopt;
  // Quoting the group again makes it a JSON string, so the parser resolves its escapes.
  auto decoded = parseJson("\"" + *group + "\"");
  if (!decoded || !decoded->is_string()) return std::nullopt;
  std::string name = trimUtf8(decoded->get<std::string>());
  if (name.empty()) return std::nullopt;
  return name;
}

std::vector<FoundChatExport> findChatExports(const std::string& downloads) {
  std::vector<FoundChatExport> found;
  look(fs::path(downloads), found);
  look(fs::path(downloads) / "Telegram Desktop", found);
  std::stable_sort(found.begin(), found.end(), [](const FoundChatExport& a, const FoundChatExport& b) {
    return a.modifiedMs > b.modifiedMs;
  });
  // Cut after sorting, so the 20 newest remain.
  if (found.size() > 20) found.resize(20);
  return found;
}

std::string downloadsDir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home || home[0] != '/') return "";
  const std::string homeDir = home;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    config = xdg;
  else
    config = homeDir + "/.config";
  std::ifstream dirs(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    // The length check rejects a line that ends right after the opening quote, where that one
    // quote would also pass as the closing one.
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // With HOME as /home/u, "$HOME/Files" becomes /home/u/Files.
    if (value.starts_with("$HOME")) value = homeDir + value.substr(5);
    // Only an absolute folder other than HOME itself (which the file names when downloads are off).
    if (!value.empty() && value[0] == '/' &&
        fs::path(value).lexically_normal() != fs::path(homeDir).lexically_normal())
      return value;
  }
  return homeDir + "/Downloads";
}

LiveInboxFolders& LiveInboxFolders::shared() {
  static LiveInboxFolders folders;
  return folders;
}

std::shared_ptr<void> LiveInboxFolders::hold(const std::string& folder) {
  const std::string key = fs::path(folder).lexically_normal().string();
  {
    std::lock_guard lock(mutex_);
    live_.insert(key);
  }
  // A shared_ptr runs its deleter even for a null pointer, so releasing the last copy unregisters
  // the folder. The handle tests as false all the same, and this object must outlive it.
  return std::shared_ptr<void>(nullptr, [this, key](void*) {
    std::lock_guard lock(mutex_);
    auto it = live_.find(key);
    if (it != live_.end()) live_.erase(it);
  });
}

bool LiveInboxFolders::isLive(const std::string& folder) const {
  const std::string key = fs::path(folder).lexically_normal().string();
  std::lock_guard lock(mutex_);
  return live_.count(key) > 0;
}

void sweepInbox(const std::string& dir, int64_t nowMs, const LiveInboxFolders& live) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // 86,400,000 ms is 24 hours, measured on the entry's own time; writing into a file deep inside
    // a folder does not renew the folder's.
    if (modifiedMsOf(st) >= nowMs - 86'400'000) continue;
    if (live.isLive(it->path().string())) continue;
    std::error_code removeError;
    // Links are removed, not followed. A failure is ignored and leaves the rest to a later sweep.
    fs::remove_all(it->path(), removeError);
  }
}

}  // namespace ombrel::chats

/*
 * Finds the chat file in an export and hands it to the reader of its app. openChatExport turns the
 * chosen path into an archive; readChatExport looks in it for a WhatsApp text first and then for a
 * Telegram result.json. What the user should be told is thrown as ChatExportProblem. Paths inside
 * an archive are strings with "/" between folders, and the chat file's own folder decides where
 * attachments are looked for.
 */
#include "core_chats/src/readers/export_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core_chats/src/archive/zip_archive.h"
#include "core_chats/src/readers/chat_regex.h"
#include "core_chats/src/readers/telegram_export.h"
#include "core_chats/src/readers/whatsapp_export.h"

namespace ombrel::chats {

namespace {

size_t depthOf(const std::string& path) {
  return static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The shallowest path that passes, the first listed among equally deep ones.
template <typename Pred>
std::optional<std::string> shallowest(const std::vector<std::string>& paths, Pred pred) {
  std::optional<std::string> best;
  for (const auto& path : paths) {
    // Looks at most one folder down: "Chat/result.json" has depth 1, while "a/b/result.json" has 2
    // and is passed over.
    if (depthOf(path) > 1 || !pred(path)) continue;
    if (!best || depthOf(path) < depthOf(*best)) best = path;
  }
  return best;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ChatExport readChatExport(std::shared_ptr<ExportArchive> archive) {
  const auto& paths = archive->paths();
  auto whatsapp = shallowest(paths, [](const std::string& path) {
    std::string base = baseOf(path), lower = lowerUtf8(base);
    return base == "_chat.txt" || (lower.starts_with("whatsapp") && endsWith(lower, ".txt"));
  });
  if (whatsapp) {
    const std::string folder = folderOf(*whatsapp), base = baseOf(*whatsapp);
    // What the title is made from: the folder, else the archive's name for "_chat.txt", else the
    // file's name, where "WhatsApp Chat with Family.txt" gives "WhatsApp Chat with Family".
    std::string source;
    if (!folder.empty())
      source = folder;
    else if (base == "_chat.txt")
      source = archive->name();
    else
      source = base.substr(0, base.rfind('.'));
    const std::string title = whatsAppTitle(source);
    const std::string text = readText(*archive, *whatsapp);
    // Only files in the same folder as the chat text are offered as its attachments.
    std::vector<std::string> files;
    for (const auto& path : paths)
      if (path != *whatsapp && folderOf(path) == folder) files.push_back(path);
    ChatExport out{archive, ChatApp::whatsapp, {}};
    out.threads.push_back(readWhatsAppChat(files, text, title));
    return out;
  }
  auto telegram = shallowest(paths, [](const std::string& path) { return baseOf(path) == "result.json"; });
  if (!telegram) {
    // An HTML export gets its own message, because the user can export the chat again as JSON.
    if (shallowest(paths, [](const std::string& path) { return baseOf(path) == "messages.html"; }))
      throw ChatExportProblem(kTelegramHtml);
    throw ChatExportProblem(kNoChatExport);
  }
  const std::string folder = folderOf(*telegram);
  const std::string text = readText(*archive, *telegram);
  const std::set<std::string> all(paths.begin(), paths.end());
  // Becomes a title only for a lone chat that brings no name of its own.
  const std::string fallback = folder.empty() ? archive->name() : folder;
  ChatExport out{archive, ChatApp::telegram, {}};
  out.threads = readTelegramExport(folder, all, fallback, text);
  return out;
}

ChatExport openChatExport(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)))
    throw ChatExportProblem(kFileGone);
  std::shared_ptr<ExportArchive> archive;
  if (S_ISDIR(st.st_mode)) {
    archive = FolderArchive::open(path);
  } else {
    // Lower case, so that "CHAT.ZIP" is taken as a zip too.
    const std::string name = lowerUtf8(std::filesystem::path(path).filename().string());
    if (endsWith(name, ".zip")) {
      try {
        archive = ZipArchive::open(path);
      } catch (const ChatFormatError&) {
        throw ChatExportProblem(kZipUnreadable);
      }
    } else if (name == "result.json" || endsWith(name, ".txt")) {
      // Attachments lie around the chat file, so its whole folder is opened; readChatExport then
      // finds the chat file in it.
      archive = FolderArchive::open(std::filesystem::path(path).parent_path().string());
    } else {
      throw ChatExportProblem(kNoChatExport);
    }
  }
  try {
    return readChatExport(archive);
  } catch (...) {
    // The caller gets no archive to close when reading throws, whatever the exception.
    archive->close();
    throw;
  }
}

}  // namespace ombrel::chats

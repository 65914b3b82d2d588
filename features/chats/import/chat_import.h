#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_chats/src/events/chat_splits.h"
#include "core_media/src/shared_dates.h"
#include "features/folder_import/control/sourced_import.h"

namespace ombrel::chats {

// One chat the user ticked, as the review hands it to the import.
struct ChatImportChoice {
  ChatThread thread;
  std::string name;
  ChatSplit split;
  std::set<std::string> chosen;
  // Media path to the library file that already holds it.
  std::map<std::string, std::string> matches;
  // Section names by group key, from sectionNames.
  std::map<std::string, std::string> names;
};

// What a staged chat file carries: the time to give it when its own date is not trusted.
struct ChatFileRecord {
  int64_t captureMs = 0;
  std::string chat;
  ChatMedia media;
};

// Entries keep the order they were added in.
template <typename V>
using Ordered = std::vector<std::pair<std::string, V>>;

// The albums and files of an import, built from the choices before anything is called.
struct ChatImportPlan {
  std::vector<folder_import::SourcedAlbum> albums;
  std::map<std::string, std::vector<std::string>> files;
  std::map<std::string, ChatFileRecord> records;
  std::vector<std::string> recordOrder;
  Ordered<std::vector<std::string>> joins;
  Ordered<std::string> captions;
};

std::string chatAppName(ChatApp app);
std::string chatAppLabel(ChatApp app);

ChatImportPlan buildChatImportPlan(ChatApp app, const std::vector<ChatImportChoice>& choices);

// The operation's name: "WhatsApp: Family", or "WhatsApp: 3 chats".
std::string chatImportLabel(ChatApp app, const std::vector<ChatImportChoice>& choices);

// The staging callback: the `.chat` note beside every staged chat file and, unless the file's own date is
// trusted and at most a day after the message, a `.capture` note with the message time. Throws when a
// note cannot be written.
void stageChatFile(ChatApp app, const std::map<std::string, ChatFileRecord>& records,
                   const std::map<std::string, media::SharedItem>& dates, const std::string& sourcePath,
                   const std::string& stagedPath);

// The second half of the import's bar.
double chatImportProgress(int64_t done, int64_t total);
std::string mediaCountText(int64_t n);
std::string chatImportResultText(int64_t queued, int64_t joined);

}  // namespace ombrel::chats

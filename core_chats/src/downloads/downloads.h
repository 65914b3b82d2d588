#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_chats/src/readers/chat_model.h"

namespace ombrel::chats {

// A chat export that lies where exports land, told apart without opening it.
struct FoundChatExport {
  std::string path;
  ChatApp app = ChatApp::whatsapp;
  std::string title;
  int64_t modifiedMs = 0;
  bool operator==(const FoundChatExport&) const = default;
};

// The newest 20 exports in Downloads and in its "Telegram Desktop" folder: WhatsApp zips and Telegram
// "ChatExport" folders with a result.json. An entry that cannot be looked at is skipped.
std::vector<FoundChatExport> findChatExports(const std::string& downloads);

// The chat name at the start of a single chat's result.json, from its first 1024 bytes.
std::optional<std::string> telegramChatName(const std::string& file);

// The user's download folder: the XDG one when user-dirs.dirs names it, else Downloads in HOME. Empty
// without HOME: never a relative folder.
std::string downloadsDir();

// Staging folders in use (a preview until it is discarded, an import while it runs): the inbox sweep
// leaves them alone however old they are.
class LiveInboxFolders {
 public:
  static LiveInboxFolders& shared();
  // The folder stays live until the handle goes.
  std::shared_ptr<void> hold(const std::string& folder);
  bool isLive(const std::string& folder) const;

 private:
  mutable std::mutex mutex_;
  std::multiset<std::string> live_;
};

// Deletes the direct entries of `dir` last modified more than a day before `nowMs`, except live ones. A
// file-system error on one entry skips it.
void sweepInbox(const std::string& dir, int64_t nowMs,
                const LiveInboxFolders& live = LiveInboxFolders::shared());

}  // namespace ombrel::chats

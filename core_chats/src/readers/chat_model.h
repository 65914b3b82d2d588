#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_chats/src/archive/export_archive.h"

namespace ombrel::chats {

enum class ChatApp { whatsapp, telegram };

// Only photos and videos are ever imported.
enum class ChatMediaKind { photo, video, gif, sticker, other };

// One attachment of a chat.
struct ChatMedia {
  // While reading the entry path inside the archive; after unpacking a path on disk.
  std::string path;
  ChatMediaKind kind = ChatMediaKind::other;
  int64_t sentMs = 0;
  // Offset from UTC of the clock the time was written in.
  std::optional<int> offsetMinutes;
  int index = 0;
  std::optional<std::string> from;
  std::optional<std::string> caption;
  bool forwarded = false;
  bool operator==(const ChatMedia&) const = default;
};

struct ChatText {
  int64_t sentMs = 0;
  std::optional<std::string> from;
  std::string text;
  bool operator==(const ChatText&) const = default;
};

struct ChatThread {
  ChatApp app = ChatApp::whatsapp;
  // Stable across exports of the same chat.
  std::string id;
  std::string title;
  std::vector<ChatMedia> media;
  // Media the chat mentions that the export does not hold.
  int missing = 0;
  std::vector<ChatText> texts;
  bool operator==(const ChatThread&) const = default;
};

struct ChatExport {
  std::shared_ptr<ExportArchive> archive;
  ChatApp app = ChatApp::whatsapp;
  std::vector<ChatThread> threads;
};

// Times before 1990 or more than a day ahead of now are not believed.
inline constexpr int64_t kPlausibleFromMs = 631'152'000'000;
inline constexpr int64_t kPlausibleAheadMs = 86'400'000;
inline bool plausibleTime(int64_t ms, int64_t nowMs) {
  return ms >= kPlausibleFromMs && ms <= nowMs + kPlausibleAheadMs;
}

// The first 5000 characters of a caption, as written into a file's metadata.
std::string clipCaption(const std::string& text);

}  // namespace ombrel::chats

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_chats/src/readers/chat_model.h"

namespace ombrel::chats {

inline constexpr int64_t kMaxChatFileBytes = 4'294'967'296;
inline constexpr int64_t kMaxChatExportBytes = 34'359'738'368;
// The longest file name the file system takes, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// What the unpacking of an export gives: its chats with only photos and videos, every path on disk.
struct UnpackedChatExport {
  ChatApp app = ChatApp::whatsapp;
  std::map<std::string, int> leftOut;
  std::vector<ChatThread> threads;
  // Whether the staging folder was made.
  bool unpacked = false;
};

using FreeBytes = std::function<std::optional<int64_t>()>;
using ChatProgress = std::function<void(int64_t done, int64_t total)>;

// Reads the export at `path` and unpacks its photos and videos into `staging` (made at the first file that
// needs it, gone again on failure); a folder export is used in place. Size problems are found before
// anything is written. Blocking: runs on a worker.
UnpackedChatExport unpackChatExport(const std::string& path, const std::string& staging,
                                    std::optional<int64_t> freeBytes, const ChatProgress& progress);

// A file name that is safe on disk and, with `reserved` bytes before it, within the file system's limit;
// its end (the extension) is kept.
std::string safeFileName(const std::string& name, size_t reserved = 0);

// The texts within 36 hours of a photo, each cut to 400 characters.
std::vector<ChatText> textsNearMedia(const std::vector<ChatText>& texts, const std::vector<ChatMedia>& media);

}  // namespace ombrel::chats

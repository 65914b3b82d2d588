#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_chats/src/downloads/downloads.h"

namespace ombrel::chats {

// The mark file's time: its trimmed decimal text, 0 when that is no number; none when there is no file.
std::optional<int64_t> readChatsMark(const std::string& file);
// Writes the decimal text, flushed; throws on failure.
void writeChatsMark(const std::string& file, int64_t seen);

// The exports newer than `seen`, in listed order.
std::vector<FoundChatExport> newChatExports(const std::vector<FoundChatExport>& found, int64_t seen);
// The newest of `seen` and the listed times.
int64_t newestSeen(const std::vector<FoundChatExport>& found, int64_t seen);

// The toast that announces new exports; none for no export.
std::optional<std::string> chatAnnouncement(const std::vector<FoundChatExport>& fresh);

// The row subtitle's time: "today, 09:05", "yesterday", "3 Mar" or "3 Mar 2024", on local calendar days.
std::string chatTimeLabel(int64_t ms, int64_t nowMs, const char* locale = nullptr);

}  // namespace ombrel::chats

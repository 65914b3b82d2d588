#pragma once

#include <memory>
#include <string>

#include "core_chats/src/readers/chat_model.h"

namespace ombrel::chats {

inline constexpr const char* kZipUnreadable =
    "This zip could not be read. It may be damaged or still downloading.";
inline constexpr const char* kNoChatExport =
    "This is no chat export Ombrel knows. It reads the zip of WhatsApp's Export chat and the folder of "
    "Telegram Desktop's Export chat history.";
inline constexpr const char* kTelegramHtml =
    "This Telegram export is in HTML. Export the chat again and pick Machine-readable JSON as the format.";
inline constexpr const char* kFileGone = "That file is gone.";

// Opens what the user chose (a zip, a folder, or a `_chat.txt` or `result.json` inside its export) and
// reads it. The archive then belongs to the caller, who closes it; on failure it is closed here.
ChatExport openChatExport(const std::string& path);

// Tells which app wrote the export and reads its chats; WhatsApp wins over Telegram in one archive.
ChatExport readChatExport(std::shared_ptr<ExportArchive> archive);

}  // namespace ombrel::chats

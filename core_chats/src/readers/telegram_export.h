#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/json.h"
#include "core_chats/src/readers/chat_model.h"

namespace ombrel::chats {

// The chats of a Telegram Desktop `result.json`. `folder` is the file's folder inside the archive, `paths`
// every entry path of it. Throws ChatExportProblem for text that is no export.
std::vector<ChatThread> readTelegramExport(const std::string& folder, const std::set<std::string>& paths,
                                           const std::string& fallbackTitle, const std::string& text,
                                           std::optional<int64_t> nowMs = std::nullopt);

// The media a message names (its "photo", else its "file") and what kind of media it is.
std::pair<std::optional<std::string>, ChatMediaKind> telegramMedia(const Json& message);
// At most 200 code points.
std::string clipTitle(const std::string& name);

inline constexpr int kMaxExportJsonDepth = 64;

}  // namespace ombrel::chats

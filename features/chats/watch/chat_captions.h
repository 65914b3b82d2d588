#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core_base/src/json.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::chats {

// Applies a metadata change to one file (a change answering none leaves it); true when it was written.
using CaptionWriter = std::function<bool(const std::string& fileId,
                                         const std::function<std::optional<Json>(const Json&)>& change)>;

// Gives a file the caption of its chat message unless it has a caption of its own. False when the text is
// empty after trimming or nothing was written.
bool applyChatCaption(const CaptionWriter& writer, const std::string& fileId, const std::string& text);

inline constexpr int kChatCaptionsPerRun = 500;

// Carries chat captions into the captions of library photos that nobody has edited since they arrived, at
// most 500 a run. A failing file is logged and skipped. Blocking: off the UI thread.
int fillChatCaptions(sync::db::LibraryDb& db, const CaptionWriter& writer);

}  // namespace ombrel::chats

#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/chats/preview/chat_preview.h"

namespace ombrel::chats {

// A chosen export read and unpacked for review. Its staging folder stays live (the inbox sweep leaves it)
// until the preview is discarded or the last copy goes.
struct ChatExportPreview {
  ChatApp app = ChatApp::whatsapp;
  std::vector<ChatThread> threads;
  std::optional<std::string> staging;
  std::map<std::string, int> leftOut;
  std::shared_ptr<void> live;

  // Deletes the staging folder with everything in it; errors are ignored.
  void discard();
};

// Reads the export at `path` on a worker, unpacking into a fresh folder of `inbox`; `onProgress(done,
// total)` runs on the calling thread. Fails with ChatExportProblem or, when files cannot be read, another
// error.
QCoro::Task<ChatExportPreview> loadChatExportPreview(
    std::string path, std::string inbox, std::function<void(int64_t, int64_t)> onProgress,
    std::function<std::optional<int64_t>(std::string)> freeBytes);

}  // namespace ombrel::chats

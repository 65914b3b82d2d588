#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <string>
#include <vector>

#include "features/chats/import/chat_import.h"

namespace ombrel::chats {

// What an import run calls; the app binds them to the import controller, the metadata reader, the album
// actions and the caption writer.
struct ChatImportServices {
  std::function<QCoro::Task<folder_import::SourcedImport>(folder_import::SourcedRequest)> importSourced;
  // Blocking: run on a worker.
  std::function<std::vector<media::SharedItem>(std::vector<std::string>)> shareDates;
  // The number of library files that joined the album (0 on failure).
  std::function<QCoro::Task<int64_t>(std::string collectionId, std::vector<std::string> fileIds)> join;
  std::function<QCoro::Task<>(std::string fileId, std::string caption)> caption;
  // The run's bar, 0 to 1; on the UI thread.
  std::function<void(double)> progress;
};

// Imports the ticked chats: new files staged and queued into their albums with their chat notes, library
// copies joined to the albums with their captions. `move` when the files lie in a staging folder of ours.
QCoro::Task<folder_import::SourcedImport> runChatImport(ChatImportServices services, ChatApp app, bool move,
                                                        std::vector<ChatImportChoice> choices);

}  // namespace ombrel::chats

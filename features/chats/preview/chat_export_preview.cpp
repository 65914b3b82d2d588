#include "features/chats/preview/chat_export_preview.h"

#include <QObject>
#include <filesystem>

#include "core/async/worker.h"
#include "core_chats/src/downloads/downloads.h"
#include "core_crypto/src/library_setup.h"

namespace ombrel::chats {

void ChatExportPreview::discard() {
  if (staging) {
    std::error_code ec;
    std::filesystem::remove_all(*staging, ec);
  }
  live.reset();
}

QCoro::Task<ChatExportPreview> loadChatExportPreview(
    std::string path, std::string inbox, std::function<void(int64_t, int64_t)> onProgress,
    std::function<std::optional<int64_t>(std::string)> freeBytes) {
  const std::string staging = (std::filesystem::path(inbox) / crypto::newLibraryId()).string();
  // The folder that holds the inbox exists before the inbox does.
  std::optional<int64_t> free;
  if (freeBytes)
    free = co_await onWorker([freeBytes, parent = std::filesystem::path(inbox).parent_path().string()] {
      return freeBytes(parent);
    });
  auto live = LiveInboxFolders::shared().hold(staging);
  // Progress crosses to this thread; once the reading is over nothing more is told.
  // The listener outlives the worker; what it has not delivered when it goes is dropped with it.
  auto listener = std::make_shared<QObject>();
  QObject* target = listener.get();
  auto progress = [target, onProgress](int64_t done, int64_t total) {
    if (!onProgress) return;
    QMetaObject::invokeMethod(
        target, [onProgress, done, total] { onProgress(done, total); }, Qt::QueuedConnection);
  };
  auto result = co_await onWorker(
      [path, staging, free, progress] { return unpackChatExport(path, staging, free, progress); });
  ChatExportPreview preview;
  preview.app = result.app;
  preview.threads = std::move(result.threads);
  preview.leftOut = std::move(result.leftOut);
  if (result.unpacked) preview.staging = staging;
  preview.live = std::move(live);
  co_return preview;
}

}  // namespace ombrel::chats

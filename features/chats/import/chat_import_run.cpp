/*
 * Carries a chat import from plan to finished albums as one coroutine. It reads the files' own
 * dates on a worker, hands the request to the importer, and then uses the collections that come
 * back to join library copies and write captions. The plan and the dates are shared with the
 * staging callback, so they must be complete before the request is sent and stay unchanged
 * afterwards.
 */
#include "features/chats/import/chat_import_run.h"

#include <QCoreApplication>
#include <QObject>
#include <memory>

#include "core/async/worker.h"

namespace ombrel::chats {

QCoro::Task<folder_import::SourcedImport> runChatImport(ChatImportServices services, ChatApp app, bool move,
                                                        std::vector<ChatImportChoice> choices) {
  auto plan = std::make_shared<ChatImportPlan>(buildChatImportPlan(app, choices));
  // Leaves before the first progress report and before any service is called. Joins count too, so
  // an import made only of library copies still runs.
  if (plan->records.empty() && plan->joins.empty()) co_return folder_import::SourcedImport{};
  auto report = [&services](double fraction) {
    if (services.progress) services.progress(fraction);
  };

  // The files' own dates, 40 at a time, fill the first half of the bar.
  report(0.0);
  auto dates = std::make_shared<std::map<std::string, media::SharedItem>>();
  const auto& paths = plan->recordOrder;
  for (size_t start = 0; start < paths.size(); start += 40) {
    std::vector<std::string> chunk(paths.begin() + start, paths.begin() + std::min(paths.size(), start + 40));
    std::vector<media::SharedItem> items;
    if (services.shareDates)
      items = co_await onWorker([read = services.shareDates, chunk] { return read(chunk); });
    for (auto& item : items)
      (*dates)[item.path] = std::move(item);
    // With 100 files the bar reads 0.2, 0.4 and 0.5 after the three chunks. An empty list never
    // enters the loop, so the division has no zero case.
    report(double(std::min(paths.size(), start + 40)) / double(paths.size()) / 2);
  }

  folder_import::SourcedRequest request;
  request.albums = plan->albums;
  request.filesByAlbum = plan->files;
  request.operationKind = "chat";
  request.operationName = chatImportLabel(app, choices);
  request.move = move;
  // The controller stages on its own thread: the notes are written there, from copies that stay put.
  request.onStaged = [app, plan, dates](const std::string& given, const std::string& staged) {
    stageChatFile(app, plan->records, *dates, given, staged);
  };
  // This object belongs to the thread that starts the run, so calls queued to it execute there
  // even when the importer reports from another thread. It lives in the coroutine frame, and Qt
  // drops calls still queued for it once it is destroyed.
  auto hub = std::make_shared<QObject>();
  QObject* target = hub.get();
  auto progress = services.progress;
  request.onProgress = [target, progress](int64_t done, int64_t total) {
    if (!progress) return;
    const double fraction = chatImportProgress(done, total);
    QMetaObject::invokeMethod(
        target, [progress, fraction] { progress(fraction); }, Qt::QueuedConnection);
  };
  folder_import::SourcedImport result;
  if (services.importSourced) {
    auto importing = services.importSourced(std::move(request));
    result = co_await std::move(importing);
  }

  for (const auto& [albumKey, fileIds] : plan->joins) {
    auto collection = result.collections.find(albumKey);
    // An album the importer returned no collection for is skipped, as there is no id to join to.
    // Joins therefore have to follow the import.
    if (collection == result.collections.end() || !services.join) continue;
    auto joining = services.join(collection->second, fileIds);
    co_await std::move(joining);
  }
  for (const auto& [fileId, text] : plan->captions) {
    if (!services.caption) break;
    auto writing = services.caption(fileId, text);
    co_await std::move(writing);
  }
  co_return result;
}

}  // namespace ombrel::chats

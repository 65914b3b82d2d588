/*
 * Answers whether a library file has a copy on this computer, and shows such a copy in the file
 * manager. Each look-up runs on a worker through the locator and hands back a plain value; for a
 * reveal, showFound then passes the path on to the show function or raises an error toast. The
 * provider override at the end builds these parts from the upload sources, the database, the
 * pending queue and the hand-off channel.
 */
#include "features/folder_import/control/local_copies.h"

#include "core/async/worker.h"
#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/ui/toast_state.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/upload/providers/pending_providers.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::folder_import {

FolderLocalCopies::FolderLocalCopies(Parts parts) : parts_(std::move(parts)) {}

QCoro::Task<bool> FolderLocalCopies::hasLocalFile(std::string id) {
  // The lambda takes its own copies of the locator pointer and the id, so the worker never reads
  // parts_.
  co_return co_await onWorker([locator = parts_.locator, id] { return locator->hasLocalFile(id); });
}

QCoro::Task<> FolderLocalCopies::revealLocalCopy(std::string id) {
  auto found = co_await onWorker([locator = parts_.locator, id] {
    std::optional<std::string> path;
    // The path is copied out because `at` is only a reference lent to the callback, while the file
    // is shown after the look-up has ended.
    locator->withLocalFile(id, [&](const std::string& at) {
      path = at;
      return true;
    });
    return path;
  });
  showFound(found);
}

QCoro::Task<> FolderLocalCopies::reveal(std::string path) {
  auto found = co_await onWorker([locator = parts_.locator, path] {
    std::optional<std::string> current;
    locator->withSourceFile(path, [&](const std::string& at) {
      current = at;
      return true;
    });
    return current;
  });
  showFound(found);
}

void FolderLocalCopies::showFound(const std::optional<std::string>& path) {
  if (!path) {
    if (parts_.errorToast) parts_.errorToast(kFileGone);
    return;
  }
  if (!parts_.show) {
    if (parts_.errorToast) parts_.errorToast(kFileNotShown);
    return;
  }
  // The answer may come late, so the callback holds a copy of the toast function and not this
  // object.
  parts_.show(*path, [toast = parts_.errorToast](bool shown) {
    if (!shown && toast) toast(kFileNotShown);
  });
}

std::vector<ProviderOverride> localCopiesRootOverrides(ChannelRegistry* channels) {
  return {localFileLocatorProvider.overrideWith([channels](Ref& ref) -> std::shared_ptr<LocalCopies> {
    auto sources = ref.watch(uploadSourcesProvider);
    auto found = sources.find(source_kind::macosFile);
    // Without the queue's view a waiting file is looked for by its recorded paths alone.
    std::shared_ptr<PendingStore> store;
    try {
      store = ref.watch(pendingStoreProvider);
    } catch (...) {
    }
    FolderLocalCopies::Parts parts;
    parts.locator = std::make_shared<LocalFileLocator>(
        ref.watch(databaseProvider), found == sources.end() ? nullptr : found->second,
        [store](const std::string& fileId) -> std::optional<int64_t> {
          auto item = store ? store->current()->lookup(fileId) : std::nullopt;
          return item ? std::optional(item->rowId) : std::nullopt;
        });
    // Without a registry show stays empty, and a file that was found ends in the kFileNotShown
    // toast.
    if (channels) {
      auto handoff = std::make_shared<MethodChannel>(*channels, channelName("handoff"), ChannelSide::App);
      parts.show = [handoff](const std::string& path, std::function<void(bool)> done) {
        // Only a successful reply that carries true counts as shown; an error reply or a false
        // ends in the toast.
        handoff->invokeMethod("reveal", ChannelMap{{"path", path}}, [done](const ChannelReply& reply) {
          done(reply.isSuccess() && reply.value().toBool() == true);
        });
      };
    }
    parts.errorToast = [](const std::string& text) { showToast(text, std::nullopt, ToastKind::error); };
    return std::make_shared<FolderLocalCopies>(std::move(parts));
  })};
}

}  // namespace ombrel::folder_import

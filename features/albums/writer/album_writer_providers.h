#pragma once

// The album writer of the unlocked library, and the guard the album screens run their actions under:
// a failure becomes one log line and one error toast.

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/albums/writer/album_writer.h"

#include "core/container/provider_container.h"

namespace ombrel {

// Fails with LibraryLocked ("library is locked") while there are no keys; locking replaces the writer.
extern const FutureProvider<std::shared_ptr<AlbumWriter>> albumWriterProvider;

// Logs "album action failed" under "albums" with the error, shows it as an error toast for the action
// "change the album".
void reportAlbumActionFailure(std::exception_ptr error);

// Gets the writer and runs the action with it; nothing when either failed (reported as above).
template <class T>
QCoro::Task<std::optional<T>> guardAlbumAction(
    std::function<QCoro::Task<T>(AlbumWriter&)> action,
    std::function<QCoro::Task<std::shared_ptr<AlbumWriter>>()> getWriter) {
  std::exception_ptr failure;
  try {
    std::shared_ptr<AlbumWriter> writer = co_await getWriter();
    co_return co_await action(*writer);
  } catch (...) {
    failure = std::current_exception();
  }
  reportAlbumActionFailure(failure);
  co_return std::nullopt;
}

// Reads (does not watch) the writer and runs the action under the guard. The action's blocking work
// belongs on the blocking pool.
template <class T>
QCoro::Task<std::optional<T>> withAlbumWriter(ProviderContainer& container,
                                              std::function<QCoro::Task<T>(AlbumWriter&)> action) {
  // Held while the writer is awaited: unheld, the provider would be disposed before it is built.
  auto hold = std::make_shared<Subscription>(container.listen(albumWriterProvider, [](const auto&) {}));
  auto writer = container.future(albumWriterProvider);
  return guardAlbumAction<T>(
      std::move(action),
      [writer, hold]() mutable -> QCoro::Task<std::shared_ptr<AlbumWriter>> { co_return co_await writer; });
}

// True when the cover op was written; false when the guarded action failed (already reported).
QCoro::Task<bool> setCollectionCover(ProviderContainer& container, std::string collectionId,
                                     std::string fileId);

}  // namespace ombrel

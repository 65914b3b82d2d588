#pragma once

#include <memory>

#include "core/container/provider_container.h"
#include "features/camera/cable/card_import.h"
#include "features/camera/cable/card_records_notifier.h"
#include "features/camera/cable/card_volumes.h"

namespace ombrel::camera {

// What is remembered of each card, in the application-support folder; kept while unwatched.
extern const Provider<std::shared_ptr<CardRecordsNotifier>> cardRecordsProvider;
// The one card import of the app; kept while unwatched, so a run outlives the screens.
extern const Provider<std::shared_ptr<CardImportController>> cardImportProvider;
// The mounted cards, built again at every unlock and lock; kept while unwatched.
extern const Provider<std::shared_ptr<CardVolumesNotifier>> cardVolumesProvider;
// Watched by the shell while it is shown, so that the volume list and its channel handler exist.
extern const Provider<bool> cableWatchProvider;

// The large-copy question over the app's window, for an import started from the toast that announces a
// card; false without a window to ask in.
QCoro::Task<bool> confirmCardCopyFromRoot(int64_t count, int64_t bytes, std::string name);

// The camera model of a photo's metadata, read on the blocking pool; after `limit` the answer is dropped
// (a thread stuck in a card read cannot be stopped).
using PhotoModelReader = std::function<std::optional<std::string>(const std::string& path)>;
QCoro::Task<std::optional<std::string>> readCardPhotoModel(
    std::string path, std::chrono::milliseconds limit = std::chrono::seconds(15),
    PhotoModelReader reader = {});

}  // namespace ombrel::camera

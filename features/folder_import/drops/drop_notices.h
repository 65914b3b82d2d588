#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/container/provider_container.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::folder_import {

// Where the upload canceller's notices reach the drops of the live app: the drop wiring fills it in while it
// lives, with the `bookmark_id` of each cancelled operation the canceller finished.
struct DropNotices {
  std::function<void(const std::string& bookmarkId)> operationFinished;
  // Every cancelled operation the canceller finished, for the folder import's one-time imports.
  std::function<void(const sync::db::UploadOperationRow& operation)> operationCancelled;
};
extern const Provider<std::shared_ptr<DropNotices>> dropNoticesProvider;

// The canceller's listeners of the root: each finished operation goes on to `dropNoticesProvider`, so that
// a zip still being built for a cancelled upload stops.
ProviderOverride dropCancellerListeners();

}  // namespace ombrel::folder_import

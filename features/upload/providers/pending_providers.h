#pragma once

#include <functional>
#include <memory>
#include <string>

#include "features/upload/pending/pending_preparer.h"
#include "features/upload/pending/pending_previews.h"
#include "features/upload/pending/pending_store.h"
#include "features/upload/pipeline/source_registry.h"
#include "features/upload/providers/upload_providers.h"

#include "core/container/provider_container.h"

namespace ombrel {

// What the pending store tells the thumbnail cache when a file left the queue without landing: forget that
// file id. Nothing until the library wiring overrides it with its cache.
using ThumbForget = std::function<void(const std::string& fileId)>;
extern const Provider<ThumbForget> thumbForgetProvider;

extern const Provider<std::shared_ptr<PendingStore>> pendingStoreProvider;
// The start-up starts it once the session is unlocked; locking stops it.
extern const Provider<std::shared_ptr<PendingPreparer>> pendingPreparerProvider;
extern const Provider<std::shared_ptr<PendingPreviews>> pendingPreviewsProvider;

}  // namespace ombrel

#pragma once

// The near-duplicate merge of the open library and the one batch progress of the app.

#include <memory>

#include "features/duplicates/merge/near_merge.h"

#include "core/container/provider_container.h"

namespace ombrel::duplicates {

// One holder for the whole app: one batch (or batch undo) runs at a time.
extern const Provider<std::shared_ptr<NearBatchProgressHolder>> nearBatchProgressProvider;
// The merge over the unlocked library; LibraryLocked while it is locked.
extern const Provider<std::shared_ptr<NearMerge>> nearMergeProvider;

}  // namespace ombrel::duplicates

#pragma once

// Moving albums as the albums screen does it: every recorded album moved under the guard, a toast with
// "Undo", and one undo entry whose check refuses once an album it touched is gone.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"

#include "core/container/provider_container.h"

namespace ombrel {

// True when written. The tree is read afresh, so it is always the tree as it is now.
QCoro::Task<bool> moveAlbumsInto(ProviderContainer& container, std::vector<sync::db::CollectionRow> albums,
                                 std::optional<std::string> parentId);

}  // namespace ombrel

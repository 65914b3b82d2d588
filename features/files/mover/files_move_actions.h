#pragma once

// The Files mover as the screens use it: from the service container, with its toasts and its undo entry.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "core/container/provider_container.h"
#include "core/undo/undo_stack.h"
#include "features/files/mover/files_mover.h"

namespace ombrel::files {

// The mover of the open library; fails with "library is locked" without keys. Asked again for every move,
// undo and redo, so they use the index and keys of the library open then.
extern const FutureProvider<std::shared_ptr<FilesMover>> filesMoverProvider;

using MoverOf = std::function<QCoro::Task<std::shared_ptr<FilesMover>>()>;

// "Moved 3 items", or with skips "Moved 2 of 5 items".
std::string movedToastText(int64_t moved, int64_t skipped);

// The undo entry of one applied move: undo applies the inverse, redo the plan again, each keeping what was
// really applied; the stack's check runs the plan about to be applied through FilesMover::check.
UndoEntryRef moveUndoEntry(MoverOf moverOf, FilesMovePlan plan, std::function<void()> touchEdits);

// The move as the screen runs it, with its toasts and undo entry; true when something moved. `container` is
// the application's, so the move and its undo entry outlive the screen that started them.
QCoro::Task<bool> moveInFiles(ProviderContainer& container, FilesMoveRequest request, FolderKey target);

}  // namespace ombrel::files

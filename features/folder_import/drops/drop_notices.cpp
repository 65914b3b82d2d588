/*
 * Hands the upload canceller's finished operations to callbacks held in one shared object, which
 * the listener looks up at each notice rather than at setup.
 */
#include "features/upload/providers/upload_providers.h"

#include "core_sync/src/db/tables/upload_operations_g.h"
#include "features/folder_import/drops/drop_notices.h"

namespace ombrel::folder_import {

// Kept: the wiring fills in the same one that the canceller's listeners read, whichever comes first.
const Provider<std::shared_ptr<DropNotices>> dropNoticesProvider(
    "dropNoticesProvider", [](Ref&) { return std::make_shared<DropNotices>(); }, Lifetime::keep);

ProviderOverride dropCancellerListeners() {
  return cancellerListenersProvider.overrideWith([](Ref& ref) {
    auto notices = ref.read(dropNoticesProvider);
    CancellerListeners listeners;
    listeners.operationFinished = [notices](const sync::db::UploadOperationRow& operation) {
      // Either callback may still be empty, and calling an empty std::function throws. An
      // operation without a bookmark id skips this notice but still reaches the next.
      if (notices->operationFinished && operation.bookmarkId())
        notices->operationFinished(*operation.bookmarkId());
      if (notices->operationCancelled) notices->operationCancelled(operation);
    };
    return listeners;
  });
}

}  // namespace ombrel::folder_import

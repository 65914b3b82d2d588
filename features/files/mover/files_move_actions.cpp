/*
 * Runs a move in Files for the application's container: the mover is awaited, its blocking work
 * goes to a worker, and the result becomes a toast and an undo entry. The closures of an undo
 * entry share one state, which holds the plan last applied and whether it is undone. Each of them
 * asks for the mover anew instead of keeping the one that made the move.
 */
#include "features/files/mover/files_move_actions.h"

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/ui/count_format.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/upload_tables.h"
#include "core_sync/src/oplog/library_locked.h"
#include "features/library/actions/db_file_actions.h"
#include "features/upload/pipeline/enqueue.h"

namespace ombrel::files {
namespace {

const ScopedLog& moveLog() {
  static const ScopedLog value("files.move");
  return value;
}

void touchEditsOf(ProviderContainer& container) {
  if (auto edits = container.read(userEditsProvider)) edits->touch();
}

// The returned function refers to the container, so the container must outlive every copy of it,
// including those inside undo entries.
MoverOf moverFrom(ProviderContainer& container) {
  return [&container]() -> QCoro::Task<std::shared_ptr<FilesMover>> {
    // Held while the mover is awaited: unheld, the provider would be disposed before it is built.
    auto hold = std::make_shared<Subscription>(container.listen(filesMoverProvider, [](const auto&) {}));
    co_return co_await container.future(filesMoverProvider);
  };
}

}  // namespace

const FutureProvider<std::shared_ptr<FilesMover>> filesMoverProvider(
    "filesMoverProvider", [](Ref& ref) -> QCoro::Task<std::shared_ptr<FilesMover>> {
      // Every use of ref comes before the first co_await; after that only local values are
      // touched.
      KeysPtr keys = ref.watch(libraryKeysProvider);
      if (!keys) throw sync::LibraryLocked();
      auto db = ref.watch(databaseProvider);
      auto opWriter = ref.future(opWriterProvider);
      auto deviceIdFuture = ref.future(deviceIdProvider);
      std::shared_ptr<sync::OpWriter> writer = co_await opWriter;
      std::string deviceId = co_await deviceIdFuture;
      // The mover only refers to these: the holder keeps them alive with it.
      struct Holder {
        Holder(KeysPtr k, std::shared_ptr<sync::db::LibraryDb> d, std::shared_ptr<sync::OpWriter> w,
               std::string device)
            : keys(std::move(k)),
              db(std::move(d)),
              writer(std::move(w)),
              crypto(*keys),
              moveKeys(*db, crypto),
              sources(*db, std::move(device), *keys, *writer),
              mover({*db, *writer, moveKeys, [this] { return sync::db::ensureFilesRoot(sources); }, clock,
                     [this](const std::vector<std::string>& ids) { return deletedForGoodNote(*db, ids); }}) {}
        // Members are built in this order and destroyed in reverse: crypto needs keys, moveKeys
        // and sources need what stands above them, and mover refers to nearly all of it. Keep each
        // member below the ones it uses. The mover's callbacks capture this, so a Holder must stay
        // where it was made.
        KeysPtr keys;
        std::shared_ptr<sync::db::LibraryDb> db;
        std::shared_ptr<sync::OpWriter> writer;
        sync::SodiumSyncCrypto crypto;
        LibraryMoveKeys moveKeys;
        LibrarySourceCollections sources;
        SystemClock clock;
        FilesMover mover;
      };
      auto holder = std::make_shared<Holder>(keys, db, writer, std::move(deviceId));
      // The returned pointer points at the mover but shares ownership of the whole holder, so
      // whoever keeps the mover keeps the database, keys and writer too.
      co_return std::shared_ptr<FilesMover>(holder, &holder->mover);
    });

// With skips the noun follows the total: one moved and one skipped gives "Moved 1 of 2 items".
std::string movedToastText(int64_t moved, int64_t skipped) {
  if (skipped == 0) return "Moved " + movedItemsText(moved);
  return "Moved " + formatCount(moved) + " of " + movedItemsText(moved + skipped);
}

UndoEntryRef moveUndoEntry(MoverOf moverOf, FilesMovePlan plan, std::function<void()> touchEdits) {
  struct State {
    // Kept in the forward direction, whatever undone says: undo inverts it before applying, redo
    // applies it as it stands.
    FilesMovePlan plan;
    bool undone = false;
  };
  auto state = std::make_shared<State>(State{std::move(plan)});
  auto entry = std::make_shared<UndoEntry>();
  entry->label = "Move";
  entry->detail = movedItemsText(state->plan.count());
  entry->undo = [state, moverOf, touchEdits]() -> QCoro::Task<> {
    if (touchEdits) touchEdits();
    std::shared_ptr<FilesMover> mover = co_await moverOf();
    FilesMovePlan back = state->plan.inverse();
    FilesMovePlan applied = co_await onWorker([mover, back] { return mover->apply(back).first; });
    // What was applied ran backward, so inverting it gives a forward plan again. If undo could
    // make only two of three file steps, redo handles those two. The state changes only after the
    // worker returns, so an undo that throws leaves the plan and the flag as they were.
    state->plan = applied.inverse();
    state->undone = true;
  };
  entry->redo = [state, moverOf, touchEdits]() -> QCoro::Task<> {
    if (touchEdits) touchEdits();
    std::shared_ptr<FilesMover> mover = co_await moverOf();
    FilesMovePlan again = state->plan;
    FilesMovePlan applied = co_await onWorker([mover, again] { return mover->apply(again).first; });
    state->plan = applied;
    state->undone = false;
  };
  entry->check = [state, moverOf]() -> QCoro::Task<std::optional<std::string>> {
    std::shared_ptr<FilesMover> mover = co_await moverOf();
    FilesMovePlan next = state->undone ? state->plan : state->plan.inverse();
    co_return co_await onWorker([mover, next] { return mover->check(next); });
  };
  return entry;
}

QCoro::Task<bool> moveInFiles(ProviderContainer& container, FilesMoveRequest request, FolderKey target) {
  std::optional<std::string> refused;
  std::exception_ptr failure;
  try {
    touchEditsOf(container);
    MoverOf moverOf = moverFrom(container);
    std::shared_ptr<FilesMover> mover = co_await moverOf();
    FilesMoveResult result =
        co_await onWorker([mover, request, target] { return mover->move(request, target); });
    // A partly skipped move still counts as moved, and its undo entry carries only the plan that
    // was applied.
    if (result.moved() > 0) {
      offerUndo(movedToastText(result.moved(), result.skipped),
                moveUndoEntry(moverOf, result.plan, [&container] { touchEditsOf(container); }));
      co_return true;
    }
    // Items already in the target get no step and are not counted as skipped, so zero of both
    // means there was nothing to do.
    if (result.skipped == 0)
      showToast("Already there.");
    else
      showToast(std::string(result.skipped == 1 ? "It" : "They") + " could not be moved.", std::nullopt,
                ToastKind::error);
    co_return false;
  } catch (const FilesMoveRefused& error) {
    refused = error.message();
  } catch (...) {
    failure = std::current_exception();
  }
  if (refused) {
    showToast(*refused, std::nullopt, ToastKind::error);
  } else {
    // Only unexpected failures are logged; a refusal is an ordinary answer and just gets its
    // toast.
    moveLog().w("moving in Files failed", failure);
    showToast(storage::errorMessage(failure, std::string("move that")), std::nullopt, ToastKind::error);
  }
  co_return false;
}

}  // namespace ombrel::files

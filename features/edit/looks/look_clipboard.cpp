/*
 * Copies the adjustments of one photo and pastes them onto others, telling the user the outcome
 * through toasts. The overloads taking a container look up the library and use the process-wide
 * store; those taking a library and a store do the work. Copying replaces the stored look only on
 * success. Pasting goes photo by photo, gathers outcomes and the edits before and after in one
 * batch, and offers a single undo for what was written.
 */
#include "features/edit/looks/look_clipboard.h"

#include <exception>

#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"
#include "core_base/src/log.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::edit {

namespace {

// Hands the notice back after showing it, so callers can show and return it in one expression.
ClipboardNotice clipboardShown(ClipboardNotice notice) {
  showToast(notice.message, std::nullopt, notice.error ? ToastKind::error : ToastKind::info);
  return notice;
}

QCoro::Task<ClipboardNotice> copyLookBody(EditLibrary& library, CopiedLookStore& store,
                                          const std::string& id) {
  const auto details = co_await library.details(id);
  if (!details || !isEditableImage(*details))
    co_return ClipboardNotice{"Only photos have adjustments to copy."};
  auto look = media::CopiedLook::fromEdit(details->edit);
  if (!look) co_return ClipboardNotice{"This photo has no adjustments to copy."};
  // The only place that changes the store. The early returns above leave an earlier copied look
  // available for pasting.
  store.set(std::move(*look));
  co_return ClipboardNotice{"Adjustments copied."};
}

QCoro::Task<EnhanceOutcome> pasteOne(EditLibrary& library, const media::CopiedLook& look,
                                     const std::string& id, EnhanceBatch& batch) {
  // Shared with the callback, which is the one place that sees the metadata. It fills in the
  // change during the update, and the code below reads it once the update has finished.
  auto change = std::make_shared<EnhanceChange>();
  const MetadataWriteResult result =
      co_await library.update(id, [change, look](const Json& metadata) -> std::optional<Json> {
        *change = pasteChangeOf(metadata, look);
        // A change without a patch returns nullopt, so there is nothing to write for this photo.
        return change->patch;
      });
  switch (result) {
    case MetadataWriteResult::written:
      // Both lists grow together and only after a confirmed write, so undo and redo cover exactly
      // the same photos.
      batch.before.emplace_back(id, change->before);
      batch.after.emplace_back(id, *change->patch);
      co_return EnhanceOutcome::written;
    case MetadataWriteResult::unchanged:
      // When the change gave a reason for leaving the photo alone, that reason is counted.
      // Otherwise the photo counts as already having this look.
      co_return change->leftAlone.value_or(EnhanceOutcome::same);
    case MetadataWriteResult::tooNew:
      co_return EnhanceOutcome::tooNew;
    case MetadataWriteResult::unavailable:
      co_return EnhanceOutcome::unavailable;
  }
  co_return EnhanceOutcome::failed;
}

}  // namespace

// The pointers are taken by value so that the coroutine owns them while it is suspended. The body
// can then work with plain references.
QCoro::Task<ClipboardNotice> copyLook(std::shared_ptr<EditLibrary> library,
                                      std::shared_ptr<CopiedLookStore> store, std::string fileId) {
  try {
    co_return clipboardShown(co_await copyLookBody(*library, *store, fileId));
  } catch (const std::exception& e) {
    logMessage(LogLevel::warning, "edit", "adjustments not copied", e.what());
    co_return clipboardShown({storage::errorMessage(e, std::string("copy the adjustments")), true});
  }
}

QCoro::Task<EnhanceBatch> pasteCopiedLook(std::shared_ptr<EditLibrary> library,
                                          std::shared_ptr<CopiedLookStore> store,
                                          std::vector<std::string> ids) {
  EnhanceBatch batch;
  // An empty selection ends silently, before the check that would ask the user to copy something
  // first.
  if (ids.empty()) co_return batch;
  if (!store->look()) {
    clipboardShown({"Copy the adjustments of a photo first."});
    co_return batch;
  }
  // A copy, because the store can get a new look while the loop waits on a photo. The whole batch
  // is pasted with the look it started with.
  const media::CopiedLook look = *store->look();
  for (const auto& id : ids) {
    // Starts as failed, so a photo whose update throws is counted that way and the loop goes on
    // with the next one.
    EnhanceOutcome outcome = EnhanceOutcome::failed;
    try {
      outcome = co_await pasteOne(*library, look, id, batch);
    } catch (const std::exception& e) {
      logMessage(LogLevel::warning, "edit", "adjustments not pasted on a photo", e.what());
    }
    batch.counts[outcome] += 1;
  }
  const std::string summary = pasteSummary(batch.counts);
  const int written = batch.counts[EnhanceOutcome::written];
  // Undo is offered only when something was written: with three of five photos changed, the entry
  // covers those three. The lambdas hold the library and their own copies of the edits, since they
  // can run long after this coroutine has ended.
  if (written > 0) {
    auto entry = std::make_shared<UndoEntry>();
    entry->label = "Paste Adjustments";
    entry->detail = enhanceSubject(written);
    entry->undo = [library, before = batch.before]() { return putEdits(library, before); };
    entry->redo = [library, after = batch.after]() { return putEdits(library, after); };
    offerUndo(summary, entry);
  } else {
    showToast(summary, std::nullopt,
              enhanceSummaryIsError(batch.counts) ? ToastKind::error : ToastKind::info);
  }
  co_return batch;
}

std::shared_ptr<CopiedLookStore> copiedLookStore() {
  // Created on first use and kept until the process ends, so a look copied in one place can be
  // pasted in another.
  static const auto store = std::make_shared<CopiedLookStore>();
  return store;
}

namespace {

// Shows the error itself and returns null, so callers only have to stop. `action` completes the
// message.
std::shared_ptr<EditLibrary> clipboardLibrary(ProviderContainer& container, const char* action) {
  try {
    return container.read(editLibraryProvider);
  } catch (...) {
    showToast(storage::errorMessage(std::current_exception(), std::string(action)), std::nullopt,
              ToastKind::error);
    return nullptr;
  }
}

}  // namespace

QCoro::Task<> copyLook(ProviderContainer& container, std::string fileId) {
  auto library = clipboardLibrary(container, "copy the adjustments");
  if (!library) co_return;
  co_await copyLook(std::move(library), copiedLookStore(), std::move(fileId));
}

QCoro::Task<> pasteCopiedLook(ProviderContainer& container, std::vector<std::string> ids) {
  // Checked before the library is read, so that pasting onto nothing can't bring up a library
  // error.
  if (ids.empty()) co_return;
  auto library = clipboardLibrary(container, "paste the adjustments");
  if (!library) co_return;
  co_await pasteCopiedLook(std::move(library), copiedLookStore(), std::move(ids));
}

}  // namespace ombrel::edit

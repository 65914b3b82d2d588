/*
 * Keeps the undo and redo lists, newest entry at the back, and runs their entries one after
 * another. A call to undo or redo takes its entry off the list at once, then queues behind the
 * previous run through `chain_`. The run asks the entry's check, performs the work, puts the entry
 * on the opposite list where that applies, and reports the outcome as a toast.
 */
#include "core/undo/undo_stack.h"

#include <algorithm>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel {
namespace {

const ScopedLog& undoLog() {
  static const ScopedLog value("undo");
  return value;
}

// Compares pointers, not contents, so two entries with equal labels stay distinct.
bool removeFrom(std::vector<UndoEntryRef>& list, const UndoEntryRef& entry) {
  auto found = std::find(list.begin(), list.end(), entry);
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}

}  // namespace

UndoStack& UndoStack::instance() {
  static auto* stack = new UndoStack();
  return *stack;
}

void UndoStack::report(UndoToast toast) const {
  if (reporter_) reporter_(toast);
}

void UndoStack::retitleLast(const UndoEntryRef& seenBefore, const std::string& message,
                            const std::string& title) {
  UndoEntryRef newest = lastEntry();
  // The same pointer at the top means the action pushed nothing of its own, and an older entry
  // must not be renamed.
  if (!newest || newest == seenBefore) return;
  newest->label = title;
  newest->detail.reset();
  newest->undoneMessage = message;
  // Without a redo, runUndo empties the redo list instead of adding this entry to it.
  newest->redo = nullptr;
  Q_EMIT changed();
}

void UndoStack::push(UndoEntryRef entry) {
  undo_.push_back(std::move(entry));
  // The 51st entry pushes out the oldest one.
  if (undo_.size() > kCapacity) undo_.erase(undo_.begin());
  redo_.clear();
  Q_EMIT changed();
}

QCoro::Task<> UndoStack::undo(UndoEntryRef entry) {
  if (!entry) {
    if (undo_.empty()) co_return;
    entry = undo_.back();
  }
  // Removal comes before any waiting, so a second key press takes the next entry. A toast's "Undo"
  // pressed after the key has already undone that entry ends here and does nothing.
  if (!removeFrom(undo_, entry)) co_return;
  Q_EMIT changed();
  // The old future must be copied before `chain_` is replaced, or the run would wait for itself.
  // With runs A, B and C started quickly, B waits for A's future and C for B's.
  auto previous = chain_;
  SharedFuture<Done> done;
  chain_ = done;
  co_await runUndo(std::move(entry), std::move(previous), done);
}

QCoro::Task<> UndoStack::redo(UndoEntryRef entry) {
  if (!entry) {
    if (redo_.empty()) co_return;
    entry = redo_.back();
  }
  if (!removeFrom(redo_, entry)) co_return;
  Q_EMIT changed();
  auto previous = chain_;
  SharedFuture<Done> done;
  chain_ = done;
  co_await runRedo(std::move(entry), std::move(previous), done);
}

// Tells whether the run may go ahead, and reports the reason itself when it may not. The reason
// brings its own full stop: "Cannot undo Move: " is followed by the reason and " Nothing changed."
QCoro::Task<bool> UndoStack::checked(const UndoEntryRef& entry, const std::string& word) {
  if (!entry->check) co_return true;
  std::optional<std::string> reason;
  try {
    reason = co_await entry->check();
  } catch (...) {
    undoLog().w("checking an undo failed", std::current_exception());
    report({storage::errorMessage(std::current_exception(), word + " that"), std::nullopt, nullptr, true,
            std::nullopt});
    co_return false;
  }
  if (!reason) co_return true;
  report({"Cannot " + word + " " + entry->label + ": " + *reason + " Nothing changed.", std::nullopt, nullptr,
          true, std::nullopt});
  co_return false;
}

QCoro::Task<> UndoStack::runUndo(UndoEntryRef entry, SharedFuture<Done> previous, SharedFuture<Done> done) {
  co_await previous;
  if (co_await checked(entry, "undo")) {
    std::exception_ptr failure;
    try {
      co_await entry->undo();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      undoLog().w("undo failed", failure);
      report({storage::errorMessage(failure, std::string("undo that")), std::nullopt, nullptr, true,
              std::nullopt});
    } else {
      // Tested after the work has run. An entry that cannot be redone breaks the sequence, so the
      // older redo entries are dropped too.
      if (entry->redo) {
        redo_.push_back(entry);
      } else {
        redo_.clear();
      }
      Q_EMIT changed();
      // `undoneMessage` is read only now because the entry's undo may set it while running.
      // Otherwise the text is built, as in "Undone: Move, 3 photos."
      UndoToast toast{entry->undoneMessage.value_or("Undone: " + entry->description() + "."), std::nullopt,
                      nullptr, false, std::nullopt};
      if (entry->redo) {
        toast.actionLabel = "Redo";
        toast.action = [this, entry] { redo(entry); };
      }
      report(toast);
    }
  }
  // Reached after a refusal or a failure as well; otherwise every later run would wait forever.
  done.complete(Done{});
}

QCoro::Task<> UndoStack::runRedo(UndoEntryRef entry, SharedFuture<Done> previous, SharedFuture<Done> done) {
  co_await previous;
  if (co_await checked(entry, "redo")) {
    std::exception_ptr failure;
    try {
      co_await entry->redo();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      undoLog().w("redo failed", failure);
      report({storage::errorMessage(failure, std::string("redo that")), std::nullopt, nullptr, true,
              std::nullopt});
    } else {
      // Added directly rather than through push(), which would clear the entries still waiting to
      // be redone.
      undo_.push_back(entry);
      if (undo_.size() > kCapacity) undo_.erase(undo_.begin());
      Q_EMIT changed();
      report({"Redone: " + entry->description() + ".", "Undo", [this, entry] { undo(entry); }, false,
              std::nullopt});
    }
  }
  done.complete(Done{});
}

void UndoStack::forget(const UndoEntryRef& entry) {
  bool changedLists = false;
  auto found = std::find(redo_.begin(), redo_.end(), entry);
  if (found != redo_.end()) {
    // With A, B, C in the list, forgetting B leaves only C, the next to be redone.
    redo_.erase(redo_.begin(), found + 1);  // with every older entry
    changedLists = true;
  }
  // The removal stands first in the condition so that it runs even when the redo list has already
  // changed.
  changedLists = removeFrom(undo_, entry) || changedLists;
  if (changedLists) Q_EMIT changed();
}

void UndoStack::clear() {
  // Runs started from now on do not wait for earlier ones. A run already under way is not stopped
  // and can still add its entry to a list afterwards.
  chain_ = SharedFuture<Done>::ready(Done{});
  if (undo_.empty() && redo_.empty()) return;
  undo_.clear();
  redo_.clear();
  Q_EMIT changed();
}

void UndoStack::offer(const std::string& message, UndoEntryRef entry,
                      std::optional<std::chrono::milliseconds> stay) {
  // Pushed before the toast appears, so that its "Undo" finds the entry in the list.
  push(entry);
  report({message, "Undo", [this, entry] { undo(entry); }, false, stay});
}

void offerUndo(const std::string& message, UndoEntryRef entry,
               std::optional<std::chrono::milliseconds> stay) {
  UndoStack::instance().offer(message, std::move(entry), stay);
}

}  // namespace ombrel

/*
 * Presents the undo stack through the narrower interface of the keys and menus, holding no list of
 * its own. Labels are read from the stack at each call.
 */
#include "core/ui/undo_history.h"

#include "core/undo/undo_stack.h"

namespace ombrel {

UndoHistory& UndoHistory::application() {
  // Never deleted, so references to it stay valid until the process ends.
  static auto* history = new StackUndoHistory(UndoStack::instance());
  return *history;
}

StackUndoHistory::StackUndoHistory(UndoStack& stack, QObject* parent) : UndoHistory(parent), stack_(stack) {
  connect(&stack_, &UndoStack::changed, this, &UndoHistory::changed);
}

std::optional<std::string> StackUndoHistory::nextUndoLabel() const {
  if (stack_.undoList().empty()) return std::nullopt;
  return stack_.undoList().back()->label;
}

std::optional<std::string> StackUndoHistory::nextRedoLabel() const {
  if (stack_.redoList().empty()) return std::nullopt;
  return stack_.redoList().back()->label;
}

void StackUndoHistory::undo() {
  // The returned task is dropped; the coroutine carries on without it.
  stack_.undo();
}

void StackUndoHistory::redo() {
  stack_.redo();
}

}  // namespace ombrel

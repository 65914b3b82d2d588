#pragma once

#include <optional>
#include <string>

namespace ombrel {

// What the undo keys and the Edit menu need of the application's undo stack; the stack itself is the
// app core's, wired in at start-up.
class UndoHistory {
 public:
  virtual ~UndoHistory() = default;
  // The label of the entry an undo (redo) would take back, none when that list is empty.
  virtual std::optional<std::string> nextUndoLabel() const = 0;
  virtual std::optional<std::string> nextRedoLabel() const = 0;
  virtual void undo() = 0;
  virtual void redo() = 0;
};

}  // namespace ombrel

#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "features/edit/model/edit_step.h"

namespace ombrel::edit {

// The editor's undo and redo of whole steps, apart from the app's undo stack; it ends with the editor.
class EditHistory {
 public:
  static constexpr size_t kMostPast = 200;

  // Records `current` before a change; a step equal to the last recorded one is not recorded again. True
  // when something was recorded (the redo list is then cleared).
  bool remember(const EditStep& current);
  // The step to restore, with `current` kept for the way back; none when there is nothing to go to.
  std::optional<EditStep> undo(const EditStep& current);
  std::optional<EditStep> redo(const EditStep& current);

  bool canUndo() const { return !past_.empty(); }
  bool canRedo() const { return !future_.empty(); }
  size_t pastSize() const { return past_.size(); }

 private:
  std::deque<EditStep> past_;
  std::vector<EditStep> future_;
};

}  // namespace ombrel::edit

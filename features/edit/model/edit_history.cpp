#include "features/edit/model/edit_history.h"

namespace ombrel::edit {

bool EditHistory::remember(const EditStep& current) {
  if (!past_.empty() && past_.back() == current) return false;
  past_.push_back(current);
  if (past_.size() > kMostPast) past_.pop_front();
  future_.clear();
  return true;
}

std::optional<EditStep> EditHistory::undo(const EditStep& current) {
  if (past_.empty()) return std::nullopt;
  future_.push_back(current);
  EditStep step = std::move(past_.back());
  past_.pop_back();
  return step;
}

std::optional<EditStep> EditHistory::redo(const EditStep& current) {
  if (future_.empty()) return std::nullopt;
  // Redo never trims: the steps it brings back were all in the past before.
  past_.push_back(current);
  EditStep step = std::move(future_.back());
  future_.pop_back();
  return step;
}

}  // namespace ombrel::edit

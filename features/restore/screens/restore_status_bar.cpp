/*
 * Draws each controller view as strip and row, and signals only when either drawing differs.
 */
#include "features/restore/screens/restore_status_bar.h"

namespace ombrel::restore {

RestoreStatusBarModel::RestoreStatusBarModel(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

void RestoreStatusBarModel::setView(const RestoreViewState& view) {
  // Stored before the comparison, so reveal uses the newest target path even when nothing is
  // redrawn.
  view_ = view;
  auto next = drawRestoreBar(view);
  auto row = drawRestoreRow(view);
  if (next == drawing_ && row == row_) return;
  drawing_ = std::move(next);
  row_ = std::move(row);
  Q_EMIT changed();
}

void RestoreStatusBarModel::reveal() {
  if (view_ && view_->job.targetPath()) actions_.reveal(*view_->job.targetPath());
}

}  // namespace ombrel::restore

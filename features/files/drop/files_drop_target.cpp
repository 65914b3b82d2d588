/*
 * Decides whether a drag of Files rows may land in one folder, and times how long it hovers there.
 * enter() checks the payload's request against the folder, lights the target and, where it opens,
 * starts the timer. leave() and drop() both undo that, and drop() repeats the check before it
 * marks the payload and emits.
 */
#include "features/files/drop/files_drop_target.h"

namespace ombrel::files {

void FilesDragPayload::markOpened() {
  if (opened_) return;
  opened_ = true;
  Q_EMIT changed();
}

void FilesDragPayload::markDropped() {
  if (dropped_) return;
  dropped_ = true;
  Q_EMIT changed();
}

FilesDropTargetState::FilesDropTargetState(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(kDropOpenDelayMs);
  // The timer is this object's: when the target goes away, so does a pending open.
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The pointer clears itself when the payload is destroyed, so a timer that outlasts its drag
    // opens nothing.
    if (!hovering_) return;
    hovering_->markOpened();
    Q_EMIT openRequested();
  });
}

QVariant FilesDropTargetState::folderId() const {
  return folder_ ? QVariant(QString::fromStdString(*folder_)) : QVariant();
}

void FilesDropTargetState::setFolderId(const QVariant& id) {
  FolderKey next;
  if (id.isValid() && !id.isNull()) next = id.toString().toStdString();
  if (next == folder_) return;
  folder_ = std::move(next);
  Q_EMIT folderIdChanged();
}

void FilesDropTargetState::setOpens(bool opens) {
  if (opens == opens_) return;
  opens_ = opens;
  // Turning this off cancels a pending open, but turning it on during a hover starts none: only
  // enter() starts the timer.
  if (!opens_) timer_.stop();
  Q_EMIT opensChanged();
}

void FilesDropTargetState::setLit(bool lit) {
  if (lit == lit_) return;
  lit_ = lit;
  Q_EMIT litChanged();
}

bool FilesDropTargetState::enter(QObject* drag) {
  auto* payload = qobject_cast<FilesDragPayload*>(drag);
  if (!payload || !payload->request().canMoveInto(folder_)) {
    // A refused drag also ends any earlier hover, so the target can't stay lit for it.
    leave();
    return false;
  }
  hovering_ = payload;
  timer_.stop();
  if (opens_) timer_.start();
  setLit(true);
  return true;
}

void FilesDropTargetState::leave() {
  timer_.stop();
  hovering_.clear();
  setLit(false);
}

void FilesDropTargetState::drop(QObject* drag) {
  timer_.stop();
  hovering_.clear();
  setLit(false);
  auto* payload = qobject_cast<FilesDragPayload*>(drag);
  if (!payload || !payload->request().canMoveInto(folder_)) return;
  // Marked before the signal, so that a handler of dropped() already reads the payload as dropped.
  payload->markDropped();
  Q_EMIT dropped(payload);
}

}  // namespace ombrel::files

/*
 * Appends before emitting, so a slot that calls take at once gets the new paths.
 */
#include "host/dock_drops_inbox.h"

namespace ombrel {

void DockDropsInbox::add(const QStringList& paths) {
  if (paths.isEmpty()) return;
  paths_ += paths;
  Q_EMIT added();
}

QStringList DockDropsInbox::take() {
  QStringList waiting;
  waiting.swap(paths_);
  return waiting;
}

}  // namespace ombrel

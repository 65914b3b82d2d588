#pragma once

#include <QObject>
#include <QStringList>

namespace ombrel {

// Paths of files the desktop opened with Ombrel (a second start handing over its files), kept in
// arrival order until the app takes them over the dock_drops channel.
class DockDropsInbox : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Appends the paths; `added` follows when there were any.
  void add(const QStringList& paths);
  // Everything waiting, first arrival first; the inbox is empty afterwards.
  QStringList take();

 Q_SIGNALS:
  void added();

 private:
  QStringList paths_;
};

}  // namespace ombrel

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "host/dock_drops_inbox.h"

namespace ombrel {

// The application's answers to the desktop: files opened with Ombrel, a start while it already runs,
// and whether closing the window ends the process. It keeps no state of its own: the window belongs to
// the menu-bar presence, opened files to the dock-drops inbox.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  explicit AppDelegate(DockDropsInbox& inbox, QObject* parent = nullptr) : QObject(parent), inbox_(inbox) {}

  // Another start of Ombrel, with its arguments: files go to the inbox and bring the window up; a plain
  // start brings the window back to the front; anything else (only web links) changes nothing.
  void started(const QStringList& arguments, const QString& workingFolder);

  // Files the desktop opened with Ombrel: kept for the app, and the window comes up.
  void openFiles(const QStringList& paths);

  // The desktop asked for Ombrel while it runs: the window is shown, un-minimised, raised and activated.
  void reopen();

 private:
  DockDropsInbox& inbox_;
};

}  // namespace ombrel

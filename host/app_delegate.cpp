#include "host/app_delegate.h"

#include "host/menu_bar_channel.h"
#include "host/single_instance.h"
#include "host/start_arguments.h"

namespace ombrel {

void AppDelegate::started(const QStringList& arguments, const QString& workingFolder) {
  // Options are never files; the start that sent them already refused any it did not know.
  const StartArguments start = readStartArguments(arguments);
  if (start.files.isEmpty()) return reopen();
  openFiles(filesToOpen(start.files, workingFolder));
}

void AppDelegate::openFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  inbox_.add(paths);
  if (auto* presence = MenuBarPresence::shared()) presence->showWindow();
}

void AppDelegate::reopen() {
  // Hidden, minimised or behind other windows: it comes to the front either way.
  if (auto* presence = MenuBarPresence::shared()) presence->showWindow();
}

}  // namespace ombrel

#include "host/app_delegate.h"

#include "host/menu_bar_channel.h"
#include "host/single_instance.h"

namespace ombrel {

void AppDelegate::started(const QStringList& arguments, const QString& workingFolder) {
  QStringList meaningful;
  for (const auto& argument : arguments) {
    if (argument != LoginItem::kLoginLaunchArgument) meaningful << argument;
  }
  if (meaningful.isEmpty()) return reopen();
  openFiles(filesToOpen(meaningful, workingFolder));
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

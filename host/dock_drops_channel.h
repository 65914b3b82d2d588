#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "core/channel/method_channel.h"

namespace ombrel {

// Files handed to the program (the command line of a start, the desktop entry, D-Bus activation) wait in
// an inbox until the app takes them over com.qorv_apps.ombrel/dock_drops; each hand-over rings `dropped`.
class DockDrops {
 public:
  DockDrops() = default;
  // The process's one inbox.
  static DockDrops& shared();

  // Opens the channel; hand-overs before this wait silently for the first `take`.
  void openChannel(ChannelRegistry& registry);
  // Shows the main window after files arrived.
  void setShowWindow(std::function<void()> showWindow) { showWindow_ = std::move(showWindow); }

  // File URLs go to the inbox in their order; other addresses are left out. True when a file came.
  bool openUrls(const QList<QUrl>& urls);
  // Arguments of a start: paths (relative ones against `workingFolder`) or URLs, as `openUrls`.
  bool openArguments(const QStringList& arguments, const QString& workingFolder);

  QStringList take();

 private:
  QStringList inbox_;
  std::unique_ptr<MethodChannel> channel_;
  std::function<void()> showWindow_;
};

// org.freedesktop.Application on the program's object, so the desktop can open files with the running
// instance: `Open` hands the files to the dock drops, `Activate` shows the window.
class DesktopApplicationAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  static constexpr const char* kObjectPath = "/com/qorvapps/ombrel";

  DesktopApplicationAdaptor(QObject* holder, DockDrops& drops, std::function<void()> activate);
  // Exports `holder` (with this adaptor) at kObjectPath on `bus`.
  static bool exportOn(QDBusConnection bus, QObject* holder, DockDrops& drops,
                       std::function<void()> activate);

 public slots:
  void Activate(const QVariantMap& platformData);
  void Open(const QStringList& uris, const QVariantMap& platformData);
  void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

 private:
  DockDrops& drops_;
  std::function<void()> activate_;
};

}  // namespace ombrel

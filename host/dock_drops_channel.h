#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "core/channel/method_channel.h"
#include "host/dock_drops_inbox.h"

namespace ombrel {

// com.qorv_apps.ombrel/dock_drops: the app takes the waiting files with `take`; every later arrival rings
// `dropped`. Files that came before the channel wait silently for the first `take`.
class DockDropsChannel : public QObject {
 public:
  DockDropsChannel(ChannelRegistry& registry, DockDropsInbox& inbox);

 private:
  MethodChannel channel_;
  DockDropsInbox& inbox_;
};

// org.freedesktop.Application on the program's object, so the desktop can open files with the running
// Ombrel: `Open` hands the files on (other addresses are left out), `Activate` brings the window back.
class DesktopApplicationAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  static constexpr const char* kObjectPath = "/com/qorvapps/ombrel";
  using OpenFiles = std::function<void(const QStringList& paths)>;

  DesktopApplicationAdaptor(QObject* holder, OpenFiles openFiles, std::function<void()> activate);
  // Exports `holder`, with a new adaptor, at kObjectPath on `bus`.
  static bool exportOn(QDBusConnection bus, QObject* holder, OpenFiles openFiles,
                       std::function<void()> activate);

 public Q_SLOTS:
  void Activate(const QVariantMap& platformData);
  void Open(const QStringList& uris, const QVariantMap& platformData);
  void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

 private:
  OpenFiles openFiles_;
  std::function<void()> activate_;
};

}  // namespace ombrel

/*
 * Two ends of handing files to the running app. DesktopApplicationAdaptor turns D-Bus calls into
 * the callbacks it was given; DockDropsChannel lets the app empty the inbox and tells it when more
 * has come.
 */
#include "host/dock_drops_channel.h"

#include <QUrl>

namespace ombrel {

DockDropsChannel::DockDropsChannel(ChannelRegistry& registry, DockDropsInbox& inbox)
    : channel_(registry, channelName("dock_drops"), ChannelSide::Host), inbox_(inbox) {
  channel_.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
    if (call.method != "take") return result.notImplemented();
    ChannelList paths;
    for (const QString& path : inbox_.take())
      paths.emplace_back(path.toStdString());
    result.success(std::move(paths));
  });
  // The signal carries no paths; the app fetches them with `take`. After several quick arrivals
  // one `take` returns them together, and a later one answers an empty list.
  connect(&inbox_, &DockDropsInbox::added, this, [this] { channel_.invokeMethod("dropped"); });
}

DesktopApplicationAdaptor::DesktopApplicationAdaptor(QObject* holder, OpenFiles openFiles,
                                                     std::function<void()> activate)
    : QDBusAbstractAdaptor(holder), openFiles_(std::move(openFiles)), activate_(std::move(activate)) {}

bool DesktopApplicationAdaptor::exportOn(QDBusConnection bus, QObject* holder, OpenFiles openFiles,
                                         std::function<void()> activate) {
  // The holder owns the adaptor as its QObject parent. It must exist before registerObject, which
  // by default exports the adaptors found on the holder.
  new DesktopApplicationAdaptor(holder, std::move(openFiles), std::move(activate));
  return bus.registerObject(QString::fromLatin1(kObjectPath), holder);
}

void DesktopApplicationAdaptor::Activate(const QVariantMap&) {
  if (activate_) activate_();
}

void DesktopApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) {
  QStringList paths;
  for (const QString& uri : uris) {
    // toLocalFile also decodes percent escapes, so %20 in an address becomes a space in the path.
    if (QUrl url(uri); url.isLocalFile()) paths << url.toLocalFile();
  }
  if (!paths.isEmpty() && openFiles_) openFiles_(paths);
}

// Ombrel offers the desktop no actions.
void DesktopApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}

}  // namespace ombrel

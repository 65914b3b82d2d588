#include "host/dock_drops_channel.h"

#include "host/not_implemented.h"

#include <QDir>
#include <QRegularExpression>

namespace ombrel {

DockDrops& DockDrops::shared() {
  static DockDrops drops;
  return drops;
}

void DockDrops::openChannel(ChannelRegistry& registry) {
  channel_ = std::make_unique<MethodChannel>(registry, channelName("dock_drops"), ChannelSide::Host);
  channel_->setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
    if (call.method != "take") return answerNotImplemented(result);
    ChannelList paths;
    for (const QString& path : take())
      paths.emplace_back(path.toStdString());
    result.success(std::move(paths));
  });
}

bool DockDrops::openUrls(const QList<QUrl>& urls) {
  QStringList paths;
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  if (paths.isEmpty()) return false;
  inbox_ << paths;
  if (channel_) channel_->invokeMethod("dropped");
  if (showWindow_) showWindow_();
  return true;
}

bool DockDrops::openArguments(const QStringList& arguments, const QString& workingFolder) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  QList<QUrl> urls;
  for (const QString& argument : arguments) {
    if (argument.isEmpty()) continue;
    if (!argument.startsWith(QLatin1Char('/')) && scheme.match(argument).hasMatch()) {
      urls << QUrl(argument);
    } else {
      urls << QUrl::fromLocalFile(QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument)));
    }
  }
  return openUrls(urls);
}

QStringList DockDrops::take() {
  QStringList paths;
  paths.swap(inbox_);
  return paths;
}

DesktopApplicationAdaptor::DesktopApplicationAdaptor(QObject* holder, DockDrops& drops,
                                                     std::function<void()> activate)
    : QDBusAbstractAdaptor(holder), drops_(drops), activate_(std::move(activate)) {}

bool DesktopApplicationAdaptor::exportOn(QDBusConnection bus, QObject* holder, DockDrops& drops,
                                         std::function<void()> activate) {
  new DesktopApplicationAdaptor(holder, drops, std::move(activate));
  return bus.registerObject(QString::fromLatin1(kObjectPath), holder);
}

void DesktopApplicationAdaptor::Activate(const QVariantMap&) {
  if (activate_) activate_();
}

void DesktopApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) {
  QList<QUrl> urls;
  for (const QString& uri : uris)
    urls << QUrl(uri);
  drops_.openUrls(urls);
}

// The program offers no actions.
void DesktopApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}

}  // namespace ombrel

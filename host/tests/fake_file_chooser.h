/*
 * Answers OpenFile calls on a bus the way the desktop portal does: the call returns a request
 * handle at once, and the outcome follows as a Response signal on that handle. A test sets `uris`
 * and `response` before the call and reads `options` after it.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace ombrel::testing {

// The desktop portal's file chooser: remembers what it was asked and answers with `uris` (or a cancel).
class FakeFileChooser : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

 public:
  explicit FakeFileChooser(QDBusConnection bus) : bus_(std::move(bus)) {
    bus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                        QDBusConnection::ExportAllSlots);
    bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }

  QVariantMap options;
  QStringList uris;
  uint response = 0;

 public Q_SLOTS:
  QDBusObjectPath OpenFile(const QString&, const QString&, const QVariantMap& asked,
                           const QDBusMessage& call) {
    options = asked;
    // The path needs the caller's unique name without its colon and dots: ":1.5" with token "t"
    // gives ".../request/1_5/t".
    QString sender = call.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
                     asked.value(QStringLiteral("handle_token")).toString();
    // Deferred to the event loop so that the handle is returned before the signal is sent.
    QTimer::singleShot(0, this, [this, handle] {
      QDBusMessage signal = QDBusMessage::createSignal(
          handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
      signal << response << QVariantMap{{QStringLiteral("uris"), uris}};
      bus_.send(signal);
    });
    return QDBusObjectPath(handle);
  }

 private:
  QDBusConnection bus_;
};

}  // namespace ombrel::testing

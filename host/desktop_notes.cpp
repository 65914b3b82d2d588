/*
 * Sends one Notify call and waits for the server's answer, which blocks the calling thread for up
 * to five seconds. The id in that answer is kept in lastId_; passing it as `replaces` next time
 * updates the same note, while 0 asks for a new one.
 */
#include "host/desktop_notes.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace ombrel {

bool DesktopNotes::show(const QString& title, const QString& text, quint32 replaces) {
  if (!bus_.isConnected()) return false;
  auto call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("ombrel")}};
  // The last argument, -1, leaves the display time to the server.
  call << QStringLiteral("Ombrel") << replaces << QStringLiteral("ombrel") << title << text << QStringList()
       << hints << qint32(-1);
  const QDBusReply<quint32> reply = bus_.call(call, QDBus::Block, 5000);
  // A failed call leaves lastId_ at the note shown before.
  if (!reply.isValid()) return false;
  lastId_ = reply.value();
  return true;
}

}  // namespace ombrel

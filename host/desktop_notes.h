#pragma once

// Desktop notifications over org.freedesktop.Notifications: one per identifier, replaced in place.

#include <QDBusConnection>
#include <QString>

namespace ombrel {

class DesktopNotes {
 public:
  explicit DesktopNotes(QDBusConnection bus) : bus_(std::move(bus)) {}
  // Shows or replaces the note; false when no notification server answered.
  bool show(const QString& title, const QString& text, quint32 replaces = 0);
  quint32 lastId() const { return lastId_; }

 private:
  QDBusConnection bus_;
  quint32 lastId_ = 0;
};

}  // namespace ombrel

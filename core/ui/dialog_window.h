#pragma once

// Where the app's own dialogs open, and how their answer comes back to the code that waits for it.

#include <QObject>
#include <QVariant>

class QQuickWindow;

namespace ombrel {

// The window of `context` (an item or a window), else the focused window, else the first one shown; none
// without a window.
QQuickWindow* dialogWindow(QObject* context = nullptr);

// Carries a dialog's answer from QML back to the waiting coroutine.
class DialogAnswer : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void finish(const QVariant& value) { Q_EMIT answered(value); }
 Q_SIGNALS:
  void answered(const QVariant& value);
};

}  // namespace ombrel

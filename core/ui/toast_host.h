#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSValue>
#include <QObject>
#include <QTimer>
#include <memory>

#include "core/ui/toast_state.h"

namespace ombrel {

// The mounted toast host as QML sees it: the toast on screen, its state, and the pointer, action and
// motion calls of the pill. It also takes Escape before any focused control while a toast shows.
class ToastHost : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hasToast READ hasToast NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool isError READ isError NOTIFY changed)
  Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
  Q_PROPERTY(QString secondActionLabel READ secondActionLabel NOTIFY changed)
  Q_PROPERTY(bool closing READ closing NOTIFY changed)
  Q_PROPERTY(bool hovered READ hovered NOTIFY changed)
  Q_PROPERTY(int replacements READ replacements NOTIFY changed)
  Q_PROPERTY(bool fresh READ fresh NOTIFY changed)

 public:
  explicit ToastHost(QObject* parent = nullptr);
  ~ToastHost() override;

  bool hasToast() const { return state_.current().has_value(); }
  QString message() const;
  bool isError() const;
  QString actionLabel() const;
  QString secondActionLabel() const;
  bool closing() const { return state_.closing(); }
  bool hovered() const { return state_.hovered(); }
  int replacements() const { return state_.replacements(); }
  bool fresh() const { return state_.fresh(); }
  ToastHostState& state() { return state_; }

  Q_INVOKABLE void dismiss() { state_.dismiss(); }
  Q_INVOKABLE void runAction(int which) { state_.runAction(which); }
  Q_INVOKABLE void pointerEntered() { state_.pointerEntered(); }
  Q_INVOKABLE void pointerExited() { state_.pointerExited(); }
  Q_INVOKABLE void motionDismissed() { state_.motionDismissed(); }
  // From QML: options {kind: "error", stay: ms, action: {label, onPressed}}.
  Q_INVOKABLE void show(const QString& message, const QJSValue& options = {});
  // Distance of the toast's bottom from the window's bottom.
  Q_INVOKABLE double bottomOffset(double windowWidth, double windowHeight) const;

 Q_SIGNALS:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rearm();

  ToastHostState state_;
  QTimer timer_;
};

}  // namespace ombrel

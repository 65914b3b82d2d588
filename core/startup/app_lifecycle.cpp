/*
 * Combines Qt's application state with the visibility of the windows into one lifecycle state.
 * Application-state signals and window show, hide and state-change events all lead to `update()`,
 * which works the state out afresh, stores it and emits `changed` when it differs from the last
 * one.
 */
#include "core/startup/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace ombrel {

std::string toString(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed:
      return "resumed";
    case AppLifecycleState::inactive:
      return "inactive";
    case AppLifecycleState::hidden:
      return "hidden";
    case AppLifecycleState::paused:
      return "paused";
    case AppLifecycleState::detached:
      return "detached";
  }
  // Reached for a value outside the enumerators, which then reads as detached.
  return "detached";
}

namespace {

class ApplicationLifecycle final : public AppLifecycle {
 public:
  ApplicationLifecycle() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a QGuiApplication nothing is connected and the state stays empty. `application()`
    // builds this object once, so its first call has to come after the application object exists.
    if (!app) return;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
    app->installEventFilter(this);
  }
  std::optional<AppLifecycleState> state() const override { return state_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
        // A filter on the application object sees the events of ordinary widgets and items too,
        // hence the window check.
        if (watched->isWindowType()) update();
        break;
      default:
        break;
    }
    // False passes the event on to its receiver; the filter merely watches.
    return false;
  }

 private:
  static bool anyWindowShown() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (window->isVisible() && window->visibility() != QWindow::Minimized) return true;
    }
    return false;
  }

  void update() {
    AppLifecycleState next = AppLifecycleState::resumed;
    switch (QGuiApplication::applicationState()) {
      case Qt::ApplicationActive:
        next = AppLifecycleState::resumed;
        break;
      case Qt::ApplicationInactive:
        next = AppLifecycleState::inactive;
        break;
      case Qt::ApplicationHidden:
        next = AppLifecycleState::hidden;
        break;
      case Qt::ApplicationSuspended:
        next = AppLifecycleState::paused;
        break;
    }
    // Desktops report a minimised window only as losing focus.
    if (next != AppLifecycleState::paused && !anyWindowShown()) next = AppLifecycleState::hidden;
    // An empty `state_` equals no state, so the first update is always reported.
    if (state_ == next) return;
    // Stored before the signal, so a slot that calls `state()` reads the new value.
    state_ = next;
    Q_EMIT changed(next);
  }

  std::optional<AppLifecycleState> state_;
};

}  // namespace

AppLifecycle& AppLifecycle::application() {
  static auto* lifecycle = new ApplicationLifecycle();  // lives as long as the process
  return *lifecycle;
}

}  // namespace ombrel

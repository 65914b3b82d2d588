/*
 * Connects toast state to Qt's event loop and to QML. A single-shot timer runs
 * ToastCenter::poll(), which ends by waking rearm(), and that sets the timer for the next due time
 * until nothing is due. State changes emit changed() so QML rereads the properties. Escape arrives
 * through an application-wide event filter that consumes events only while this host's state is
 * the mounted one.
 */
#include "core/ui/toast_host.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <algorithm>

#include "core/ui/focus_queries.h"
#include "core/ui/shell_layout.h"

namespace ombrel {

ToastHost::ToastHost(QObject* parent) : QObject(parent), state_([this] { Q_EMIT changed(); }) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [] { ToastCenter::poll(); });
  ToastCenter::setWake([this] { rearm(); });
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

ToastHost::~ToastHost() {
  // If a newer host has mounted, the wake callback is its own, and clearing it would leave its
  // timer without rearming. state_ is destroyed after this body, so mounted() can still tell the
  // cases apart.
  if (ToastCenter::mounted() == &state_) ToastCenter::setWake({});
}

void ToastHost::rearm() {
  const auto due = ToastCenter::nextDueMs();
  if (!due) {
    timer_.stop();
    return;
  }
  const int64_t wait = std::max<int64_t>(0, *due - ToastCenter::clock().nowMs());
  // Long waits are split, which also keeps the value within int: with 150 s to go, the timer fires
  // at 60, 120 and 150 s, and the first two polls merely rearm it.
  timer_.start(static_cast<int>(std::min<int64_t>(wait, 60'000)));
}

QString ToastHost::message() const {
  return state_.current() ? QString::fromStdString(state_.current()->message) : QString();
}

bool ToastHost::isError() const {
  return state_.current() && state_.current()->kind == ToastKind::error;
}

QString ToastHost::actionLabel() const {
  const auto& toast = state_.current();
  return toast && toast->action ? QString::fromStdString(toast->action->label) : QString();
}

QString ToastHost::secondActionLabel() const {
  const auto& toast = state_.current();
  return toast && toast->secondAction ? QString::fromStdString(toast->secondAction->label) : QString();
}

void ToastHost::show(const QString& message, const QJSValue& options) {
  Toast toast;
  toast.message = message.toStdString();
  if (options.isObject()) {
    if (options.property("kind").toString() == QLatin1String("error")) toast.kind = ToastKind::error;
    if (options.property("stay").isNumber()) toast.stayMs = options.property("stay").toInt();
    const QJSValue action = options.property("action");
    if (action.isObject()) {
      QJSValue onPressed = action.property("onPressed");
      toast.action = ToastAction{action.property("label").toString().toStdString(), [onPressed]() mutable {
                                   if (onPressed.isCallable()) onPressed.call();
                                 }};
    }
  }
  state_.show(std::move(toast));
}

double ToastHost::bottomOffset(double windowWidth, double windowHeight) const {
  return toastBottomOffset(windowWidth, windowHeight, 0, 0);
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // A toast on screen keeps Escape from every shortcut, so the key press reaches the window.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && ToastCenter::mounted() == &state_ && state_.current() &&
        !state_.closing()) {
      event->accept();
      return true;
    }
    return false;
  }
  // An application filter sees a key event again for each object it is delivered to, so only the
  // window's delivery counts.
  if (!watched->isWindowType()) return false;
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  if (ToastCenter::mounted() != &state_) return false;
  return state_.onKey(keyPressOf(*static_cast<QKeyEvent*>(event)));
}

}  // namespace ombrel

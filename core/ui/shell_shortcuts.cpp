/*
 * Routes key presses and menu choices to what the focus can reach, and keeps the menu bar's state
 * in step. UndoShortcuts sees key presses through a filter on the application, while AppShortcuts
 * is handed a key and answers with signals. Questions about the focus in UndoShortcuts go through
 * focusItem(), which returns a remembered item while menus are open, so freeze(true) and
 * freeze(false) must come in pairs. refresh() moves the watches to the current focus, then
 * announces one change for all properties.
 */
#include "core/ui/shell_shortcuts.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QTimer>

#include "core/ui/focus_queries.h"
#include "core/ui/shell_actions.h"

namespace ombrel {

UndoShortcuts::UndoShortcuts(QObject* parent) : QObject(parent) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    app->installEventFilter(this);
    focusConnection_ = connect(app, &QGuiApplication::focusObjectChanged, this, &UndoShortcuts::refresh);
  }
  setHistory(&UndoHistory::application());
}

UndoShortcuts::~UndoShortcuts() {
  disconnect(focusConnection_);
}

void UndoShortcuts::setHistory(UndoHistory* history) {
  // Dropping the old connection first keeps a replaced history from causing refreshes. A null
  // history is allowed: the menu then shows plain words, and the stack is not used.
  disconnect(historyConnection_);
  history_ = history;
  if (history) historyConnection_ = connect(history, &UndoHistory::changed, this, &UndoShortcuts::refresh);
  refresh();
}

void UndoShortcuts::historyChanged() {
  refresh();
}

void UndoShortcuts::refresh() {
  // Follow the enabled state of whatever the focus can reach now.
  QQuickItem* focus = focusItem();
  QObject* screen = ScreenUndo::reachable(focus);
  QObject* target = PhotoCommandTarget::reachable(focus);
  if (screen != watchedScreen_) {
    // The watched pointers turn null when their object is destroyed, so this never disconnects
    // from a dead one.
    if (watchedScreen_) disconnect(watchedScreen_, nullptr, this, nullptr);
    watchedScreen_ = screen;
    if (screen) connect(screen, SIGNAL(stateChanged()), this, SLOT(historyChanged()));
  }
  if (target != watchedTarget_) {
    if (watchedTarget_) disconnect(watchedTarget_, nullptr, this, nullptr);
    watchedTarget_ = target;
    if (target) connect(target, SIGNAL(stateChanged()), this, SLOT(historyChanged()));
  }
  // Raised even when the reachable objects are the same, because their own state or the history
  // may be what changed.
  ++revision_;
  Q_EMIT changed();
}

QQuickItem* UndoShortcuts::focusItem() const {
  if (openMenus_ > 0) return frozenFocus_;
  return qobject_cast<QQuickItem*>(QGuiApplication::focusObject());
}

void UndoShortcuts::freeze(bool open) {
  if (open) {
    // Only the first open menu records the focus; by the time a second opens, the focus may
    // already lie inside a menu.
    if (openMenus_++ == 0) frozenFocus_ = qobject_cast<QQuickItem*>(QGuiApplication::focusObject());
    refresh();
    return;
  }
  // A chosen entry's own handler runs after its menu began to close: it still acts on the focus from
  // before, so the thaw waits for the next turn of the event loop. The last menu closing hands the focus
  // back to nothing: the page that held it before takes it again.
  QTimer::singleShot(0, this, [this] {
    // The test against zero keeps an unmatched close from making the count negative. The
    // remembered item may have been destroyed, hidden or taken out of its window meanwhile, and
    // then gets no focus.
    if (openMenus_ > 0 && --openMenus_ == 0 && frozenFocus_ && frozenFocus_->isVisible() &&
        frozenFocus_->window()) {
      auto* now = qobject_cast<QQuickItem*>(QGuiApplication::focusObject());
      // Focus goes back only when it rests on nothing, on the bare window content or in a pop-up.
      // An item that the chosen entry focused itself keeps it.
      if (!now || now == frozenFocus_->window()->contentItem() || isInPopup(now))
        frozenFocus_->forceActiveFocus(Qt::PopupFocusReason);
    }
    refresh();
  });
}

bool UndoShortcuts::typing() const {
  return isTyping(focusItem());
}
bool UndoShortcuts::inPopup() const {
  return isInPopup(focusItem());
}

bool UndoShortcuts::textCopy() const {
  return isTextField(focusItem());
}

void UndoShortcuts::textRequest(const QString& request) {
  QQuickItem* focus = focusItem();
  if (!isTextField(focus)) return;
  if ((request == QLatin1String("cut") || request == QLatin1String("paste")) && !typing()) return;
  // The request is used as the name of the method to call on the item, so its spelling must match
  // exactly.
  QMetaObject::invokeMethod(focus, request.toLatin1().constData());
}

QString UndoShortcuts::text(bool redo) const {
  const QString word = redo ? QStringLiteral("Redo") : QStringLiteral("Undo");
  // The stack's label would name an action that this entry would not undo while a text field, a
  // screen's history or a pop-up comes first.
  if (typing() || ScreenUndo::reachable(focusItem()) || inPopup() || !history_) return word;
  return QString::fromStdString(
      undoMenuLabel(redo, redo ? history_->nextRedoLabel() : history_->nextUndoLabel()));
}

bool UndoShortcuts::enabled(bool redo) const {
  // A text field's entry stays enabled without asking whether the field has anything to undo.
  if (typing()) return true;
  if (auto* screen = ScreenUndo::reachable(focusItem())) return redo ? screen->canRedo() : screen->canUndo();
  if (inPopup() || !history_) return false;
  return (redo ? history_->nextRedoLabel() : history_->nextUndoLabel()).has_value();
}

bool UndoShortcuts::photoEnabled(int command) const {
  QQuickItem* focus = focusItem();
  if (!focus || typing() || inPopup()) return false;
  auto* target = PhotoCommandTarget::reachable(focus);
  return target && target->isEnabled(command);
}

void UndoShortcuts::triggerPhoto(int command) {
  if (command == static_cast<int>(PhotoCommand::trash)) {
    const Clock& clock = clock_ ? *clock_ : SystemClock::instance();
    // The guard runs before the target is looked up, so a choice that finds no target also
    // restarts its window.
    if (!trashGuard_.accept(clock.nowMs())) return;
  }
  QQuickItem* focus = focusItem();
  if (!focus) return;
  if (auto* target = PhotoCommandTarget::reachable(focus); target && target->isEnabled(command)) {
    Q_EMIT target->commandRequested(command);
  }
}

void UndoShortcuts::triggerUndo(bool redo) {
  QQuickItem* focus = focusItem();
  if (typing()) {
    QMetaObject::invokeMethod(focus, redo ? "redo" : "undo");
  } else if (auto* screen = ScreenUndo::reachable(focus)) {
    screen->invoke(redo);
  } else if (history_ && !inPopup()) {
    redo ? history_->redo() : history_->undo();
  }
  refresh();
}

QString UndoShortcuts::keyLabel(int command) const {
  // The range is checked before the cast, so an unknown number gives an empty label.
  if (command < 0 || command >= photoCommandCount) return {};
  const auto chord = menuKeyEquivalent(static_cast<PhotoCommand>(command));
  return chord ? QString::fromStdString(shortcutLabel(*chord)) : QString();
}

QString UndoShortcuts::rateLabel(int stars) const {
  return QString::fromStdString(rateMenuLabel(stars));
}

bool UndoShortcuts::eventFilter(QObject* watched, QEvent* event) {
  // Qt Quick passes a key press from the window on to items, and an application filter sees each
  // delivery. Acting at the window alone keeps one press from undoing twice.
  if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
  const KeyPress press = keyPressOf(*static_cast<QKeyEvent*>(event));
  QQuickItem* focus = focusItem();
  auto* screen = ScreenUndo::reachable(focus);
  switch (undoKeyRoute(press, isTyping(focus), isInPopup(focus), screen != nullptr)) {
    case UndoRoute::pass:
      return false;
    case UndoRoute::screen:
      // The chord is consumed even when the screen has nothing to undo, so it does not fall
      // through to the application's stack.
      screen->invoke(isRedoChord(press));
      return true;
    case UndoRoute::stack:
      if (history_) isRedoChord(press) ? history_->redo() : history_->undo();
      refresh();
      return true;
  }
  return false;
}

void AppShortcuts::setCanGoBack(bool value) {
  if (value == canGoBack_) return;
  canGoBack_ = value;
  Q_EMIT factsChanged();
}

void AppShortcuts::setShellMounted(bool value) {
  if (value == shellMounted_) return;
  shellMounted_ = value;
  Q_EMIT factsChanged();
}

bool AppShortcuts::handleKey(QQuickItem* receiver, int key, int modifiers, bool autoRepeat,
                             const QString& text) {
  // Uses the window's live focus item, not the one remembered for open menus.
  QQuickItem* focus = receiver && receiver->window() ? receiver->window()->activeFocusItem() : nullptr;
  AppKeyFacts facts;
  facts.typing = isTyping(focus);
  facts.popupOnTop = isInPopup(focus);
  facts.canGoBack = canGoBack_;
  facts.focusInPage = !facts.popupOnTop;
  facts.shellMounted = shellMounted_;
  switch (appKeyRoute(keyPressOf(key, modifiers, autoRepeat, false, text), facts)) {
    case AppKeyRoute::ignore:
      return false;
    case AppKeyRoute::back:
      Q_EMIT backRequested();
      return true;
    case AppKeyRoute::help:
      Q_EMIT helpRequested();
      return true;
    case AppKeyRoute::shell: {
      bool handled = false;
      // The handler must be connected directly: it writes to a local variable that is read as soon
      // as the signal returns. With no handler the key stays unhandled.
      Q_EMIT shellKey(key, modifiers, text, &handled);
      return handled;
    }
  }
  return false;
}

}  // namespace ombrel

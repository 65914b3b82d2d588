/*
 * Keeps one application-wide flag for keyboard or pointer use, switched by an event filter on the
 * application object that sees input before its receivers do. install() has to run once the
 * application exists; called earlier it returns without marking itself done, so a later call still
 * works.
 */
#include "core/ui/focus_highlight.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QKeyEvent>

namespace ombrel {

FocusHighlight& FocusHighlight::instance() {
  static FocusHighlight* highlight = new FocusHighlight();
  return *highlight;
}

FocusHighlight* FocusHighlight::create(QQmlEngine*, QJSEngine*) {
  // Without this the QML engine could delete an object that C++ code still refers to.
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

void FocusHighlight::install() {
  auto& self = instance();
  if (self.installed_ || !QCoreApplication::instance()) return;
  self.installed_ = true;
  self.setKeyboardMode(false);
  QCoreApplication::instance()->installEventFilter(&self);
}

void FocusHighlight::setKeyboardMode(bool keyboard) {
  if (keyboard == keyboardMode_) return;
  keyboardMode_ = keyboard;
  Q_EMIT keyboardModeChanged();
}

bool FocusHighlight::eventFilter(QObject* watched, QEvent* event) {
  // Events reach the filter once per receiver up the chain; only the window's copy counts.
  if (!watched->isWindowType()) return false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Down ||
          key == Qt::Key_Left || key == Qt::Key_Right) {
        setKeyboardMode(true);
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      setKeyboardMode(false);
      break;
    default:
      break;
  }
  // The filter only watches: returning false lets each event travel on to its receiver.
  return false;
}

}  // namespace ombrel

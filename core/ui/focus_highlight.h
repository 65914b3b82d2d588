#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

class QQmlEngine;
class QJSEngine;

namespace ombrel {

// Keyboard focus is drawn only while the person works with the keyboard: Tab and the arrow keys switch
// the whole application to keyboard mode, any pointer press back to pointer mode.
class FocusHighlight : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool keyboardMode READ keyboardMode WRITE setKeyboardMode NOTIFY keyboardModeChanged)

 public:
  static FocusHighlight& instance();
  static FocusHighlight* create(QQmlEngine*, QJSEngine*);

  // Installs the application-wide key and pointer watch; a second call does nothing.
  static void install();

  bool keyboardMode() const { return keyboardMode_; }
  void setKeyboardMode(bool keyboard);

 Q_SIGNALS:
  void keyboardModeChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FocusHighlight() = default;
  bool keyboardMode_ = false;
  bool installed_ = false;
};

}  // namespace ombrel

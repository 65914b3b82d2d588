#pragma once

#include <QObject>

namespace ombrel {

// Qt Quick's buttons answer Space alone. Return and keypad Enter press the focused button too, but only
// when nothing on the way to the window took the key: an item's own Return handling and the dialogs' keys
// come first. A held Return presses once.
class ButtonReturnKey : public QObject {
  Q_OBJECT

 public:
  // Installs the application-wide watch; a second call does nothing.
  static void install();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ButtonReturnKey() = default;
  bool delivering_ = false;
};

}  // namespace ombrel

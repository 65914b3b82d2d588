import QtQuick
import Ombrel.Ui

// The background of a tool button: a round hover tint and, while the focus came from the keyboard, the
// focus ring, so every icon button shows where Tab has got to.
Rectangle {
  id: frame
  // The background's parent is its button.
  readonly property Item control: parent
  property bool tinted: true
  radius: 20
  color: tinted && control && control.hovered ? Theme.hoverTint : "transparent"
  FocusRing {
    shown: frame.control ? frame.control.activeFocus : false
    ringRadius: frame.radius
  }
}

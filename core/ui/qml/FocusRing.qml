import QtQuick
import Ombrel.Ui

// The focus outline of the kit's own controls: 2 px of the primary colour, shown only while the focus
// was reached with the keyboard. Put it inside the control, filling it.
Rectangle {
  id: ring
  objectName: "focusRing"
  property bool shown: false
  property real ringRadius: 8
  // Outside the control's edge (the theme's controls) or inside it (rows).
  property bool outside: true

  anchors.fill: parent
  anchors.margins: outside ? -2 : 0
  radius: ringRadius + (outside ? 2 : 0)
  color: "transparent"
  border.width: 2
  border.color: Theme.primary
  opacity: shown && FocusHighlight.keyboardMode ? 1 : 0
  Behavior on opacity {
    NumberAnimation {
      duration: Theme.stateMs
      easing.type: Easing.Bezier
      easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1, 1]
    }
  }
}

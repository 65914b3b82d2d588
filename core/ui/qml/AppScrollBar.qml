import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The theme's vertical scroll bar: a thin thumb that stays in sight whenever the content is longer than
// its view, so a long list says so before it is scrolled; wider and stronger while in use.
ScrollBar {
  id: bar
  property color ink: Theme.onSurfaceVariant
  objectName: "scrollBar"
  policy: ScrollBar.AsNeeded
  minimumSize: 0.05
  padding: 2
  contentItem: Rectangle {
    implicitWidth: bar.hovered || bar.pressed ? 8 : 4
    implicitHeight: implicitWidth
    radius: width / 2
    color: bar.ink
    opacity: bar.size >= 1 ? 0 : bar.active ? 0.6 : 0.3
    Behavior on opacity { NumberAnimation { duration: Theme.motion(150) } }
    Behavior on implicitWidth { NumberAnimation { duration: Theme.motion(100) } }
  }
}

import QtQuick
import Ombrel.Ui

// The hint over a page while files are dragged over it; it never takes the pointer.
Item {
  id: hint
  property string text: ""
  property bool shown: false
  enabled: false
  opacity: shown ? 1 : 0
  visible: opacity > 0
  Behavior on opacity {
    NumberAnimation { duration: Theme.reducedMotion ? 0 : 120; easing.type: Easing.OutCubic }
  }
  Rectangle {
    anchors.fill: parent
    color: Theme.withOpacity(Theme.primary, 0.12)
  }
  Rectangle {
    anchors.centerIn: parent
    width: label.implicitWidth + 48
    height: label.implicitHeight + 32
    radius: 20
    color: Theme.surfaceContainerHigh
    PopupShadow { radius: parent.radius }
    Text {
      id: label
      anchors.centerIn: parent
      textFormat: Text.PlainText
      text: hint.text
      font: Theme.titleMedium
      color: Theme.onSurface
    }
  }
}

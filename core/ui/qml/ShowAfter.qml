import QtQuick
import Ombrel.Ui

// Shows its content only once it has existed a quarter of a second, so quick waits never flash it.
Item {
  id: root
  property bool shown: false
  default property alias content: fade.content
  implicitWidth: shown ? fade.implicitWidth : 0
  implicitHeight: shown ? fade.implicitHeight : 0

  Timer {
    interval: 250
    running: true
    onTriggered: root.shown = true
  }
  FadeIn {
    id: fade
    anchors.fill: parent
    visible: root.shown
    armed: root.shown
  }
}

import QtQuick
import Ombrel.Ui

// Shows its content only once it has existed a quarter of a second, so quick waits never flash it;
// `shown` true shows it at once.
Item {
  id: root
  property bool shown: false
  // How far the quarter second has gone: a property of its own, so a binding of `shown` stays, timed on
  // the animation clock as the fade that follows is.
  property real waited: 0
  // Set once the wait is over: it stays over when the element is hidden and shown again.
  property bool waitedOut: false
  readonly property bool showing: shown || waitedOut
  default property alias content: fade.content
  implicitWidth: showing ? fade.implicitWidth : 0
  implicitHeight: showing ? fade.implicitHeight : 0

  // The wait counts from when the element shows, not from when it was made hidden.
  NumberAnimation on waited {
    running: root.visible && !root.waitedOut
    from: 0
    to: 1
    duration: Theme.showAfterMs
    onFinished: root.waitedOut = true
  }
  FadeIn {
    id: fade
    anchors.fill: parent
    visible: root.showing
    armed: root.showing
  }
}

import QtQuick
import Ombrel.Ui

// Fades its content in once, when it first shows (or, with `armed` false, once armed); at once under
// reduced motion or when a list moving fast sets `instant`.
Item {
  id: root
  property int duration: Theme.fadeMs
  property bool armed: true
  property bool instant: false
  property bool started: false
  default property alias content: holder.data
  implicitWidth: holder.childrenRect.width
  implicitHeight: holder.childrenRect.height

  function start() {
    if (started || !armed) return
    started = true
    if (Theme.reducedMotion || instant || duration <= 0) {
      holder.opacity = 1
    } else {
      fade.start()
    }
  }
  onArmedChanged: start()
  Component.onCompleted: start()

  Item {
    id: holder
    anchors.fill: parent
    opacity: 0
    NumberAnimation on opacity {
      id: fade
      running: false
      to: 1
      duration: root.duration
      easing.type: Easing.Bezier
      easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1, 1]
    }
  }
}

import QtQuick
import Ombrel.Ui

// Fades its content in once, when it first shows; at once under reduced motion.
Item {
  id: root
  property int duration: 180
  default property alias content: holder.data
  implicitWidth: holder.childrenRect.width
  implicitHeight: holder.childrenRect.height

  Item {
    id: holder
    anchors.fill: parent
    opacity: 0
    Component.onCompleted: {
      if (Theme.reducedMotion || root.duration <= 0) {
        opacity = 1
      } else {
        fade.start()
      }
    }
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

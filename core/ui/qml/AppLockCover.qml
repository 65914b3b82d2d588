import QtQuick
import Ombrel.Ui

// Hides everything of the window beneath it while the app lock covers it: the cover comes at once and
// fades out when it goes. It takes all pointer input while covered and lets it through while fading.
Item {
  id: root
  property bool covered: false
  default property alias content: holder.data

  Item {
    id: holder
    anchors.fill: parent
  }

  Rectangle {
    id: layer
    objectName: "appLockLayer"
    anchors.fill: parent
    color: Theme.surface
    visible: root.covered || opacity > 0

    Canvas {
      id: lockIcon
      objectName: "appLockIcon"
      anchors.centerIn: parent
      width: 48
      height: 48
      property color ink: Theme.onSurfaceVariant
      onInkChanged: requestPaint()
      onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = ink
        ctx.fillStyle = ink
        ctx.lineWidth = 3.5
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        // Shackle.
        ctx.beginPath()
        ctx.moveTo(15, 21)
        ctx.lineTo(15, 15)
        ctx.arc(24, 15, 9, Math.PI, 0, false)
        ctx.lineTo(33, 21)
        ctx.stroke()
        // Body.
        const x = 9, y = 21, w = 30, h = 23, r = 4
        ctx.beginPath()
        ctx.moveTo(x + r, y)
        ctx.lineTo(x + w - r, y)
        ctx.arcTo(x + w, y, x + w, y + r, r)
        ctx.lineTo(x + w, y + h - r)
        ctx.arcTo(x + w, y + h, x + w - r, y + h, r)
        ctx.lineTo(x + r, y + h)
        ctx.arcTo(x, y + h, x, y + h - r, r)
        ctx.lineTo(x, y + r)
        ctx.arcTo(x, y, x + r, y, r)
        ctx.closePath()
        ctx.stroke()
        // Keyhole.
        ctx.beginPath()
        ctx.arc(24, 31, 2.5, 0, Math.PI * 2, false)
        ctx.fill()
        ctx.beginPath()
        ctx.moveTo(24, 32)
        ctx.lineTo(24, 36)
        ctx.stroke()
      }
    }

    MouseArea {
      anchors.fill: parent
      enabled: root.covered
      hoverEnabled: true
      acceptedButtons: Qt.AllButtons
      onWheel: (wheel) => wheel.accepted = true
    }
  }

  // The reverse of an ease-out: the cover stays nearly whole at first, then goes quickly.
  NumberAnimation {
    id: fade
    target: layer
    property: "opacity"
    to: 0
    duration: Theme.motion(180)
    easing.type: Easing.InCubic
  }

  onCoveredChanged: {
    if (covered) {
      fade.stop()
      layer.opacity = 1
    } else {
      fade.start()
    }
  }
  Component.onCompleted: layer.opacity = covered ? 1 : 0
}

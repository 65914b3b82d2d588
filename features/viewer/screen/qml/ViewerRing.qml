import QtQuick
import Ombrel.Ui

// The download ring: white on a faint track, with the share done in it; turning while no total is known.
Item {
  id: ring
  property real progress: -1
  property int percent: 0
  readonly property bool determinate: progress >= 0
  width: 40
  height: 40

  Canvas {
    id: canvas
    anchors.fill: parent
    property real shown: ring.determinate ? ring.progress : 0.25
    onShownChanged: requestPaint()
    onPaint: {
      const ctx = getContext("2d")
      ctx.reset()
      ctx.lineWidth = 2
      ctx.strokeStyle = Theme.withOpacity(Theme.onViewer, 0.24)
      ctx.beginPath()
      ctx.arc(width / 2, height / 2, width / 2 - 2, 0, 2 * Math.PI)
      ctx.stroke()
      ctx.strokeStyle = Theme.onViewer
      ctx.beginPath()
      ctx.arc(width / 2, height / 2, width / 2 - 2, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * shown)
      ctx.stroke()
    }
    RotationAnimation on rotation {
      running: !ring.determinate && ring.visible
      from: 0
      to: 360
      loops: Animation.Infinite
      duration: Theme.spinnerTurnMs
    }
  }
  Text {
    textFormat: Text.PlainText
    visible: ring.determinate
    anchors.fill: parent
    anchors.margins: 6
    text: ring.percent
    font: Theme.labelSmall
    fontSizeMode: Text.Fit
    color: Theme.onViewer
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
  }
}

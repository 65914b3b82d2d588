import QtQuick
import Ombrel.Ui

// A small white wait ring for the notices over the picture.
Canvas {
  id: arc
  implicitWidth: 12
  implicitHeight: 12
  onPaint: {
    const ctx = getContext("2d")
    ctx.reset()
    ctx.lineWidth = 1.5
    ctx.strokeStyle = Theme.onViewer
    ctx.beginPath()
    ctx.arc(width / 2, height / 2, width / 2 - 0.75, 0, Math.PI * 1.5)
    ctx.stroke()
  }
  RotationAnimation on rotation {
    from: 0; to: 360; duration: Theme.spinnerTurnMs; loops: Animation.Infinite
    running: !Theme.reducedMotion && arc.visible
  }
}

import QtQuick
import Ombrel.Ui

// A padlock, drawn for a 48-px box and scaled to `size`.
Canvas {
  id: icon
  property real size: 48
  property color ink: Theme.onSurfaceVariant
  width: size
  height: size
  onInkChanged: requestPaint()
  onSizeChanged: requestPaint()
  onPaint: {
    const ctx = getContext("2d")
    ctx.reset()
    ctx.scale(size / 48, size / 48)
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

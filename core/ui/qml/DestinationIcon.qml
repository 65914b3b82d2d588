import QtQuick
import Ombrel.Ui

// The shell's destination icons, drawn: filled when selected, outlined otherwise.
Canvas {
  id: icon
  property string name: "photos"
  property bool filled: false
  property color ink: Theme.onSurfaceVariant
  implicitWidth: 24
  implicitHeight: 24
  onNameChanged: requestPaint()
  onFilledChanged: requestPaint()
  onInkChanged: requestPaint()

  function roundRect(c, x, y, w, h, r) {
    c.beginPath()
    c.moveTo(x + r, y)
    c.arcTo(x + w, y, x + w, y + h, r)
    c.arcTo(x + w, y + h, x, y + h, r)
    c.arcTo(x, y + h, x, y, r)
    c.arcTo(x, y, x + w, y, r)
    c.closePath()
  }

  onPaint: {
    const c = getContext("2d")
    c.reset()
    c.save()
    c.scale(width / 24, height / 24)
    c.strokeStyle = ink
    c.fillStyle = ink
    c.lineWidth = 2
    c.lineJoin = "round"
    c.lineCap = "round"
    if (name === "photos") {
      // A picture with a hill, over a second one behind.
      c.beginPath(); c.moveTo(3, 7); c.lineTo(3, 21); c.lineTo(17, 21); c.stroke()
      roundRect(c, 7, 3, 14, 14, 2)
      filled ? c.fill() : c.stroke()
      c.beginPath(); c.moveTo(9, 15); c.lineTo(12.5, 10.5); c.lineTo(15, 13.5); c.lineTo(16.5, 12); c.lineTo(19, 15); c.closePath()
      if (filled) { c.fillStyle = Theme.surface; c.fill() } else { c.fill() }
    } else if (name === "library") {
      // An album: a book with a picture on its cover.
      roundRect(c, 5, 3, 14, 18, 2)
      filled ? c.fill() : c.stroke()
      c.beginPath(); c.moveTo(8, 16); c.lineTo(11, 12); c.lineTo(13, 14.5); c.lineTo(14, 13.5); c.lineTo(16, 16); c.closePath()
      if (filled) { c.fillStyle = Theme.surface; c.fill() } else { c.fill() }
    } else if (name === "search") {
      c.lineWidth = filled ? 3 : 2
      c.beginPath(); c.arc(10, 10, 6, 0, 2 * Math.PI); c.stroke()
      c.beginPath(); c.moveTo(14.5, 14.5); c.lineTo(20, 20); c.stroke()
    } else if (name === "settings") {
      // A cog: eight teeth around a ring.
      c.beginPath()
      for (let i = 0; i < 8; ++i) {
        const a = i * Math.PI / 4
        c.moveTo(12 + Math.cos(a) * 7, 12 + Math.sin(a) * 7)
        c.lineTo(12 + Math.cos(a) * 9.5, 12 + Math.sin(a) * 9.5)
      }
      c.lineWidth = 3.2
      c.stroke()
      c.lineWidth = 2
      c.beginPath(); c.arc(12, 12, 6.5, 0, 2 * Math.PI)
      filled ? c.fill() : c.stroke()
      c.beginPath(); c.arc(12, 12, 2.5, 0, 2 * Math.PI)
      if (filled) { c.fillStyle = Theme.surface; c.fill() } else { c.stroke() }
    }
    c.restore()
  }
}

import QtQuick
import Ombrel.Ui

// The upload screens' small icons, drawn on a 24-unit grid: "pause", "play", "pausedCircle", "clock",
// "cloudOff", "cloudUpload", "image", "video", "file", "check", "checkCircle", "close", "chevron".
Canvas {
  id: icon
  property string name: "file"
  property color ink: Theme.onSurfaceVariant
  implicitWidth: 24
  implicitHeight: 24
  onNameChanged: requestPaint()
  onInkChanged: requestPaint()
  onWidthChanged: requestPaint()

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
    if (name === "pause") {
      c.fillRect(6, 4, 4, 16); c.fillRect(14, 4, 4, 16)
    } else if (name === "play") {
      c.beginPath(); c.moveTo(7, 4); c.lineTo(20, 12); c.lineTo(7, 20); c.closePath(); c.fill()
    } else if (name === "pausedCircle") {
      c.beginPath(); c.arc(12, 12, 9, 0, Math.PI * 2); c.stroke()
      c.fillRect(9, 8, 2, 8); c.fillRect(13, 8, 2, 8)
    } else if (name === "clock") {
      c.beginPath(); c.arc(12, 12, 9, 0, Math.PI * 2); c.stroke()
      c.beginPath(); c.moveTo(12, 7); c.lineTo(12, 12); c.lineTo(15.5, 14); c.stroke()
    } else if (name === "cloudOff" || name === "cloudUpload") {
      c.beginPath()
      c.moveTo(7, 19); c.arc(7, 14.5, 4.5, Math.PI / 2, Math.PI * 1.5)
      c.arc(12.5, 10, 5.5, Math.PI * 1.1, Math.PI * 1.9)
      c.arc(17.5, 14.5, 4.5, Math.PI * 1.5, Math.PI / 2)
      c.closePath(); c.stroke()
      c.beginPath()
      if (name === "cloudOff") {
        c.moveTo(3, 3); c.lineTo(21, 21)
      } else {
        c.moveTo(12, 17); c.lineTo(12, 11); c.moveTo(9.5, 13.5); c.lineTo(12, 11); c.lineTo(14.5, 13.5)
      }
      c.stroke()
    } else if (name === "image") {
      c.strokeRect(4, 4, 16, 16)
      c.beginPath(); c.moveTo(4, 17); c.lineTo(9, 12); c.lineTo(13, 16); c.lineTo(15, 14); c.lineTo(20, 19); c.stroke()
      c.beginPath(); c.arc(15, 8.5, 1.5, 0, Math.PI * 2); c.fill()
    } else if (name === "video") {
      c.strokeRect(3, 6, 13, 12)
      c.beginPath(); c.moveTo(16, 10); c.lineTo(21, 7); c.lineTo(21, 17); c.lineTo(16, 14); c.stroke()
    } else if (name === "checkCircle") {
      c.beginPath(); c.arc(12, 12, 9, 0, Math.PI * 2); c.stroke()
      c.beginPath(); c.moveTo(8, 12.5); c.lineTo(11, 15.5); c.lineTo(16.5, 9.5); c.stroke()
    } else if (name === "check") {
      c.lineWidth = 2.5
      c.beginPath(); c.moveTo(5, 12.5); c.lineTo(10, 17.5); c.lineTo(19, 7.5); c.stroke()
    } else if (name === "close") {
      c.beginPath(); c.moveTo(6, 6); c.lineTo(18, 18); c.moveTo(18, 6); c.lineTo(6, 18); c.stroke()
    } else if (name === "chevron") {
      c.beginPath(); c.moveTo(9, 5); c.lineTo(16, 12); c.lineTo(9, 19); c.stroke()
    } else {
      c.beginPath(); c.moveTo(6, 3); c.lineTo(14, 3); c.lineTo(19, 8); c.lineTo(19, 21); c.lineTo(6, 21); c.closePath(); c.stroke()
      c.beginPath(); c.moveTo(14, 3); c.lineTo(14, 8); c.lineTo(19, 8); c.stroke()
    }
    c.restore()
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// "Copy" beside a recovery phrase's words: the page's copy goes through the host's concealed copy.
AppButton {
  id: copyButton
  objectName: "copyButton"
  text: "Copy"
  leftPadding: 12
  implicitWidth: copyRow.implicitWidth + leftPadding + rightPadding
  contentItem: Row {
    id: copyRow
    spacing: 8
    Canvas {
      width: 18
      height: 18
      anchors.verticalCenter: parent.verticalCenter
      property color ink: copyButton.foreground
      onInkChanged: requestPaint()
      onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = ink
        ctx.lineWidth = 1.5
        ctx.beginPath()
        ctx.roundedRect(6.5, 2.5, 9, 11, 1.5, 1.5)
        ctx.stroke()
        ctx.beginPath()
        ctx.moveTo(3.5, 6)
        ctx.lineTo(3.5, 15.5)
        ctx.lineTo(11, 15.5)
        ctx.stroke()
      }
    }
    Text {
      textFormat: Text.PlainText
      anchors.verticalCenter: parent.verticalCenter
      text: copyButton.text
      font: copyButton.font
      color: copyButton.foreground
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A labelled one-line field for a secret: hidden as "•" unless `shown`, with an eye button that flips it
// when `toggles` is on. No input method may learn from it.
Column {
  id: root
  property string label
  property bool shown: false
  property bool toggles: true
  property string errorText: ""
  property alias text: field.text
  property alias field: field
  // Inside a dialog: Return is the field's own (it moves on) and presses no button.
  property bool submitsItself: false
  signal toggled()
  signal submitted()
  spacing: 4

  Text {
    textFormat: Text.PlainText
    text: root.label
    font: Theme.labelMedium
    color: root.errorText !== "" ? Theme.error : Theme.onSurfaceVariant
  }
  AppTextField {
    id: field
    objectName: root.objectName + "Input"
    width: root.width
    echoMode: root.shown ? TextInput.Normal : TextInput.Password
    passwordCharacter: "•"
    property bool submitsItself: root.submitsItself
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    rightPadding: root.toggles ? 44 : 12
    Accessible.name: root.label
    onAccepted: root.submitted()
    background: Rectangle {
      implicitWidth: 200
      implicitHeight: 40
      radius: 8
      color: "transparent"
      border.width: field.activeFocus || root.errorText !== "" ? 2 : 1
      border.color: root.errorText !== "" ? Theme.error : field.activeFocus ? Theme.primary : Theme.outline
    }
    ToolButton {
      objectName: root.objectName + "Eye"
      visible: root.toggles
      anchors.right: parent.right
      anchors.rightMargin: 2
      anchors.verticalCenter: parent.verticalCenter
      width: 36
      height: 36
      focusPolicy: Qt.NoFocus
      Accessible.name: root.shown ? "Hide" : "Show"
      ToolTip.visible: hovered
      ToolTip.text: root.shown ? "Hide" : "Show"
      ToolTip.delay: Theme.tooltipDelayMs
      onClicked: root.toggled()
      contentItem: Canvas {
        id: eye
        property color ink: Theme.onSurfaceVariant
        property bool struck: root.shown
        onInkChanged: requestPaint()
        onStruckChanged: requestPaint()
        onPaint: {
          const ctx = getContext("2d")
          ctx.reset()
          ctx.strokeStyle = ink
          ctx.fillStyle = ink
          ctx.lineWidth = 1.8
          const cx = width / 2, cy = height / 2
          ctx.beginPath()
          ctx.moveTo(cx - 9, cy)
          ctx.quadraticCurveTo(cx, cy - 9, cx + 9, cy)
          ctx.quadraticCurveTo(cx, cy + 9, cx - 9, cy)
          ctx.stroke()
          ctx.beginPath()
          ctx.arc(cx, cy, 2.6, 0, Math.PI * 2, false)
          ctx.fill()
          if (struck) {
            ctx.beginPath()
            ctx.moveTo(cx - 8, cy + 8)
            ctx.lineTo(cx + 8, cy - 8)
            ctx.stroke()
          }
        }
      }
      background: Rectangle { radius: 18; color: parent.hovered ? Theme.hoverTint : "transparent" }
    }
  }
  Text {
    textFormat: Text.PlainText
    visible: root.errorText.trim() !== ""
    text: root.errorText
    font: Theme.bodySmall
    color: Theme.error
  }
}

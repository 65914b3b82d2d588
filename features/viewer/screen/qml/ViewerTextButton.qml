import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A compact white text button over the picture; `tip` is its key, shown as "Label (Key)".
AbstractButton {
  id: button
  property string tip: ""
  implicitWidth: Math.max(44, label.implicitWidth + 16)
  implicitHeight: 32
  leftPadding: 8
  rightPadding: 8
  focusPolicy: Qt.NoFocus
  Accessible.name: text
  ToolTip.visible: hovered && tip !== ""
  ToolTip.text: text + " (" + tip + ")"
  ToolTip.delay: Theme.tooltipDelayMs
  contentItem: Text {
    id: label
    textFormat: Text.PlainText
    text: button.text
    font: Theme.labelLarge
    color: button.enabled ? Theme.onViewer : Theme.withOpacity(Theme.onViewer, 0.38)
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
  }
  background: Rectangle {
    radius: 16
    color: Theme.onViewer
    opacity: button.down ? 0.16 : button.hovered ? 0.10 : 0
  }
}

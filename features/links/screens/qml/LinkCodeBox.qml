import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A text to copy (a policy, an address): selectable, monospace, in a rounded box.
Rectangle {
  id: box
  property string text: ""
  implicitWidth: 460
  implicitHeight: Math.min(codeText.implicitHeight + 20, 220)
  radius: 12
  color: Theme.surfaceContainerHighest
  border.width: 1
  border.color: Theme.outlineVariant
  clip: true
  Flickable {
    anchors.fill: parent
    anchors.margins: 10
    contentHeight: codeText.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    TextEdit {
      id: codeText
      objectName: "codeText"
      width: parent.width
      text: box.text
      readOnly: true
      selectByMouse: true
      textFormat: TextEdit.PlainText
      wrapMode: TextEdit.WrapAnywhere
      font.family: "monospace"
      font.pixelSize: 12
      color: Theme.onSurface
      selectionColor: Theme.withOpacity(Theme.primary, 0.35)
    }
  }
}

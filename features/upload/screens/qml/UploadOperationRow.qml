import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One import: its name, the line that describes it, and Cancel until it is cancelled; once it has nothing
// more to do, Done.
AbstractButton {
  id: row
  property real pagePadding: 16
  property string name: ""
  property string description: ""
  property bool cancelled: false
  property bool finished: false
  signal opened()
  signal cancelPressed()
  signal donePressed()
  hoverEnabled: true
  Accessible.name: name
  onClicked: opened()

  background: Rectangle {
    color: row.hovered ? Theme.hoverTint : "transparent"
  }
  contentItem: RowLayout {
    spacing: 8
    ColumnLayout {
      Layout.leftMargin: row.pagePadding
      Layout.fillWidth: true
      spacing: 2
      OneLineText {
        Layout.fillWidth: true
        text: row.name
        font.family: Theme.bodyLarge.family
        font.pixelSize: Theme.bodyLarge.pixelSize
        font.weight: Font.Medium
        color: Theme.onSurface
      }
      OneLineText {
        Layout.fillWidth: true
        text: row.description
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
    }
    AppButton {
      objectName: row.finished ? "doneImport" : "cancelImport"
      Layout.rightMargin: row.pagePadding - 8
      text: row.finished ? "Done" : "Cancel"
      opacity: row.cancelled ? 0 : 1
      enabled: !row.cancelled
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
      onClicked: row.finished ? row.donePressed() : row.cancelPressed()
    }
  }
}

import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// "Keyboard shortcuts": every section of keys with what they do.
AppDialog {
  id: dialog
  title: "Keyboard shortcuts"
  minWidth: 280
  maxWidth: 608
  leftPadding: 24
  rightPadding: 24
  topPadding: 16
  bottomPadding: 8

  Repeater {
    model: Ui.helpSections()
    ColumnLayout {
      id: group
      required property var modelData
      Layout.fillWidth: true
      Layout.preferredWidth: 560
      Layout.bottomMargin: 16
      spacing: 0
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        text: group.modelData.title
        font: Theme.labelMedium
        color: Theme.onSurfaceVariant
      }
      Repeater {
        model: group.modelData.rows
        GridLayout {
          id: line
          required property var modelData
          readonly property bool sideBySide: width >= 420
          Layout.fillWidth: true
          Layout.topMargin: 3
          Layout.bottomMargin: 3
          columns: sideBySide ? 2 : 1
          columnSpacing: 12
          rowSpacing: 0
          Text {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: line.sideBySide ? 210 : -1
            Layout.fillWidth: !line.sideBySide
            text: line.modelData.keys
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodyMedium.pixelSize
            font.weight: Font.DemiBold
            color: Theme.onSurface
            wrapMode: Text.Wrap
          }
          Text {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            text: line.modelData.meaning
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
          }
        }
      }
    }
  }

  actions: [
    AppButton {
      text: "Close"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    }
  ]
}

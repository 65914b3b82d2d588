import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The album menu as a sheet, on narrow windows: the album's title as its heading, a row per entry and
// "Delete album" last. Each row closes the sheet with its entry's name.
AppSheet {
  id: sheet
  objectName: "albumMenuSheet"
  property string albumTitle: ""
  property var entries: []
  property var removal: ({choice: "delete", icon: "delete_outline", label: "Delete album"})
  constraintMaxWidth: 560

  Text {
    Layout.fillWidth: true
    Layout.leftMargin: 24
    Layout.rightMargin: 24
    Layout.topMargin: 8
    Layout.bottomMargin: 8
    textFormat: Text.PlainText
    text: sheet.albumTitle
    font: Theme.titleMedium
    color: Theme.onSurface
    wrapMode: Text.Wrap
    maximumLineCount: 2
    elide: Text.ElideRight
  }
  Repeater {
    model: sheet.entries
    AppRow {
      required property var modelData
      objectName: "albumMenu-" + modelData.choice
      Layout.fillWidth: true
      iconName: modelData.icon
      title: modelData.label
      tap: () => sheet.finish(modelData.choice)
      DialogRole.kind: DialogRole.Option
    }
  }
  AppRow {
    objectName: "albumMenu-delete"
    Layout.fillWidth: true
    iconName: sheet.removal.icon
    title: sheet.removal.label
    destructive: true
    tap: () => sheet.finish(sheet.removal.choice)
    DialogRole.kind: DialogRole.Option
  }
}

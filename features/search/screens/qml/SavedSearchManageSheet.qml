import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.TimelineBars

// "Saved searches": each with Rename and Delete; the list follows the library settings, so a deleted
// search goes at once (its toast offers Undo).
AppSheet {
  id: sheet
  property QtObject model: null
  property Item host: null
  constraintMaxWidth: 480
  scrollable: false

  Component { id: renameDialog; SavedSearchNameDialog {} }

  Text {
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    Layout.bottomMargin: 8
    textFormat: Text.PlainText
    text: "Saved searches"
    font: Theme.titleMedium
    color: Theme.onSurface
  }
  Repeater {
    model: sheet.model ? sheet.model.saved : []
    delegate: RowLayout {
      required property var modelData
      required property int index
      objectName: "manageRow" + index
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 4
      Text {
        Layout.fillWidth: true
        Layout.fillHeight: true
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        text: modelData.name
        font: Theme.bodyLarge
        color: Theme.onSurface
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
      }
      BarIconButton {
        objectName: "renameSaved" + index
        iconName: "edit"
        tooltip: "Rename"
        onClicked: Dialogs.showAppDialog(sheet.host, renameDialog, {dialogTitle: "Rename", actionLabel: "Rename", initial: modelData.name},
                                         (name) => { if (typeof name === "string") sheet.model.renameSaved(index, name) })
      }
      BarIconButton {
        objectName: "deleteSaved" + index
        iconName: "delete_outline"
        tooltip: "Delete"
        onClicked: sheet.model.deleteSaved(index)
      }
    }
  }
  Item { Layout.preferredHeight: 8 }
}

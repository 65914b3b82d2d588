import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Asks before a large drop into Files: how much is added and how it is read, with the offer of one zip
// and of leaving generated folders out. Closes with {asZip, skipGenerated}, or nothing to leave them out.
AppDialog {
  id: dialog
  property QtObject view: null
  title: view ? view.title : ""
  minWidth: 460 + leftPadding + rightPadding
  maxWidth: minWidth

  Text {
    textFormat: Text.PlainText
    objectName: "countLine"
    Layout.fillWidth: true
    text: dialog.view ? dialog.view.countLine : ""
    font: Theme.bodyMedium
    color: Theme.onSurface
    wrapMode: Text.Wrap
  }
  Text {
    textFormat: Text.PlainText
    objectName: "readingText"
    Layout.fillWidth: true
    Layout.topMargin: 8
    text: dialog.view ? dialog.view.reading : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Text {
    textFormat: Text.PlainText
    objectName: "manySmallHint"
    Layout.fillWidth: true
    Layout.topMargin: 8
    visible: dialog.view !== null && dialog.view.manySmallHint
    text: "Many tiny files upload slowly."
    font: Theme.bodyMedium
    color: Theme.onSurface
    wrapMode: Text.Wrap
  }
  Text {
    textFormat: Text.PlainText
    objectName: "zipFasterHint"
    Layout.fillWidth: true
    Layout.topMargin: 4
    visible: dialog.view !== null && dialog.view.zipFasterHint
    text: "One zip would be much faster."
    font: Theme.bodyMedium
    color: Theme.onSurface
    wrapMode: Text.Wrap
  }
  DropCheckRow {
    Layout.fillWidth: true
    Layout.topMargin: 8
    boxName: "zipBox"
    visible: dialog.view !== null && dialog.view.zipRow
    enabled: dialog.view !== null && dialog.view.zipUsable
    label: "Upload as one zip"
    checked: dialog.view !== null && dialog.view.zipChosen
    note: dialog.view ? dialog.view.zipNote : ""
    noteIsError: dialog.view !== null && dialog.view.zipNoteIsError
    onToggled: (on) => dialog.view.asZip = on
  }
  DropCheckRow {
    Layout.fillWidth: true
    Layout.topMargin: 4
    boxName: "skipBox"
    visible: dialog.view !== null && dialog.view.skipRow
    label: dialog.view ? dialog.view.skipLabel : ""
    checked: dialog.view !== null && dialog.view.skipGenerated
    note: dialog.view ? dialog.view.skipNote : ""
    onToggled: (on) => dialog.view.skipGenerated = on
  }

  actions: [
    AppButton {
      objectName: "leaveOutButton"
      text: "Leave them out"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "addButton"
      variant: "filled"
      text: dialog.view ? dialog.view.mainButton : ""
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.finish({asZip: dialog.view.zipChosen, skipGenerated: dialog.view.skipGenerated})
    }
  ]
}

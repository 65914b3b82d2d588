import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// "Watch <name> as": what a folder that holds both kinds of files, or nothing yet, feeds. Closes with
// "photos", "files", or none when cancelled.
AppDialog {
  id: dialog
  property string text: ""
  property string photosLine: ""
  property string filesLine: ""

  objectName: "folderContentDialog"
  minWidth: 420
  maxWidth: 420

  Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.bottomMargin: 16
    text: dialog.text
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  FolderContentOption {
    objectName: "photoFolderOption"
    Layout.fillWidth: true
    iconName: "photo_library"
    title: "Photo folder"
    line: dialog.photosLine
    DialogRole.kind: DialogRole.Option
    onClicked: dialog.finish("photos")
  }
  FolderContentOption {
    objectName: "filesFolderOption"
    Layout.fillWidth: true
    Layout.topMargin: 8
    iconName: "description"
    title: "Files folder"
    line: dialog.filesLine
    DialogRole.kind: DialogRole.Option
    onClicked: dialog.finish("files")
  }

  actions: [
    AppButton {
      objectName: "cancelButton"
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    }
  ]
}

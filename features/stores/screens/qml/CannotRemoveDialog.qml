import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Why a store cannot leave the library yet; only "Close".
AppDialog {
  id: dialog
  property string text: ""
  objectName: "cannotRemoveDialog"

  Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    text: dialog.text
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  actions: [
    AppButton {
      objectName: "cannotRemoveClose"
      text: "Close"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    }
  ]
}

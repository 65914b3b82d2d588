import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// Why the store cannot be the home while shared links exist: nothing changes, one button closes it.
AppDialog {
  id: dialog
  property string text: ""
  minWidth: 360

  Text {
    objectName: "blockerText"
    textFormat: Text.PlainText
    Layout.fillWidth: true
    text: dialog.text
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }

  actions: [
    AppButton {
      objectName: "closeButton"
      text: "Close"
      variant: "filled"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    }
  ]
}

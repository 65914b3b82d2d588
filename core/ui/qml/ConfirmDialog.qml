import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// The one yes-or-no question: `answered(true)` only when the confirm button was pressed.
AppDialog {
  id: dialog
  property string text: ""
  property string confirmLabel: ""
  property string cancelLabel: "Cancel"
  property bool destructive: false
  signal answered(bool yes)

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
      objectName: "cancelButton"
      text: dialog.cancelLabel
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(false)
    },
    AppButton {
      objectName: "confirmButton"
      variant: "filled"
      destructive: dialog.destructive
      text: dialog.confirmLabel
      DialogRole.kind: DialogRole.Action
      DialogRole.destructive: dialog.destructive
      onClicked: dialog.finish(true)
    }
  ]

  onFinished: (value) => answered(value === true)
}

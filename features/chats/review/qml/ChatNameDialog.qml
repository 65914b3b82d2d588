import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Asks for an event album's name: closes with the field's text, or with nothing when cancelled.
PromptDialog {
  id: dialog
  property string initial: ""
  dialogTitle: "Album name"
  field: AppTextField {
    id: nameField
    objectName: "albumNameField"
    text: dialog.initial
    placeholderText: "Name"
    inputMethodHints: Qt.ImhNone
    focus: true
    onAccepted: dialog.finish(text)
    Component.onCompleted: forceActiveFocus()
  }
  buttons: [
    AppButton { text: "Cancel"; DialogRole.kind: DialogRole.Cancel; onClicked: dialog.finish(undefined) },
    AppButton { text: "Save"; variant: "filled"; DialogRole.kind: DialogRole.Action; onClicked: dialog.finish(nameField.text) }
  ]
}

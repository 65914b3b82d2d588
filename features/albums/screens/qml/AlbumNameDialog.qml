import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Asks for a name: a new album, a rename, a folder of the file area, a moment saved as an album. Closes
// with the name as typed (the caller trims it), or with nothing on Cancel or a tap outside.
PromptDialog {
  id: dialog
  property string initial: ""
  property string confirmLabel: "Create"
  readonly property bool canSubmit: nameField.text.trim().length > 0

  function submit() {
    if (canSubmit) finish(nameField.text)
  }

  field: AppTextField {
    id: nameField
    objectName: "albumNameField"
    placeholderText: "Name"
    text: dialog.initial
    maximumLength: 80
    focus: true
    inputMethodHints: Qt.ImhAutoUppercase | Qt.ImhNoPredictiveText
    Accessible.name: "Name"
    onAccepted: dialog.submit()
    Component.onCompleted: forceActiveFocus()
  }
  buttons: [
    AppButton {
      objectName: "albumNameCancel"
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "albumNameConfirm"
      variant: "filled"
      text: dialog.confirmLabel
      enabled: dialog.canSubmit
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.submit()
    }
  ]
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Asks for a person's name: closes with the trimmed text (which may be empty), or nothing on Cancel.
PromptDialog {
  id: dialog
  property string initial: ""
  function submit() { finish(nameField.text.trim()) }
  field: AppTextField {
    id: nameField
    objectName: "personNameField"
    text: dialog.initial
    placeholderText: "Name"
    Accessible.name: "Name"
    inputMethodHints: Qt.ImhNoPredictiveText
    focus: true
    onAccepted: dialog.submit()
    Component.onCompleted: { forceActiveFocus(); selectAll() }
  }
  buttons: [
    AppButton { objectName: "personNameCancel"; text: "Cancel"; DialogRole.kind: DialogRole.Cancel; onClicked: dialog.finish(undefined) },
    AppButton { objectName: "personNameSave"; text: "Save"; variant: "filled"; DialogRole.kind: DialogRole.Action; onClicked: dialog.submit() }
  ]
}

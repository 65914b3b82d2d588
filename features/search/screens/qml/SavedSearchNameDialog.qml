import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Asks for a saved search's name: closes with the trimmed text; a blank name keeps it open.
PromptDialog {
  id: dialog
  property string initial: ""
  property string actionLabel: "Save"
  function submit() {
    const name = nameField.text.trim()
    if (name.length > 0) finish(name)
  }
  field: AppTextField {
    id: nameField
    objectName: "savedSearchNameField"
    text: dialog.initial
    placeholderText: "Name"
    focus: true
    onAccepted: dialog.submit()
    Component.onCompleted: { forceActiveFocus(); selectAll() }
  }
  buttons: [
    AppButton { objectName: "savedSearchNameCancel"; text: "Cancel"; DialogRole.kind: DialogRole.Cancel; onClicked: dialog.finish(undefined) },
    AppButton { objectName: "savedSearchNameAction"; text: dialog.actionLabel; variant: "filled"; DialogRole.kind: DialogRole.Action; onClicked: dialog.submit() }
  ]
}

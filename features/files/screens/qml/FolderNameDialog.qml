import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Asks for a folder's name: closes with the trimmed text; a blank name keeps it open.
PromptDialog {
  id: dialog
  property string initial: ""
  property string actionLabel: "Create"
  function submit() {
    const name = nameField.text.trim()
    if (name.length > 0) finish(name)
  }
  field: AppTextField {
    id: nameField
    objectName: "filesFolderNameField"
    text: dialog.initial
    placeholderText: "Name"
    focus: true
    onAccepted: dialog.submit()
    Component.onCompleted: { forceActiveFocus(); selectAll() }
  }
  buttons: [
    AppButton { text: "Cancel"; DialogRole.kind: DialogRole.Cancel; onClicked: dialog.finish(undefined) },
    AppButton { objectName: "filesFolderNameAction"; text: dialog.actionLabel; variant: "filled"; enabled: nameField.text.trim().length > 0; DialogRole.kind: DialogRole.Action; onClicked: dialog.submit() }
  ]
}

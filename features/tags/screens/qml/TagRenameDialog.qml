import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// "Rename tag": the tag's spelling, all of it selected; Continue closes with the text as typed (the
// caller normalises it), a text of blanks keeps the dialog open.
PromptDialog {
  id: dialog
  property string initial: ""
  dialogTitle: "Rename tag"
  function submit() {
    if (nameField.text.trim().length > 0) finish(nameField.text)
  }
  field: AppTextField {
    id: nameField
    objectName: "tagNameField"
    text: dialog.initial
    maximumLength: 200
    focus: true
    onAccepted: dialog.submit()
    Component.onCompleted: { forceActiveFocus(); selectAll() }
  }
  buttons: [
    AppButton { objectName: "tagRenameCancel"; text: "Cancel"; DialogRole.kind: DialogRole.Cancel; onClicked: dialog.finish(undefined) },
    AppButton { objectName: "tagRenameContinue"; text: "Continue"; variant: "filled"; DialogRole.kind: DialogRole.Action; onClicked: dialog.submit() }
  ]
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The link's title. Closes with the trimmed title, or with nothing on Cancel or a tap outside; an empty
// title cannot be saved.
PromptDialog {
  id: dialog
  property string initial: ""
  readonly property bool canSubmit: titleField.text.trim().length > 0
  dialogTitle: "Title"
  message: "What people see at the top of the page."

  function submit() {
    if (canSubmit) finish(titleField.text.trim())
  }

  field: AppTextField {
    id: titleField
    objectName: "linkTitleField"
    text: dialog.initial
    focus: true
    Accessible.name: "Title"
    onAccepted: dialog.submit()
    Component.onCompleted: forceActiveFocus()
  }
  buttons: [
    AppButton {
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "linkTitleSave"
      variant: "filled"
      text: "Save"
      enabled: dialog.canSubmit
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.submit()
    }
  ]
}

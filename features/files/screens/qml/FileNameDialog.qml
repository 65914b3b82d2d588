import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// "Rename file": the name with everything before its extension selected; "Rename" only while the
// file-name rule takes the text. Closes with the text as typed.
PromptDialog {
  id: dialog
  property string initial: ""
  // The screen's model: the file-name rule and where the first selection ends.
  property QtObject rules: null
  dialogTitle: "Rename file"
  readonly property bool acceptable: rules !== null && rules.acceptsFileName(nameField.text)
  function submit() {
    if (acceptable) finish(nameField.text)
  }
  field: AppTextField {
    id: nameField
    objectName: "filesFileNameField"
    text: dialog.initial
    placeholderText: "Name"
    maximumLength: 255
    focus: true
    onAccepted: dialog.submit()
    Component.onCompleted: {
      forceActiveFocus()
      select(0, dialog.rules ? dialog.rules.fileNameSelectionEnd(dialog.initial) : text.length)
    }
  }
  buttons: [
    AppButton { text: "Cancel"; DialogRole.kind: DialogRole.Cancel; onClicked: dialog.finish(undefined) },
    AppButton { objectName: "filesFileNameAction"; text: "Rename"; variant: "filled"; enabled: dialog.acceptable; DialogRole.kind: DialogRole.Action; onClicked: dialog.submit() }
  ]
}

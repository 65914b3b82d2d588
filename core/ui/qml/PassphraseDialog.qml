import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The one prompt for the library's passphrase: a hidden field with an eye to show it, Cancel and the
// asking action. It closes with the text exactly as typed, or undefined when cancelled or dismissed; an
// empty field submits nothing. The text goes nowhere but the answer.
PromptDialog {
  id: prompt
  property string confirmLabel: "Continue"
  property string fieldName: "passphraseField"
  property bool show: false
  readonly property bool canSubmit: passphraseField.text !== ""

  function submit() {
    if (canSubmit) finish(passphraseField.text)
  }

  field: AppTextField {
    id: passphraseField
    objectName: prompt.fieldName
    placeholderText: "Passphrase"
    echoMode: prompt.show ? TextInput.Normal : TextInput.Password
    passwordCharacter: "•"
    rightPadding: 44
    focus: true
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    Accessible.name: "Passphrase"
    onAccepted: prompt.submit()
    Component.onCompleted: forceActiveFocus()
    ToolButton {
      objectName: prompt.fieldName + "Eye"
      anchors.right: parent.right
      anchors.rightMargin: 2
      anchors.verticalCenter: parent.verticalCenter
      implicitWidth: 36
      implicitHeight: 36
      focusPolicy: Qt.NoFocus
      text: prompt.show ? "Hide" : "Show"
      display: AbstractButton.IconOnly
      Accessible.name: text
      ToolTip.visible: hovered
      ToolTip.text: text
      ToolTip.delay: Theme.tooltipDelayMs
      onClicked: prompt.show = !prompt.show
      contentItem: Icon {
        name: prompt.show ? "visibility_off" : "visibility"
        size: 20
        color: Theme.onSurfaceVariant
      }
      background: Rectangle { radius: 18; color: parent.hovered ? Theme.hoverTint : "transparent" }
    }
  }
  buttons: [
    AppButton {
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: prompt.finish(undefined)
    },
    AppButton {
      objectName: prompt.fieldName + "Confirm"
      text: prompt.confirmLabel
      variant: "filled"
      enabled: prompt.canSubmit
      DialogRole.kind: DialogRole.Action
      onClicked: prompt.submit()
    }
  ]
}

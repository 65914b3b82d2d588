import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// A new password for a link. Closes with the password exactly as typed, or with nothing; fewer than 8
// characters cannot be saved.
AppDialog {
  id: dialog
  property bool hasPassword: false
  property string intro: ""
  property bool revealed: false
  readonly property bool canSubmit: passwordField.text.length >= 8
  title: hasPassword ? "Change password" : "Add password"
  maxWidth: 420
  minWidth: 420

  function submit() {
    if (canSubmit) finish(passwordField.text)
  }

  Text {
    Layout.fillWidth: true
    Layout.bottomMargin: 16
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    text: dialog.intro
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
  }
  RowLayout {
    Layout.fillWidth: true
    spacing: 4
    AppTextField {
      id: passwordField
      objectName: "linkPasswordField"
      Layout.fillWidth: true
      placeholderText: "Password"
      focus: true
      echoMode: dialog.revealed ? TextInput.Normal : TextInput.Password
      inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | (dialog.revealed ? 0 : Qt.ImhSensitiveData)
      Accessible.name: "Password"
      onAccepted: dialog.submit()
      Component.onCompleted: forceActiveFocus()
    }
    ToolButton {
      implicitWidth: 40
      implicitHeight: 40
      display: AbstractButton.IconOnly
      Accessible.name: dialog.revealed ? "Hide" : "Show"
      ToolTip.visible: hovered
      ToolTip.text: dialog.revealed ? "Hide" : "Show"
      onClicked: dialog.revealed = !dialog.revealed
      contentItem: Icon { name: dialog.revealed ? "visibility_off" : "visibility"; size: 20 }
      background: ToolBackground { radius: 20 }
    }
  }
  Text {
    Layout.fillWidth: true
    Layout.topMargin: 4
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    maximumLineCount: 6
    text: "At least 8 characters. Anyone with the link can guess as often as they like, so make it a long one."
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
  }

  actions: [
    AppButton {
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "linkPasswordSave"
      variant: "filled"
      text: "Save"
      enabled: dialog.canSubmit
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.submit()
    }
  ]
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "Change passphrase": the current passphrase, the new one twice with its strength, and the change. The
// fields hold the text exactly as typed.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  objectName: "changePassphraseScreen"
  color: Theme.surface
  focus: true

  readonly property int echo: model && model.show ? TextInput.Normal : TextInput.Password

  Component.onCompleted: {
    if (model) model.open()
    currentField.forceActiveFocus()
  }
  Component.onDestruction: if (model) model.close()

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    RowLayout {
      anchors.fill: parent
      spacing: 0
      ToolButton {
        visible: screen.canGoBack
        Layout.leftMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        text: "Back"
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : 16
        Layout.fillWidth: true
        text: "Change passphrase"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
    }
  }

  PageFrame {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    maxContentWidth: 480

    ColumnLayout {
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.rightMargin: 16
      spacing: 12

      Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: "Other devices keep working; they pick up the new key bundle on their next start. The recovery phrase does not change."
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
      FieldLabel { text: "Current passphrase" }
      AppTextField {
        id: currentField
        objectName: "currentPassphrase"
        text: screen.model ? screen.model.current : ""
        Layout.fillWidth: true
        placeholderText: "Current passphrase"
        echoMode: screen.echo
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        onTextEdited: if (screen.model) screen.model.setCurrent(text)
      }
      FieldLabel { text: "New passphrase" }
      AppTextField {
        id: nextField
        objectName: "newPassphrase"
        text: screen.model ? screen.model.next : ""
        Layout.fillWidth: true
        placeholderText: "New passphrase"
        echoMode: screen.echo
        passwordCharacter: "•"
        rightPadding: 44
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        onTextEdited: if (screen.model) screen.model.setNext(text)
        ToolButton {
          objectName: "showPassphrases"
          anchors.right: parent.right
          anchors.rightMargin: 2
          anchors.verticalCenter: parent.verticalCenter
          implicitWidth: 36
          implicitHeight: 36
          focusPolicy: Qt.NoFocus
          text: screen.model && screen.model.show ? "Hide" : "Show"
          display: AbstractButton.IconOnly
          Accessible.name: text
          ToolTip.visible: hovered
          ToolTip.text: text
          ToolTip.delay: Theme.tooltipDelayMs
          onClicked: if (screen.model) screen.model.toggleShow()
          contentItem: Icon {
            name: screen.model && screen.model.show ? "visibility_off" : "visibility"
            size: 20
            color: Theme.onSurfaceVariant
          }
          background: Rectangle { radius: 18; color: parent.hovered ? Theme.hoverTint : "transparent" }
        }
      }
      Text {
        objectName: "passphraseStrength"
        Layout.fillWidth: true
        visible: text !== ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 6
        text: screen.model ? screen.model.strengthText : ""
        font: Theme.bodySmall
        color: screen.model && screen.model.strengthWeak ? Theme.error : Theme.onSurfaceVariant
      }
      FieldLabel { text: "Repeat new passphrase" }
      AppTextField {
        id: repeatField
        objectName: "repeatPassphrase"
        text: screen.model ? screen.model.repeat : ""
        Layout.fillWidth: true
        placeholderText: "Repeat new passphrase"
        echoMode: screen.echo
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        onTextEdited: if (screen.model) screen.model.setRepeat(text)
        onAccepted: if (screen.model && screen.model.canSubmit) screen.model.submit()
      }
      Text {
        objectName: "passphraseMismatch"
        Layout.fillWidth: true
        visible: screen.model !== null && screen.model.mismatch
        textFormat: Text.PlainText
        text: "Does not match"
        font: Theme.bodySmall
        color: Theme.error
      }
      Text {
        objectName: "changePassphraseError"
        Layout.fillWidth: true
        visible: text !== ""
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: screen.model ? screen.model.error : ""
        font: Theme.bodyMedium
        color: Theme.error
      }
      AppButton {
        objectName: "changePassphraseButton"
        variant: "filled"
        text: "Change passphrase"
        enabled: screen.model !== null && screen.model.canSubmit
        onClicked: screen.model.submit()
        contentItem: Item {
          implicitWidth: label.implicitWidth
          implicitHeight: label.implicitHeight
          Text {
            id: label
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: "Change passphrase"
            font: Theme.labelLarge
            color: parent.parent.foreground
            opacity: screen.model && screen.model.busy ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
          }
          AppSpinner {
            anchors.centerIn: parent
            opacity: screen.model && screen.model.busy ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
          }
        }
      }
    }
  }

  component FieldLabel: Text {
    Layout.fillWidth: true
    Layout.topMargin: 4
    Layout.bottomMargin: -8
    textFormat: Text.PlainText
    font: Theme.labelMedium
    color: Theme.onSurfaceVariant
  }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The key bundle card: when the store's key bundle and this device's copy disagree, what happened and the
// one repair; nothing while they agree.
Item {
  id: card
  property QtObject model: null
  objectName: "bucketBundleCard"
  implicitHeight: shown ? body.implicitHeight + 16 : 0
  readonly property bool shown: model !== null && model.shown
  visible: implicitHeight > 0
  opacity: shown ? 1 : 0
  Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }

  Connections {
    target: card.model
    function onAskSecret(place) {
      Dialogs.showAppDialog(card, secretDialog, {storePlace: place}, (done) => { if (done !== true && card.model) card.model.secretCancelled() })
    }
    function onAskSwitch(title, text) {
      Dialogs.confirmDialog(card, {title: title, text: text, confirmLabel: "Switch", destructive: true},
                            (yes) => { if (yes && card.model) card.model.switchConfirmed() })
    }
  }

  Rectangle {
    id: body
    x: 16
    y: 8
    width: parent.width - 32
    implicitHeight: column.implicitHeight + 32
    height: implicitHeight
    radius: 12
    color: Theme.errorContainer
    ColumnLayout {
      id: column
      x: 16
      y: 16
      width: parent.width - 32
      spacing: 8
      RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Icon {
          name: card.model ? card.model.icon : ""
          size: 22
          color: Theme.onErrorContainer
        }
        Text {
          objectName: "bundleCardTitle"
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: card.model ? card.model.title : ""
          font: Theme.titleSmall
          color: Theme.onErrorContainer
        }
      }
      Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: card.model ? card.model.text : ""
        font: Theme.bodyMedium
        color: Theme.onErrorContainer
      }
      RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: 8
        AppButton {
          objectName: "bundleCheckAgain"
          text: "Check again"
          enabled: card.model !== null && !card.model.busy
          onClicked: card.model.checkAgain()
        }
        AppButton {
          objectName: "bundlePrimary"
          visible: card.model !== null && card.model.actionLabel !== ""
          variant: "filled"
          text: card.model ? card.model.actionLabel : ""
          enabled: card.model !== null && !card.model.busy
          onClicked: card.model.primary()
        }
      }
    }
  }

  Component {
    id: secretDialog
    PromptDialog {
      id: prompt
      property string storePlace: "bucket"
      property bool mnemonic: false
      property bool show: false
      property string error: ""
      dialogTitle: "Unlock the bundle from the " + storePlace
      minWidth: 360
      function submit() {
        const answer = card.model ? card.model.submitSecret(mnemonic, passField.text, phraseField.text) : ""
        if (answer === "") prompt.finish(true)
        else if (answer.trim() !== "") prompt.error = answer
      }
      field: ColumnLayout {
        spacing: 8
        Row {
          spacing: 8
          AppButton {
            objectName: "secretPassphraseKind"
            text: "Passphrase"
            variant: prompt.mnemonic ? "outlined" : "filled"
            onClicked: { prompt.mnemonic = false; prompt.error = "" }
          }
          AppButton {
            objectName: "secretPhraseKind"
            text: "Recovery phrase"
            variant: prompt.mnemonic ? "filled" : "outlined"
            onClicked: { prompt.mnemonic = true; prompt.error = "" }
          }
        }
        AppTextField {
          id: passField
          objectName: "secretPassphrase"
          visible: !prompt.mnemonic
          Layout.fillWidth: true
          placeholderText: "Passphrase"
          echoMode: prompt.show ? TextInput.Normal : TextInput.Password
          passwordCharacter: "•"
          inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
          focus: true
          onAccepted: prompt.submit()
        }
        TextArea {
          id: phraseField
          objectName: "secretPhrase"
          visible: prompt.mnemonic
          Layout.fillWidth: true
          Layout.preferredHeight: 140
          placeholderText: "24 words separated by spaces"
          wrapMode: TextEdit.Wrap
          font: Theme.bodyLarge
          color: Theme.onSurface
          inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
          background: Rectangle { radius: 8; color: "transparent"; border.width: 1; border.color: Theme.outline }
        }
        Text {
          objectName: "secretError"
          visible: prompt.error !== ""
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: prompt.error
          font: Theme.bodySmall
          color: Theme.error
        }
      }
      buttons: [
        AppButton { text: "Cancel"; DialogRole.kind: DialogRole.Cancel; onClicked: prompt.finish(undefined) },
        AppButton {
          objectName: "secretUnlock"
          text: "Unlock"
          variant: "filled"
          DialogRole.kind: DialogRole.Action
          onClicked: prompt.submit()
        }
      ]
    }
  }
}

import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// "Sign in to <store> again": the browser sign-in starts as the dialog opens; Cancel while the browser
// is open, no buttons while the account is checked, Close and Try again otherwise.
AppDialog {
  id: dialog
  property QtObject model: null
  title: model ? model.title : ""
  dismissible: false
  minWidth: 360

  Connections {
    target: dialog.model
    function onClosed() { dialog.finish(true) }
  }
  onOpened: if (model) model.start()

  Text {
    objectName: "signInBusy"
    Layout.fillWidth: true
    visible: text !== ""
    textFormat: Text.PlainText
    text: dialog.model ? dialog.model.busyText : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  AppProgress {
    Layout.fillWidth: true
    Layout.topMargin: 12
    visible: dialog.model ? dialog.model.busyText !== "" : false
    value: -1
  }
  Text {
    objectName: "signInError"
    Layout.fillWidth: true
    visible: text !== ""
    textFormat: Text.PlainText
    text: dialog.model ? dialog.model.errorText : ""
    font: Theme.bodyMedium
    color: Theme.error
    wrapMode: Text.Wrap
  }

  actions: [
    AppButton {
      objectName: "cancel"
      visible: dialog.model ? dialog.model.phase === "waiting" : false
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.model.cancel()
    },
    AppButton {
      objectName: "close"
      visible: dialog.model ? dialog.model.phase === "idle" : false
      text: "Close"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(false)
    },
    AppButton {
      objectName: "tryAgain"
      visible: dialog.model ? dialog.model.phase === "idle" : false
      variant: "filled"
      text: "Try again"
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.model.start()
    }
  ]
}

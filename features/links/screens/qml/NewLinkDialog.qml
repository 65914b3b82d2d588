import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The address a change made: what became of the old one and the new address to send. Share and Copy
// leave the dialog open.
AppDialog {
  id: dialog
  property string text: ""
  property string address: ""
  property var handoff: null
  title: "This is the link now"
  dismissible: false

  Text {
    Layout.fillWidth: true
    Layout.bottomMargin: 12
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    text: dialog.text
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
  }
  TextEdit {
    objectName: "newLinkAddress"
    Layout.fillWidth: true
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.WrapAnywhere
    text: dialog.address
    font: Theme.bodyMedium
    color: Theme.onSurface
  }

  actions: [
    AppButton {
      text: "Share"
      onClicked: if (dialog.handoff) dialog.handoff.share(dialog.address)
    },
    AppButton {
      text: "Copy link"
      onClicked: if (dialog.handoff) dialog.handoff.copy(dialog.address)
    },
    AppButton {
      objectName: "newLinkDone"
      variant: "filled"
      text: "Done"
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.finish(true)
    }
  ]
}

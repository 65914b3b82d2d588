import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Links

// A link's address as a QR code to scan from a phone.
AppDialog {
  id: dialog
  property string address: ""

  LinkQrCode {
    objectName: "qrCode"
    Layout.alignment: Qt.AlignHCenter
    Layout.preferredWidth: 240
    Layout.preferredHeight: 240
    text: dialog.address
  }

  actions: [
    AppButton {
      text: "Close"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(true)
    }
  ]
}

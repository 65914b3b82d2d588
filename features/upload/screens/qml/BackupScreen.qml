import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Camera-roll backup belongs to the phone builds; here the page only points to watched folders.
Rectangle {
  id: screen
  // Given to every feature screen; this one shows no state.
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface
  objectName: "backupScreen"

  RowLayout {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    spacing: 4
    ToolButton {
      visible: screen.canGoBack
      Layout.leftMargin: 8
      implicitWidth: 40
      implicitHeight: 40
      text: "Back"
      display: AbstractButton.IconOnly
      Accessible.name: "Back"
      onClicked: screen.back()
      contentItem: Icon {
        name: "arrow_back"
        size: 22
      }
      background: ToolBackground { radius: 20 }
    }
    Text {
      textFormat: Text.PlainText
      Layout.leftMargin: screen.canGoBack ? 8 : 16
      Layout.fillWidth: true
      text: "Backup"
      font: Theme.titleLarge
      color: Theme.onSurface
    }
  }
  UploadEmptyState {
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    icon: "cloudUpload"
    title: "Camera roll backup runs on Android"
    text: "On this device, add folders under Settings, Watched folders."
  }
}

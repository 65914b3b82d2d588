import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// What could not be shown, with "Retry".
ViewerPill {
  id: error
  property string message: ""
  signal retry()

  Icon {
    anchors.verticalCenter: parent.verticalCenter
    name: "cloud_off"
    size: 16
    color: Theme.withOpacity(Theme.onViewer, 0.7)
  }
  Text {
    textFormat: Text.PlainText
    anchors.verticalCenter: parent.verticalCenter
    text: error.message
    font: Theme.bodySmall
    color: Theme.onViewer
  }
  AbstractButton {
    id: retryButton
    objectName: "viewerRetry"
    anchors.verticalCenter: parent.verticalCenter
    implicitWidth: retryText.implicitWidth + 16
    implicitHeight: 32
    focusPolicy: Qt.NoFocus
    onClicked: error.retry()
    contentItem: Text {
      id: retryText
      textFormat: Text.PlainText
      text: "Retry"
      font: Theme.labelLarge
      color: Theme.onViewer
      horizontalAlignment: Text.AlignHCenter
      verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
      radius: 16
      color: Theme.onViewer
      opacity: retryButton.down ? 0.16 : retryButton.hovered ? 0.10 : 0
    }
  }
}

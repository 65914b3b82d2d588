import QtQuick
import Ombrel.Ui

// Shown when neither thumbnail can be had.
Column {
  id: none
  signal retry()
  spacing: 0
  Icon {
    anchors.horizontalCenter: parent.horizontalCenter
    name: "cloud_off"
    color: Qt.rgba(1, 1, 1, 0.7)
  }
  Item { width: 1; height: 8 }
  Text {
    anchors.horizontalCenter: parent.horizontalCenter
    textFormat: Text.PlainText
    text: "Preview unavailable"
    color: "white"
    font: DarkTheme.bodyMedium
  }
  Item { width: 1; height: 4 }
  EditTextButton {
    objectName: "retryButton"
    anchors.horizontalCenter: parent.horizontalCenter
    text: "Retry"
    onClicked: none.retry()
  }
}

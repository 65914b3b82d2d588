import QtQuick
import Ombrel.Ui

// A notice over the picture: white text on a dark rounded pill.
Rectangle {
  id: pill
  property alias text: label.text
  default property alias content: row.data
  implicitWidth: row.implicitWidth + 24
  implicitHeight: row.implicitHeight + 12
  width: implicitWidth
  height: implicitHeight
  radius: 20
  color: Theme.barrier
  Behavior on width { NumberAnimation { duration: Theme.motion(200) } }

  Row {
    id: row
    anchors.centerIn: parent
    spacing: 8
    Text {
      id: label
      textFormat: Text.PlainText
      visible: text !== ""
      anchors.verticalCenter: parent.verticalCenter
      font: Theme.bodySmall
      color: Theme.onViewer
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A dark label over the picture, with a small ring while busy.
Rectangle {
  id: badge
  property string text
  property bool busy: false
  radius: 8
  color: Theme.withOpacity(Theme.viewerBackdrop, 0.6)
  implicitWidth: line.implicitWidth + 16
  implicitHeight: line.implicitHeight + 8
  Accessible.role: Accessible.StaticText
  Accessible.name: text
  Row {
    id: line
    anchors.centerIn: parent
    spacing: 8
    BusyIndicator {
      visible: badge.busy
      running: badge.busy
      width: 12
      height: 12
      padding: 0
      anchors.verticalCenter: parent.verticalCenter
      contentItem: Rectangle {
        radius: 6
        color: "transparent"
        border.color: "white"
        border.width: 1.5
      }
    }
    Text {
      textFormat: Text.PlainText
      text: badge.text
      color: "white"
      font: DarkTheme.labelSmall
    }
  }
}

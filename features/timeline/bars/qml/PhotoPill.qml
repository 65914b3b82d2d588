import QtQuick
import Ombrel.Ui

// The small rounded label over a thumbnail: an icon, a short text or any content on a dark translucent
// ground that reads on light and dark photos alike.
Rectangle {
  id: pill
  property color background: Theme.scrim
  property string text: ""
  property string iconName: ""
  default property alias content: slot.data
  radius: 4
  color: background
  implicitWidth: row.implicitWidth + 8
  implicitHeight: row.implicitHeight + 4

  Row {
    id: row
    x: 4
    y: 2
    spacing: 2
    Icon {
      visible: pill.iconName !== ""
      name: pill.iconName
      size: 14
      color: Theme.onFloating
      anchors.verticalCenter: parent.verticalCenter
    }
    Text {
      textFormat: Text.PlainText
      visible: pill.text !== ""
      text: pill.text
      font: Theme.labelSmall
      color: Theme.onFloating
      anchors.verticalCenter: parent.verticalCenter
    }
    Item {
      id: slot
      implicitWidth: childrenRect.width
      implicitHeight: childrenRect.height
      width: implicitWidth
      height: implicitHeight
    }
  }
}

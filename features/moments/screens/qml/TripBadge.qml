import QtQuick
import Ombrel.Ui

// "Trip · 3 days" with a luggage icon, on a dark translucent ground over a picture.
Rectangle {
  id: badge
  property int days: 0
  radius: height / 2
  color: Theme.scrim
  implicitWidth: row.implicitWidth + 14
  implicitHeight: row.implicitHeight + 6
  Accessible.role: Accessible.StaticText
  Accessible.name: label.text
  Row {
    id: row
    anchors.centerIn: parent
    spacing: 4
    Icon {
      anchors.verticalCenter: parent.verticalCenter
      name: "luggage"
      size: 14
      color: Theme.onFloating
    }
    Text {
      id: label
      anchors.verticalCenter: parent.verticalCenter
      textFormat: Text.PlainText
      text: "Trip \u00b7 " + badge.days + " days"
      font: Theme.labelSmall
      color: Theme.onFloating
    }
  }
}

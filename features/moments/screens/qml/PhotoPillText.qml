import QtQuick
import Ombrel.Ui

// A short label on a dark translucent ground over a picture.
Rectangle {
  property string text: ""
  radius: 4
  color: Theme.scrim
  implicitWidth: label.implicitWidth + 12
  implicitHeight: label.implicitHeight + 6
  Text {
    id: label
    anchors.centerIn: parent
    textFormat: Text.PlainText
    text: parent.text
    font: Theme.labelSmall
    color: Theme.onFloating
  }
}

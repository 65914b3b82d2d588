import QtQuick
import Ombrel.Ui

// A store's coloured disc with its initial, beside its name in lists and on its page.
Rectangle {
  id: mark
  property int colorIndex: 0
  property string initial: "?"
  property real size: 24
  width: size
  height: size
  radius: size / 2
  color: Theme.storeColor(colorIndex)
  Accessible.ignored: true
  Text {
    anchors.centerIn: parent
    textFormat: Text.PlainText
    text: mark.initial
    font.family: Theme.fontFamily
    font.pixelSize: mark.size * 0.5
    font.weight: 600
    lineHeight: 1.0
    color: Theme.onStoreColor(mark.colorIndex)
  }
}

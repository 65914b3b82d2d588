import QtQuick
import Ombrel.Ui

// A store's colour as a plain disc inside a line of text; the name beside it says which store it is.
Rectangle {
  property int colorIndex: 0
  property real diameter: 12
  width: diameter
  height: diameter
  radius: diameter / 2
  color: Theme.storeColor(colorIndex)
  Accessible.ignored: true
}

import QtQuick
import Ombrel.Ui

// A store's colour as a filled circle; the store's name stands beside it, so it says nothing itself.
Rectangle {
  property int colorIndex: 0
  property real diameter: 12
  width: diameter
  height: diameter
  radius: diameter / 2
  color: Theme.storeColor(colorIndex)
  Accessible.ignored: true
}

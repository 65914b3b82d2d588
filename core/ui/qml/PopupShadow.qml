import QtQuick
import Ombrel.Ui

// The soft shadow under a raised surface (menus, dialogs), drawn beneath its parent: rounded layers
// that widen and fade outwards, slightly below the surface. Plain rectangles, so every renderer draws it.
Item {
  id: shadow
  // The corner radius of the surface above.
  property real radius: 0
  anchors.fill: parent
  z: -1

  Repeater {
    model: 8
    Rectangle {
      required property int index
      readonly property real grow: index + 1
      x: -grow
      y: -grow + 3
      width: shadow.width + 2 * grow
      height: shadow.height + 2 * grow
      radius: shadow.radius + grow
      color: Theme.popupShadow
      opacity: 0.06
    }
  }
}

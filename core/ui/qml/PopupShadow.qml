import QtQuick
import Ombrel.Ui

// The soft shadow under a raised surface (menus, dialogs), drawn beneath its parent: rounded layers
// that widen and fade outwards, slightly below the surface. Plain rectangles, so every renderer draws it.
Item {
  id: shadow
  // The corner radius of the surface above.
  property real radius: 0
  // How far the widest layer reaches past the surface, and how far down it sits.
  readonly property int reach: 8
  readonly property int drop: 3
  x: -reach
  y: -reach + drop
  width: parent.width + 2 * reach
  height: parent.height + 2 * reach
  z: -1
  // Drawn once into an image: a fade over the surface then blends one picture, not eight rectangles.
  layer.enabled: true

  Repeater {
    model: shadow.reach
    Rectangle {
      required property int index
      readonly property real grow: index + 1
      x: shadow.reach - grow
      y: shadow.reach - grow
      width: shadow.width - 2 * (shadow.reach - grow)
      height: shadow.height - 2 * (shadow.reach - grow)
      radius: shadow.radius + grow
      color: Theme.popupShadow
      opacity: 0.06
    }
  }
}

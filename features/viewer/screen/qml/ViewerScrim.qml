import QtQuick
import Ombrel.Ui

// Dark shading from one edge inwards: solid up to the last 40, which fade out.
Item {
  id: scrim
  property bool fromTop: true
  readonly property real solid: height > 40 ? (height - 40) / height : 0
  readonly property color shade: Theme.withOpacity(Theme.viewerBackdrop, 0.6)

  Rectangle {
    anchors.fill: parent
    rotation: scrim.fromTop ? 0 : 180
    gradient: Gradient {
      GradientStop { position: 0; color: scrim.shade }
      GradientStop { position: scrim.solid; color: scrim.shade }
      GradientStop { position: scrim.solid + 0.4 * (1 - scrim.solid); color: Theme.withOpacity(Theme.viewerBackdrop, 0.28) }
      GradientStop { position: scrim.solid + 0.75 * (1 - scrim.solid); color: Theme.withOpacity(Theme.viewerBackdrop, 0.07) }
      GradientStop { position: 1; color: Theme.withOpacity(Theme.viewerBackdrop, 0) }
    }
  }
}

import QtQuick
import Ombrel.Ui

// How much of a store the library's originals fill, what the rest of the store uses and what is free.
// `geometry` gives the two widths: [fading, originals, other used].
Item {
  id: bar
  property int colorIndex: 0
  property real originals: 0
  property real used: -1
  property real free: -1
  property real barHeight: 6
  property var geometry: null
  readonly property var parts: (geometry ? geometry(width, originals, used, free) : null) || [true, 0, 0]
  readonly property color storeColour: Theme.storeColor(colorIndex)
  implicitHeight: barHeight
  Accessible.ignored: true

  Rectangle {
    objectName: "spaceBarFading"
    anchors.fill: parent
    visible: bar.parts[0]
    radius: bar.barHeight / 2
    gradient: Gradient {
      orientation: Gradient.Horizontal
      GradientStop { position: 0; color: bar.storeColour }
      GradientStop { position: 0.55; color: bar.storeColour }
      GradientStop { position: 1; color: Theme.withOpacity(bar.storeColour, 0) }
    }
  }
  Rectangle {
    objectName: "spaceBarTrack"
    anchors.fill: parent
    visible: !bar.parts[0]
    radius: bar.barHeight / 2
    clip: true
    color: Theme.surfaceContainerHighest
    Rectangle {
      height: parent.height
      width: bar.parts[1] + bar.parts[2]
      color: Theme.withOpacity(bar.storeColour, 0.35)
      radius: bar.barHeight / 2
      Behavior on width { NumberAnimation { duration: Theme.motion(200) } }
    }
    Rectangle {
      visible: width > 0
      height: parent.height
      width: bar.parts[1]
      color: bar.storeColour
      radius: bar.barHeight / 2
      Behavior on width { NumberAnimation { duration: Theme.motion(200) } }
    }
  }
}

import QtQuick
import Ombrel.Ui

// The progress bar: a measured fraction (3 high, moving smoothly) or, without one, an indeterminate
// bar (2 high). A paused job draws in the outline colour.
Item {
  id: bar
  // A fraction 0..1, or a negative number for no measurable progress.
  property real value: -1
  property bool paused: false
  readonly property bool determinate: value >= 0
  readonly property real shownValue: Math.max(0, Math.min(1, value))
  property real drawn: shownValue
  Behavior on drawn { NumberAnimation { duration: Theme.motion(200) } }

  implicitWidth: 200
  implicitHeight: determinate ? 3 : 2
  Accessible.role: Accessible.ProgressBar
  Accessible.name: determinate ? Ui.percentText(value) : ""

  Rectangle {
    anchors.fill: parent
    radius: height / 2
    color: Theme.surfaceContainerHighest
    clip: true
    Rectangle {
      id: fill
      height: parent.height
      radius: height / 2
      color: bar.paused ? Theme.outline : Theme.primary
      width: bar.determinate ? parent.width * bar.drawn : parent.width * 0.3
      x: bar.determinate ? 0 : travel
      property real travel: 0
      NumberAnimation on travel {
        // Only while shown: a hidden sweep would keep the window drawing frames.
        running: !bar.determinate && !Theme.reducedMotion && fill.visible
        from: -fill.width; to: bar.width; duration: Theme.progressSweepMs; loops: Animation.Infinite
      }
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The small wait indicator: always a 20 × 20 place, empty for the theme's first moments of a wait;
// `shown` true shows it at once.
Item {
  id: root
  property bool shown: false
  // How far those first moments have gone. The delay has a property of its own so that it never replaces a
  // binding of `shown`, and it runs on the animation clock, as the turning does, so both keep one time.
  property real waited: 0
  // Set once the wait is over: it stays over when the element is hidden and shown again.
  property bool waitedOut: false
  readonly property bool showing: shown || waitedOut
  implicitWidth: 20
  implicitHeight: 20

  // The wait counts from when the element shows, not from when it was made hidden.
  NumberAnimation on waited {
    running: root.visible && !root.waitedOut
    from: 0
    to: 1
    duration: Theme.spinnerDelayMs
    onFinished: root.waitedOut = true
  }
  Loader {
    anchors.fill: parent
    // Built only while it can be seen: a hidden page full of waits makes none.
    active: root.showing && root.visible
    sourceComponent: Component {
      FadeIn {
        BusyIndicator {
          width: 20
          height: 20
          padding: 0
          running: true
          contentItem: Item {
            Canvas {
              id: arc
              anchors.fill: parent
              property color ink: Theme.onSurfaceVariant
              onInkChanged: requestPaint()
              onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 2
                ctx.strokeStyle = ink
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, width / 2 - 1, 0, Math.PI * 1.5)
                ctx.stroke()
              }
              // Turns only while shown: a hidden one that turned would keep the window drawing frames.
              RotationAnimation on rotation {
                from: 0; to: 360; duration: Theme.spinnerTurnMs; loops: Animation.Infinite
                running: !Theme.reducedMotion && arc.visible
              }
            }
          }
        }
      }
    }
  }
}

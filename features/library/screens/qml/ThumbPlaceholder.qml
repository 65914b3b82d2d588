import QtQuick
import Ombrel.Ui
import Ombrel.Library

// The shimmer shown while a picture loads: a bright band sweeping across once every 1.6 s, in step with
// every other shimmer on screen; a plain box when motion is reduced. Rounded corners clip the band too.
Rectangle {
  id: box
  // The corners the radius rounds (RoundedCorner flags): a picture inside a rounded card rounds only its
  // outer ones.
  property int corners: 15
  readonly property bool ticking: visible && width > 0 && height > 0 && !Theme.reducedMotion
  // Still while it does not tick, so a hidden shimmer redraws nothing as the clock moves.
  readonly property real phase: ticking ? ShimmerClock.phase : 0
  color: radius > 0 ? "transparent" : Theme.shimmerBase
  clip: true

  Rectangle {
    visible: box.ticking && box.radius <= 0
    width: box.width
    height: box.height
    x: (box.phase * 2.6 - 1.3) * box.width
    transform: Matrix4x4 {
      matrix: Qt.matrix4x4(1, -0.3, 0, 0.3 * box.height / 2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
    }
    gradient: Gradient {
      orientation: Gradient.Horizontal
      GradientStop { position: 0.0; color: Theme.shimmerBase }
      GradientStop { position: 0.5; color: Theme.shimmerHighlight }
      GradientStop { position: 1.0; color: Theme.shimmerBase }
    }
  }

  // A painted item, drawn again at each change even while hidden: made only for rounded corners.
  Loader {
    anchors.fill: parent
    active: box.radius > 0
    sourceComponent: Component {
      RoundedShimmer {
        radius: box.radius
        corners: box.corners
        base: Theme.shimmerBase
        highlight: Theme.shimmerHighlight
        phase: box.phase
        moving: box.ticking
      }
    }
  }

  ShimmerSubscription {
    active: box.ticking
  }
}

import QtQuick
import Ombrel.Ui

// Content that comes and goes: its space opens from the top while it fades in, and closes while it
// fades out, keeping the content on screen until it has gone. Hidden, it takes no space.
Item {
  id: reveal
  property bool shown: true
  default property alias content: holder.data
  property real progress: shown ? 1 : 0
  readonly property real contentHeight: holder.childrenRect.height

  implicitWidth: holder.childrenRect.width
  implicitHeight: contentHeight * sizeCurve(progress)
  clip: true

  function sizeCurve(t) {
    // ease-in-out cubic
    return t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2
  }
  function fade(t) {
    if (showing) {
      const u = Math.max(0, Math.min(1, (t - 0.25) / 0.75))
      return 1 - (1 - u) * (1 - u)  // ease out
    }
    const u = Math.max(0, Math.min(1, (t - 0.5) / 0.5))
    return u * u  // ease in
  }
  property bool showing: shown

  Behavior on progress {
    NumberAnimation { duration: Theme.motion(200) }
  }

  Item {
    id: holder
    width: reveal.width
    height: reveal.contentHeight
    opacity: reveal.fade(reveal.progress)
    visible: reveal.progress > 0
  }
}

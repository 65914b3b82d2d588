import QtQuick
import Ombrel.Ui

// The sidebar's drag edge: 6 px over its right side. Dragging changes the width, a double click opens or
// closes the sidebar; a line at its right shows while hovered or dragged.
MouseArea {
  id: edge
  property bool dragging: false
  property real lastX: 0
  signal started()
  signal moved(real dx)
  signal ended()
  signal doubleTapped()

  width: 6
  hoverEnabled: true
  cursorShape: Qt.SplitHCursor
  preventStealing: true

  onPressed: (mouse) => {
    lastX = mapToItem(null, mouse.x, 0).x
    dragging = true
    started()
  }
  onPositionChanged: (mouse) => {
    if (!dragging) return
    const x = mapToItem(null, mouse.x, 0).x
    const dx = x - lastX
    lastX = x
    if (dx !== 0) moved(dx)
  }
  onReleased: if (dragging) { dragging = false; ended() }
  onCanceled: if (dragging) { dragging = false; ended() }
  onDoubleClicked: doubleTapped()

  Rectangle {
    anchors.right: parent.right
    width: 2
    height: parent.height
    color: edge.dragging ? Theme.primary : Theme.outlineVariant
    opacity: edge.dragging || edge.containsMouse ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
  }
}

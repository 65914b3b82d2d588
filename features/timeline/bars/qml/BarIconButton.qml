import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A round icon button of the bars, with its label as tooltip. A click leaves the keys where they are (with
// the grid, the field or the list below the bar); Tab still reaches the button.
ToolButton {
  id: control
  focusPolicy: Qt.TabFocus
  property string iconName: ""
  property string tooltip: ""
  property real iconSize: 24
  implicitWidth: 40
  implicitHeight: 40
  Accessible.name: tooltip
  ToolTip.visible: hovered && tooltip !== ""
  ToolTip.text: tooltip
  ToolTip.delay: Theme.tooltipDelayMs
  contentItem: Icon {
    name: control.iconName
    size: control.iconSize
    color: control.enabled ? Theme.onSurfaceVariant : Theme.withOpacity(Theme.onSurface, 0.38)
  }
  background: Rectangle {
    radius: width / 2
    color: control.hovered ? Theme.hoverTint : "transparent"
    FocusRing {
      shown: control.activeFocus
      ringRadius: width / 2
    }
  }
}

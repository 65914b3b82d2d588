import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A white icon button of the viewer's bars, with its label and key as the tooltip.
ToolButton {
  id: control
  property string glyph: ""
  property string tip: ""
  property real iconSize: 24
  property bool spinning: false
  width: 44
  height: 44
  display: AbstractButton.IconOnly
  focusPolicy: Qt.NoFocus
  Accessible.name: tip
  ToolTip.visible: hovered && tip !== ""
  ToolTip.text: tip
  ToolTip.delay: Theme.tooltipDelayMs
  contentItem: Icon {
    name: control.glyph
    size: control.iconSize
    color: control.enabled ? Theme.onViewer : Theme.withOpacity(Theme.onViewer, 0.38)
    RotationAnimation on rotation {
      // Still under reduced motion, as every wait indicator is.
      running: control.spinning && !Theme.reducedMotion && control.visible
      from: 0
      to: 360
      loops: Animation.Infinite
      duration: Theme.spinnerTurnMs
    }
  }
  background: Rectangle {
    radius: width / 2
    color: Theme.onViewer
    opacity: control.down ? 0.16 : control.hovered ? 0.10 : 0
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The theme's buttons: "text", "filled" (the scheme's text colour with surface-coloured text; the error
// colour when destructive) and "outlined".
Button {
  id: control
  property string variant: "text"
  property bool destructive: false
  readonly property color foreground: !enabled ? Theme.withOpacity(Theme.onSurface, 0.38)
      : variant === "filled" ? (destructive ? Theme.onError : Theme.surface)
      : Theme.onSurface
  readonly property color fill: variant !== "filled" ? "transparent"
      : !enabled ? Theme.withOpacity(Theme.onSurface, 0.12)
      : destructive ? Theme.error : Theme.onSurface
  readonly property string tip: DialogRole.kind === DialogRole.None ? "" : DialogRole.tooltip(text)

  font: Theme.labelLarge
  focusPolicy: Qt.StrongFocus
  implicitWidth: Math.max(variant === "text" ? 48 : 64, implicitContentWidth + leftPadding + rightPadding)
  implicitHeight: 36
  leftPadding: 16
  rightPadding: 16
  topPadding: 0
  bottomPadding: 0

  contentItem: Text {
    textFormat: Text.PlainText
    text: control.text
    font: control.font
    color: control.foreground
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
  }

  background: Rectangle {
    implicitWidth: 64
    implicitHeight: 36
    radius: height / 2
    color: control.fill
    border.width: control.variant === "outlined" ? 1 : 0
    border.color: control.enabled ? Theme.withOpacity(Theme.outline, 0.5) : Theme.withOpacity(Theme.onSurface, 0.12)
    Behavior on color { ColorAnimation { duration: Theme.stateMs } }

    Rectangle {
      anchors.fill: parent
      radius: parent.radius
      color: control.foreground
      opacity: control.down ? 0.10 : control.hovered ? 0.08 : 0
      Behavior on opacity { NumberAnimation { duration: Theme.stateMs } }
    }
    FocusRing {
      shown: control.activeFocus
      ringRadius: parent.radius
    }
  }

  ToolTip.visible: hovered && tip !== ""
  ToolTip.text: tip
  ToolTip.delay: Theme.tooltipDelayMs
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A button of the dark trim screen: "text" (light text) or "filled" (light fill, dark text); an icon may
// stand before the label.
AbstractButton {
  id: control
  property string variant: "text"
  property string glyph: ""
  readonly property color foreground: !enabled ? DarkTheme.withOpacity(DarkTheme.onSurface, 0.38)
      : variant === "filled" ? DarkTheme.surface : DarkTheme.onSurface
  readonly property string tip: DialogRole.kind === DialogRole.None ? "" : DialogRole.tooltip(text)
  font: Theme.labelLarge
  // The screen keeps the keyboard: Space plays, Return confirms, Escape cancels.
  focusPolicy: Qt.NoFocus
  implicitHeight: 36
  implicitWidth: Math.max(64, content.implicitWidth + leftPadding + rightPadding)
  leftPadding: glyph === "" ? 16 : 12
  rightPadding: 16
  Accessible.name: text
  ToolTip.visible: hovered && tip !== ""
  ToolTip.text: tip
  ToolTip.delay: Theme.tooltipDelayMs

  contentItem: Item {
    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight
    Row {
      id: content
      anchors.centerIn: parent
      spacing: 6
      Icon {
        visible: control.glyph !== ""
        name: control.glyph
        size: 18
        color: control.foreground
        anchors.verticalCenter: parent.verticalCenter
      }
      Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: control.foreground
        anchors.verticalCenter: parent.verticalCenter
      }
    }
  }

  background: Rectangle {
    implicitHeight: 36
    radius: height / 2
    color: control.variant !== "filled" ? "transparent"
        : control.enabled ? DarkTheme.onSurface : DarkTheme.withOpacity(DarkTheme.onSurface, 0.12)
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
}

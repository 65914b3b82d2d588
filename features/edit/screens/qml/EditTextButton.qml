import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The editor's text buttons, dark in either palette: plain, or filled for Done.
AbstractButton {
  id: button
  property bool filled: false
  property string tip
  property int lines: 1
  implicitHeight: 36
  implicitWidth: Math.max(48, label.implicitWidth + leftPadding + rightPadding)
  leftPadding: 12
  rightPadding: 12
  focusPolicy: Qt.StrongFocus
  Accessible.name: text
  ToolTip.visible: hovered && tip !== ""
  ToolTip.text: tip
  ToolTip.delay: DarkTheme.tooltipDelayMs
  background: Rectangle {
    radius: height / 2
    color: button.filled ? (button.enabled ? DarkTheme.primary : DarkTheme.withOpacity(DarkTheme.onSurface, 0.12))
        : button.hovered && button.enabled ? DarkTheme.hoverTint : "transparent"
    FocusRing {
      shown: button.activeFocus
      ringRadius: parent.radius
      border.color: DarkTheme.primary
    }
  }
  contentItem: Text {
    id: label
    textFormat: Text.PlainText
    text: button.text
    font: DarkTheme.labelLarge
    color: !button.enabled ? DarkTheme.withOpacity(DarkTheme.onSurface, 0.38)
        : button.filled ? DarkTheme.onPrimary : DarkTheme.onSurface
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    maximumLineCount: button.lines
    wrapMode: button.lines > 1 ? Text.Wrap : Text.NoWrap
    elide: Text.ElideRight
  }
}

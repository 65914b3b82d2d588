import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A round icon button of the editor with its tooltip; `selected` fills it.
AbstractButton {
  id: button
  property string glyph
  property string tip
  property bool selected: false
  implicitWidth: 40
  implicitHeight: 40
  focusPolicy: Qt.StrongFocus
  Accessible.name: tip
  ToolTip.visible: hovered && tip !== ""
  ToolTip.text: tip
  ToolTip.delay: DarkTheme.tooltipDelayMs
  background: Rectangle {
    radius: width / 2
    color: button.selected ? DarkTheme.secondaryContainer
        : button.hovered && button.enabled ? DarkTheme.hoverTint : "transparent"
    FocusRing {
      shown: button.activeFocus
      ringRadius: parent.radius
      border.color: DarkTheme.primary
    }
  }
  contentItem: Icon {
    name: button.glyph
    size: 22
    color: !button.enabled ? DarkTheme.withOpacity(DarkTheme.onSurface, 0.38)
        : button.selected ? DarkTheme.onSecondaryContainer : DarkTheme.onSurface
  }
}

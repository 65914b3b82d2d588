import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A selectable menu entry carrying a value; choosing it closes the menu with that value.
MenuItem {
  id: item
  property var value
  property string label: ""
  property string iconName: ""
  property string subtitle: ""
  property string shortcut: ""
  property color tint: "transparent"
  property Item trailing

  focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
  leftPadding: 12
  rightPadding: 12
  topPadding: 4
  bottomPadding: 4
  implicitWidth: implicitContentWidth + leftPadding + rightPadding
  implicitHeight: Math.max(Theme.compact ? 32 : 40, implicitContentHeight + topPadding + bottomPadding)
  // A label that changes (the Edit menu's "Undo …") widens the menu.
  onImplicitWidthChanged: if (menu && menu.contentItem && typeof menu.contentItem.measure === "function") menu.contentItem.measure()
  arrow: null
  indicator: null

  contentItem: MenuRow {
    iconName: item.iconName
    label: item.label !== "" ? item.label : item.text
    subtitle: item.subtitle
    shortcut: item.subMenu ? "›" : item.shortcut
    tint: item.tint
    trailing: item.trailing
    dimmed: !item.enabled
  }
  background: Rectangle {
    radius: 8
    color: item.highlighted || item.down ? Theme.withOpacity(Theme.onSurface, 0.08)
        : item.hovered ? Theme.hoverTint : "transparent"
    FocusRing {
      shown: item.activeFocus
      outside: false
      ringRadius: 8
    }
  }
  onTriggered: if (menu && menu.chooseValue) menu.chooseValue(value)
}

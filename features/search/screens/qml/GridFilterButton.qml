import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Opens and closes a grid's filter bar; its badge counts the filters in use. A click leaves the keys with
// the grid; Tab still reaches the button.
AbstractButton {
  id: button
  property int count: 0
  property bool open: false
  property real size: 0
  readonly property bool compact: size > 0
  focusPolicy: Qt.TabFocus
  implicitWidth: compact ? 40 : 48
  implicitHeight: compact ? 40 : 48
  Accessible.name: open ? "Hide filters" : "Filters"
  ToolTip.visible: hovered
  ToolTip.text: (open ? "Hide filters" : "Filters") + " (Shift+F)"
  ToolTip.delay: Theme.tooltipDelayMs

  contentItem: Item {
    Icon {
      anchors.centerIn: parent
      name: "filter_list"
      size: button.compact ? 22 : 24
      color: button.open ? Theme.primary : Theme.onSurfaceVariant
    }
    Rectangle {
      objectName: "filterBadge"
      visible: button.count > 0
      x: parent.width / 2 + 4
      y: 4
      width: Math.max(16, badgeText.implicitWidth + 8)
      height: 16
      radius: 8
      color: Theme.primary
      Text {
        id: badgeText
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: String(button.count)
        font: Theme.labelSmall
        color: Theme.onPrimary
      }
    }
  }
  background: Rectangle {
    radius: width / 2
    color: button.open ? Theme.secondaryContainer : "transparent"
    Rectangle {
      anchors.fill: parent
      radius: parent.radius
      color: Theme.onSurface
      opacity: button.down ? 0.10 : button.hovered ? 0.06 : 0
    }
    FocusRing {
      shown: button.activeFocus
      ringRadius: width / 2
    }
  }
}

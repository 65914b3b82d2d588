import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A small choice inside a menu row: a tap closes the menu with the pill's own value.
AbstractButton {
  id: pill
  property var value
  property string tooltip: ""
  // The menu entry the pill sits in.
  property MenuItem entry

  font: Theme.labelMedium
  leftPadding: Theme.compact ? 8 : 12
  rightPadding: Theme.compact ? 8 : 12
  topPadding: Theme.compact ? 2 : 6
  bottomPadding: Theme.compact ? 2 : 6
  implicitWidth: implicitContentWidth + leftPadding + rightPadding
  implicitHeight: implicitContentHeight + topPadding + bottomPadding
  ToolTip.visible: hovered && tooltip !== ""
  ToolTip.text: tooltip
  ToolTip.delay: Theme.tooltipDelayMs
  onClicked: if (entry && entry.menu) entry.menu.chooseValue(value)

  contentItem: Text {
    textFormat: Text.PlainText
    text: pill.text
    font: pill.font
    color: Theme.onSecondaryContainer
  }
  background: Rectangle {
    radius: height / 2
    color: Theme.secondaryContainer
    Behavior on radius { NumberAnimation { duration: Theme.menuMs } }
    Rectangle {
      anchors.fill: parent
      radius: parent.radius
      color: Theme.onSecondaryContainer
      opacity: pill.hovered ? 0.08 : 0
    }
  }
}

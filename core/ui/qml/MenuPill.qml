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
  leftPadding: 8
  rightPadding: 8
  topPadding: 2
  bottomPadding: 2
  implicitWidth: implicitContentWidth + leftPadding + rightPadding
  implicitHeight: implicitContentHeight + topPadding + bottomPadding
  ToolTip.visible: hovered && tooltip !== ""
  ToolTip.text: tooltip
  ToolTip.delay: 600
  onClicked: if (entry && entry.menu) entry.menu.chooseValue(value)

  contentItem: Text {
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

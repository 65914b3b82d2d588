import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A day's header: the month title above the first listed day of a month (it scrolls away under the
// pinned row), the day label, the photo count and the check button that selects the whole day.
Rectangle {
  id: header
  property int section: -1
  property string label: ""
  property string monthTitle: ""
  property int count: 0
  property real rowHeight: 36
  property real titleHeight: 0
  property bool allSelected: false
  property bool selectionActive: false
  signal selectDay(int section)
  color: Theme.surface

  Text {
    textFormat: Text.PlainText
    objectName: "headerMonthTitle"
    visible: header.monthTitle !== ""
    x: 16
    y: 16
    width: header.width - 16 - 56
    text: header.monthTitle
    font: Theme.headlineSmall
    color: Theme.onSurface
    elide: Text.ElideRight
  }

  Item {
    id: row
    y: header.titleHeight
    width: header.width
    height: header.rowHeight
    MouseArea {
      id: rowArea
      anchors.fill: parent
      hoverEnabled: true
      acceptedButtons: Qt.LeftButton
      onClicked: if (header.selectionActive) header.selectDay(header.section)
    }
    Text {
      id: dayLabel
      textFormat: Text.PlainText
      objectName: "headerLabel"
      x: 16
      anchors.verticalCenter: parent.verticalCenter
      width: Math.min(implicitWidth, row.width - 16 - 52 - countText.implicitWidth - 8 - 40)
      text: header.label
      font: Theme.titleSmall
      color: Theme.onSurface
      elide: Text.ElideRight
    }
    Text {
      id: countText
      textFormat: Text.PlainText
      objectName: "headerCount"
      anchors.left: dayLabel.right
      anchors.leftMargin: 8
      anchors.verticalCenter: parent.verticalCenter
      text: String(header.count)
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
    ToolButton {
      id: check
      objectName: "headerCheck"
      readonly property bool shown: header.selectionActive || rowArea.containsMouse || hovered
      anchors.left: countText.right
      anchors.verticalCenter: parent.verticalCenter
      width: 40
      height: 40
      // A click leaves the keys with the grid.
      focusPolicy: Qt.TabFocus
      opacity: shown ? 1 : 0
      enabled: shown
      Behavior on opacity {
        NumberAnimation {
          duration: Theme.reducedMotion ? 0 : Theme.stateMs
          easing.type: Easing.OutCubic
        }
      }
      Accessible.name: header.allSelected ? "Deselect day" : "Select day"
      ToolTip.visible: hovered
      ToolTip.text: header.allSelected ? "Deselect day" : "Select day"
      ToolTip.delay: Theme.tooltipDelayMs
      onClicked: header.selectDay(header.section)
      contentItem: Icon {
        name: header.allSelected ? "check_circle" : "check_circle_outline"
        size: 20
        color: header.allSelected ? Theme.primary : Theme.onSurfaceVariant
      }
      background: ToolBackground { tinted: false; radius: 6 }
    }
  }
}

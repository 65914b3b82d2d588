import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One filter chip: its icon (or a store's dot), its label, the selected look and an optional clear
// button.
AbstractButton {
  id: chip
  property string label: ""
  property string iconName: ""
  property int dot: -1
  property bool clearable: false
  signal cleared()

  focusPolicy: Qt.StrongFocus
  property bool selected: false
  implicitHeight: 32
  implicitWidth: contentRow.implicitWidth + leftPadding + rightPadding
  leftPadding: 8
  rightPadding: clearable ? 4 : 12
  Accessible.name: label
  Accessible.checked: selected

  readonly property color iconColor: selected ? Theme.primary : Theme.onSurfaceVariant

  contentItem: RowLayout {
    id: contentRow
    spacing: 8
    Icon {
      visible: chip.dot < 0 && chip.iconName !== ""
      name: chip.iconName
      size: 18
      color: chip.iconColor
    }
    StoreDot {
      visible: chip.dot >= 0
      colorIndex: Math.max(chip.dot, 0)
      diameter: 12
      Layout.leftMargin: 3
      Layout.rightMargin: 3
    }
    Text {
      textFormat: Text.PlainText
      text: chip.label
      font: Theme.labelLarge
      color: chip.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
    }
    AbstractButton {
      id: clearButton
      objectName: "chipClear"
      visible: chip.clearable
      focusPolicy: Qt.NoFocus
      implicitWidth: 24
      implicitHeight: 24
      onClicked: chip.cleared()
      ToolTip.visible: hovered
      ToolTip.text: "Clear"
      ToolTip.delay: Theme.tooltipDelayMs
      Accessible.name: "Clear"
      contentItem: Icon {
        name: "close"
        size: 18
        color: chip.iconColor
      }
    }
  }

  background: Rectangle {
    radius: 8
    color: chip.selected ? Theme.secondaryContainer : "transparent"
    border.width: chip.selected ? 0 : 1
    border.color: Theme.outlineVariant
    Rectangle {
      anchors.fill: parent
      radius: parent.radius
      color: Theme.onSurface
      opacity: chip.down ? 0.10 : chip.hovered ? 0.06 : 0
    }
    FocusRing {
      shown: chip.activeFocus
      ringRadius: 8
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A choice or filter chip without a check mark; an optional leading icon or spinner.
AbstractButton {
  id: chip
  property bool selected: false
  property string glyph
  property bool busy: false
  property string tip
  implicitHeight: 32
  implicitWidth: row.implicitWidth + 24
  focusPolicy: Qt.StrongFocus
  Accessible.name: text
  Accessible.checkable: true
  Accessible.checked: selected
  ToolTip.visible: hovered && tip !== ""
  ToolTip.text: tip
  ToolTip.delay: DarkTheme.tooltipDelayMs
  background: Rectangle {
    radius: 8
    color: chip.selected ? DarkTheme.secondaryContainer : "transparent"
    border.width: chip.selected ? 0 : 1
    border.color: DarkTheme.outline
    FocusRing {
      shown: chip.activeFocus
      ringRadius: parent.radius
      border.color: DarkTheme.primary
    }
  }
  contentItem: Item {
    Row {
      id: row
      anchors.centerIn: parent
      spacing: 6
      BusyIndicator {
        visible: chip.busy
        running: chip.busy
        width: 16
        height: 16
        padding: 0
        anchors.verticalCenter: parent.verticalCenter
      }
      Icon {
        visible: chip.glyph !== "" && !chip.busy
        name: chip.glyph
        size: 18
        color: chip.selected ? DarkTheme.onSecondaryContainer : DarkTheme.primary
        anchors.verticalCenter: parent.verticalCenter
      }
      Text {
        textFormat: Text.PlainText
        text: chip.text
        font: DarkTheme.labelLarge
        color: !chip.enabled ? DarkTheme.withOpacity(DarkTheme.onSurface, 0.38)
            : chip.selected ? DarkTheme.onSecondaryContainer : DarkTheme.onSurface
        anchors.verticalCenter: parent.verticalCenter
      }
    }
  }
}

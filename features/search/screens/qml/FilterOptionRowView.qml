import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One row of an option sheet: the store's dot, the label on one line, the detail below, the count at the
// end, and a check while it is the current value.
AbstractButton {
  id: row
  property string label: ""
  property string detail: ""
  property string count: ""
  property int dot: -1
  property bool selected: false
  focusPolicy: Qt.StrongFocus
  implicitHeight: Math.max(48, contentItem.implicitHeight + 16)
  leftPadding: 24
  rightPadding: 24
  Accessible.name: label
  Accessible.checked: selected

  contentItem: RowLayout {
    spacing: 12
    StoreDot {
      visible: row.dot >= 0
      colorIndex: Math.max(row.dot, 0)
      diameter: 14
    }
    ColumnLayout {
      Layout.fillWidth: true
      spacing: 0
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: row.label
        font: Theme.bodyLarge
        color: row.selected ? Theme.primary : Theme.onSurface
        elide: Text.ElideRight
        maximumLineCount: 1
      }
      Text {
        textFormat: Text.PlainText
        visible: row.detail !== ""
        Layout.fillWidth: true
        text: row.detail
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        elide: Text.ElideRight
      }
    }
    Text {
      textFormat: Text.PlainText
      visible: row.count !== ""
      text: row.count
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    Icon {
      name: "check"
      size: 20
      color: Theme.primary
      opacity: row.selected ? 1 : 0
    }
  }
  background: Rectangle {
    color: Theme.onSurface
    opacity: row.down ? 0.10 : row.hovered ? 0.06 : 0
    FocusRing {
      shown: row.activeFocus
      ringRadius: 8
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// A focal length or an aperture: its label, its number of files and a bar of its share.
ItemDelegate {
  id: row
  property string label: ""
  property string count: ""
  property real fraction: 0
  signal opened()
  readonly property bool compact: Theme.compact
  implicitHeight: 56
  leftInset: compact ? 8 : 0
  rightInset: compact ? 8 : 0
  leftPadding: leftInset + 16
  rightPadding: rightInset + 16
  topPadding: 6
  bottomPadding: 6
  Accessible.name: label + ", " + count
  onClicked: opened()
  background: Rectangle { color: row.hovered ? Theme.hoverTint : "transparent" }
  contentItem: Item {
    ColumnLayout {
      anchors.left: parent.left
      anchors.right: countText.left
      anchors.rightMargin: 16
      anchors.verticalCenter: parent.verticalCenter
      spacing: 6
      OneLineText {
        Layout.fillWidth: true
        text: row.label
        font: row.compact ? Theme.bodyMedium : Theme.bodyLarge
        color: Theme.onSurface
      }
      Item {
        Layout.fillWidth: true
        implicitHeight: 6
        Accessible.ignored: true
        Rectangle {
          height: 6
          radius: 3
          width: Math.max(3, parent.width * row.fraction)
          color: Theme.primary
        }
      }
    }
    OneLineText {
      id: countText
      anchors.right: parent.right
      anchors.verticalCenter: parent.verticalCenter
      text: row.count
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
    }
  }
}

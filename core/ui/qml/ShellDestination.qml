import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// One destination of the rail or the bottom bar: its icon in a pill, its label under it. The Library
// entry takes photos dropped on it; the Settings entry carries a dot while the settings need attention.
AbstractButton {
  id: entry
  property int destination: 0
  property string label: ""
  property bool selected: false
  property real pillWidth: 56
  property bool attention: false
  readonly property var iconNames: ["photo", "photo_library", "search", "settings"]
  property bool dropHover: false
  property real badge: attention ? 1 : 0
  Behavior on badge { NumberAnimation { duration: Theme.stateMs; easing.type: Easing.OutCubic } }
  signal photosDropped(var ids)

  implicitWidth: Math.max(pillWidth, labelText.implicitWidth) + 8
  implicitHeight: 56
  focusPolicy: Qt.TabFocus
  Accessible.role: Accessible.PageTab
  Accessible.name: label
  Accessible.selected: selected

  contentItem: Item {
    Rectangle {
      id: pill
      anchors.horizontalCenter: parent.horizontalCenter
      y: 0
      width: entry.pillWidth
      height: 32
      radius: 16
      color: entry.dropHover ? Theme.primary
          : entry.selected ? Theme.secondaryContainer
          : entry.hovered ? Theme.hoverTint : "transparent"
      Behavior on color { ColorAnimation { duration: Theme.stateMs; easing.type: Easing.OutCubic } }

      Icon {
        anchors.centerIn: parent
        name: entry.iconNames[entry.destination]
        size: 24
        color: entry.dropHover ? Theme.onPrimary
            : entry.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
      }
      Rectangle {
        visible: entry.badge > 0
        x: parent.width / 2 + 6
        y: 4
        width: 8
        height: 8
        radius: 4
        color: Theme.withOpacity(Theme.error, entry.badge)
      }
      FocusRing {
        shown: entry.activeFocus
        ringRadius: 16
      }
    }
    Text {
      id: labelText
      textFormat: Text.PlainText
      anchors.horizontalCenter: parent.horizontalCenter
      y: 36
      text: entry.label
      font: Theme.labelMedium
      color: entry.selected ? Theme.onSurface : Theme.onSurfaceVariant
    }
  }
  background: null

  DropArea {
    anchors.fill: parent
    enabled: entry.destination === 1
    onEntered: (drag) => {
      const ids = drag.source && drag.source.fileIds ? drag.source.fileIds : []
      drag.accepted = ids.length > 0
      entry.dropHover = drag.accepted
    }
    onExited: entry.dropHover = false
    onDropped: (drop) => {
      entry.dropHover = false
      const ids = drop.source && drop.source.fileIds ? drop.source.fileIds : []
      if (ids.length > 0) {
        drop.accept()
        entry.photosDropped(ids)
      }
    }
  }
}

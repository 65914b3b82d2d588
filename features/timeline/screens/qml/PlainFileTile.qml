import QtQuick
import Ombrel.Ui

// The grid's tile of a plain file, in place of a thumbnail: its icon by extension above its name.
Rectangle {
  id: tile
  property string name: ""
  // The icon of the name's extension (the Files area's icon rule).
  property string icon: "insert_drive_file"
  color: Theme.surfaceContainerHighest

  Column {
    id: column
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.leftMargin: 8
    anchors.rightMargin: 8
    // Centred in the space left above the bottom inset.
    y: 8 + Math.max(0, (tile.height - 30 - height) / 2)
    spacing: 6
    Icon {
      objectName: "plainFileIcon"
      anchors.horizontalCenter: parent.horizontalCenter
      name: tile.icon
      // 36, smaller when the tile leaves less room.
      size: Math.max(12, Math.min(36, tile.width - 16, tile.height - 30 - 6 - label.implicitHeight))
      color: Theme.onSurfaceVariant
    }
    Text {
      id: label
      objectName: "plainFileName"
      width: parent.width
      textFormat: Text.PlainText
      text: tile.name
      font: Theme.labelSmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.WrapAtWordBoundaryOrAnywhere
      elide: Text.ElideRight
      maximumLineCount: 4
      horizontalAlignment: Text.AlignHCenter
    }
  }
}

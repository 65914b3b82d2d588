import QtQuick
import Ombrel.Ui
import Ombrel.Library

// The pile of thumbnails with a count that follows the pointer while photos are dragged. It takes no
// input; its centre sits under the pointer.
Item {
  id: pile
  property var further: []
  property string startId: ""
  property int count: 0
  // The encoded photos, read by drop targets from the drag's source.
  property string payload: ""
  readonly property real side: further.length * 7 + 72 + 12
  width: side
  height: side

  Repeater {
    model: pile.further.length
    DragTile {
      // The last further tile lies lowest.
      required property int index
      readonly property int slot: pile.further.length - 1 - index
      fileId: pile.further[slot]
      x: (slot + 1) * 7
      y: (slot + 1) * 7
    }
  }

  DragTile {
    objectName: "dragStartTile"
    fileId: pile.startId
  }

  Rectangle {
    objectName: "dragCount"
    anchors.right: parent.right
    anchors.top: parent.top
    width: Math.max(height, countText.implicitWidth + 12)
    height: countText.implicitHeight + 12
    radius: height / 2
    color: Theme.primary
    Text {
      id: countText
      textFormat: Text.PlainText
      anchors.centerIn: parent
      text: String(pile.count)
      font.family: Theme.labelLarge.family
      font.pixelSize: Theme.labelLarge.pixelSize
      font.weight: Font.Bold
      color: Theme.onPrimary
    }
  }

  component DragTile: Item {
    property alias fileId: thumb.fileId
    width: 72
    height: 72
    Rectangle {
      // A soft shadow under the tile.
      x: 1
      y: 3
      width: 72
      height: 72
      radius: 8
      color: Theme.withOpacity(Theme.scrim, 0.3)
    }
    Rectangle {
      anchors.fill: parent
      radius: 6
      color: Theme.surfaceContainerHighest
      clip: true
      CachedThumb {
        id: thumb
        anchors.fill: parent
        anchors.margins: 1
        fadeIn: false
      }
    }
  }
}

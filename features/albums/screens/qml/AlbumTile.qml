import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Library
import Ombrel.Albums

// One album of the grid: its cover, a badge for device folders, the selection mark, its title and its
// detail line. Taps go to the screen's model, which decides between opening and selecting.
FocusScope {
  id: tile
  property string albumId: ""
  property string title: ""
  property string detail: ""
  property string coverFileId: ""
  property bool selected: false
  // A device folder: a badge on its cover.
  property bool device: false
  property int tileIndex: 0
  property bool selecting: false
  signal tapped(bool shift, bool command)
  signal secondary(real x, real y)
  signal focusedChanged2(bool focused)
  // Albums dragged inside the window: what this tile drags, and what it takes.
  property var dragOf: null      // () => {payload, label}
  property var accepts: null     // (payload) => bool
  signal albumsDropped(string payload)
  property bool albumsOver: false
  // Some tile of the screen carries albums: only then does this one make its part that takes them.
  property bool albumsCarried: false
  signal carrying(bool active)
  // Files from a file manager over this very tile.
  readonly property bool filesOver: fileSpot.item !== null && fileSpot.item.hovering
  // Selected, or albums over the tile and not files: its border shows.
  readonly property bool showsBorder: selected || (albumsOver && !filesOver)
  activeFocusOnTab: true
  onActiveFocusChanged: focusedChanged2(activeFocus)
  Accessible.role: Accessible.Button
  Accessible.name: title

  // The cover takes what the two lines below it leave, 6 px apart, on whole pixels: placed by hand, with
  // no layout engine a tile.
  Item {
    anchors.fill: parent
    readonly property real titleHeight: Math.ceil(titleLine.implicitHeight)
    readonly property real detailHeight: Math.ceil(detailLine.implicitHeight)
    Rectangle {
      id: coverBox
      anchors.left: parent.left
      anchors.right: parent.right
      height: Math.max(0, Math.round(parent.height - parent.titleHeight - parent.detailHeight - 12))
      radius: 12
      color: Theme.surfaceContainerHigh
      clip: true
      // The icon of an album without a cover is made only for such albums.
      Loader {
        anchors.centerIn: parent
        active: tile.coverFileId === ""
        sourceComponent: Icon { name: "photo_album"; size: 40 }
      }
      CachedThumb {
        anchors.fill: parent
        visible: tile.coverFileId !== ""
        fileId: tile.coverFileId
        radius: 12
      }
      // The marks below are made only while one of them shows, under one loader: a grid opens with many
      // tiles and few marks.
      Loader {
        anchors.fill: parent
        active: tile.device || tile.selecting || tile.showsBorder
        sourceComponent: Item {
          Rectangle {
            visible: tile.device
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 8
            width: 28
            height: 28
            radius: 14
            color: Theme.withOpacity(Theme.surface, 0.85)
            Icon { anchors.centerIn: parent; name: "phone_iphone"; size: 18 }
          }
          Rectangle {
            visible: tile.selecting
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            width: 26
            height: 26
            radius: 13
            color: tile.selected ? Theme.primary : Theme.withOpacity(Theme.surface, 0.7)
            border.width: tile.selected ? 0 : 2
            border.color: Theme.outline
            Icon { anchors.centerIn: parent; visible: tile.selected; name: "check"; size: 18; color: Theme.onPrimary }
          }
          // Selected, or albums over the tile: a border.
          Rectangle {
            visible: tile.showsBorder
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: 3
            border.color: Theme.primary
          }
        }
      }
      FocusRing { shown: tile.activeFocus; ringRadius: 12 }
      // Files from a file manager over this very tile: a border and where they go.
      Loader {
        active: tile.filesOver
        anchors.fill: parent
        sourceComponent: Rectangle {
          objectName: "albumDropHighlight"
          radius: 12
          color: "transparent"
          border.width: 3
          border.color: Theme.primary
          Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 16, addText.implicitWidth + 16)
            height: addText.implicitHeight + 8
            radius: 8
            color: Theme.primary
            Text {
              id: addText
              anchors.centerIn: parent
              width: Math.min(implicitWidth, coverBox.width - 32)
              horizontalAlignment: Text.AlignHCenter
              textFormat: Text.PlainText
              text: "Add to " + tile.title
              font: Theme.labelLarge
              color: Theme.onPrimary
              wrapMode: Text.Wrap
              maximumLineCount: 2
              elide: Text.ElideRight
            }
          }
        }
      }
    }
    Text {
      id: titleLine
      objectName: "albumTileTitle"
      y: coverBox.height + 6
      width: parent.width
      textFormat: Text.PlainText
      text: tile.title
      font: Theme.titleSmall
      color: Theme.onSurface
      elide: Text.ElideRight
      maximumLineCount: 1
    }
    Text {
      id: detailLine
      y: titleLine.y + parent.titleHeight + 6
      width: parent.width
      textFormat: Text.PlainText
      text: tile.detail
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      elide: Text.ElideRight
      maximumLineCount: 1
    }
  }
  // The drag and drop parts are made when first needed: a grid opens with many tiles and no drag.
  opacity: pointer.drag.active ? 0.4 : 1
  // What the tile carries: made on the first press; the pointer moves it once past the drag threshold.
  Loader {
    id: carried
    active: false
    sourceComponent: Item {
      width: 1
      height: 1
      property string payload: ""
      Drag.dragType: Drag.Internal
      Drag.keys: ["application/x-ombrel-albums"]
      Drag.mimeData: ({"application/x-ombrel-albums": payload})
      Drag.hotSpot.x: 0
      Drag.hotSpot.y: 0
    }
  }
  // Albums carried over the tile from another: only while a tile carries them.
  Loader {
    anchors.fill: parent
    active: tile.albumsCarried
    sourceComponent: DropArea {
      keys: ["application/x-ombrel-albums"]
      onEntered: (drag) => {
        const payload = drag.source && drag.source.payload !== undefined ? drag.source.payload : ""
        tile.albumsOver = tile.accepts ? tile.accepts(payload) : false
        drag.accepted = tile.albumsOver
      }
      onExited: tile.albumsOver = false
      onDropped: (drop) => {
        const payload = drop.source && drop.source.payload !== undefined ? drop.source.payload : ""
        tile.albumsOver = false
        if (tile.accepts && tile.accepts(payload)) tile.albumsDropped(payload)
      }
    }
  }
  onAlbumsCarriedChanged: if (!albumsCarried) albumsOver = false
  // The tile as a drop spot for files from a file manager: only while such files are over the window.
  Loader {
    id: fileSpot
    anchors.fill: parent
    active: AlbumDropHover.hasPointer
    sourceComponent: AlbumDropItem {
      albumId: tile.albumId
      albumTitle: tile.title
    }
  }
  MouseArea {
    id: pointer
    anchors.fill: parent
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
    onClicked: (mouse) => {
      tile.forceActiveFocus()
      if (mouse.button === Qt.RightButton) {
        const at = mapToItem(null, mouse.x, mouse.y)
        tile.secondary(at.x, at.y)
      } else {
        tile.tapped((mouse.modifiers & Qt.ShiftModifier) !== 0,
                    (mouse.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0)
      }
    }
    // Only the left button carries the tile.
    onPressed: (mouse) => {
      if (mouse.button === Qt.LeftButton) carried.active = true
      drag.target = mouse.button === Qt.LeftButton ? carried.item : null
    }
    drag.onActiveChanged: {
      const proxy = carried.item
      if (!proxy) return
      if (drag.active) {
        proxy.payload = tile.dragOf ? tile.dragOf().payload : ""
        // The other tiles make what takes albums before the drag reaches them.
        tile.carrying(true)
        proxy.Drag.active = true
      } else {
        proxy.Drag.drop()
        proxy.x = 0
        proxy.y = 0
        tile.carrying(false)
      }
    }
    onPressAndHold: (mouse) => {
      const at = mapToItem(null, width / 2, height / 2)
      tile.secondary(at.x, at.y)
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The sidebar of large windows: the places, "Manage", the albums as a tree, and Settings with the hide
// button. Its state is the SidebarController: rows, marks, the cursor and the hold; here only drawing,
// keys handed over, drops and the scrolling that follows the cursor or a drag near an edge.
FocusScope {
  id: sidebar
  property SidebarController model: null
  objectName: "sidebar"
  // The content takes the focus back when the sidebar lets go.
  signal leave()

  Accessible.role: Accessible.List
  Accessible.name: "Sidebar"
  activeFocusOnTab: false

  Keys.onPressed: (event) => {
    if (event.key === Qt.Key_Escape || event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
      event.accepted = sidebar.model.keyPressed(event.key, event.modifiers, event.isAutoRepeat)
      return
    }
    event.accepted = sidebar.model ? sidebar.model.keyPressed(event.key, event.modifiers, event.isAutoRepeat) : false
    if (event.accepted) sidebar.followCursor()
  }
  onActiveFocusChanged: if (model) { model.focusChanged(activeFocus); if (activeFocus) followCursor() }

  function followCursor() {
    const to = model.scrollForCursor(list.offset, list.height)
    if (to >= 0) list.scrollTo(Math.max(0, Math.min(to, list.scrollRange)))
  }

  Connections {
    target: sidebar.model
    function onFocusRequested() { sidebar.forceActiveFocus() }
    function onFocusReleased() { if (sidebar.activeFocus) sidebar.leave() }
  }

  Rectangle {
    anchors.fill: parent
    color: Theme.surfaceContainerLow
  }

  ListView {
    id: list
    objectName: "sidebarList"
    anchors.top: parent.top
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: footer.top
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: AppScrollBar {}
    property int scrollDirection: 0
    // Offsets from the top of the content, header included.
    property real offset: contentY - originY
    function scrollTo(value) { contentY = originY + value }
    readonly property real scrollRange: Math.max(0, contentHeight - height)
    footer: Item { width: 1; height: 8 }
    model: sidebar.model ? sidebar.model.albumRows : null

    header: Column {
      id: column
      x: 8
      width: list.width - 16
      Item { width: 1; height: 8 }
      Repeater {
        model: sidebar.model ? sidebar.model.places : []
        delegate: SidebarRow {
      objectName: "sidebarRow " + modelData.key
      width: column.width
      label: modelData.label
      iconName: modelData.icon
      selected: modelData.selected
      cursor: modelData.cursor
      onClicked: sidebar.model.activate(modelData.key)
        }
      }
      Item {
        width: column.width
        height: 40
        Text {
      textFormat: Text.PlainText
      anchors.bottom: parent.bottom
      anchors.bottomMargin: 8
      x: 10
      text: "Manage"
      font: Theme.labelMedium
      color: Theme.onSurfaceVariant
        }
      }
      Repeater {
        model: sidebar.model ? sidebar.model.manage : []
        delegate: SidebarRow {
      id: manageRow
      objectName: "sidebarRow " + modelData.key
      width: column.width
      // A feature may lay a drop target of its own over its row ("SidebarDrop" and the row's key); while
      // it takes a drag the row lights and reads the target's label.
      readonly property bool over: dropSlot.item !== null && dropSlot.item.lit
      label: over && dropSlot.item.litLabel ? dropSlot.item.litLabel : modelData.label
      iconName: modelData.icon
      selected: modelData.selected
      cursor: modelData.cursor
      dot: modelData.dot
      dropping: over
      onClicked: sidebar.model.activate(modelData.key)
      Loader {
        id: dropSlot
        objectName: "sidebarDropSlot " + modelData.key
        readonly property string slot: "SidebarDrop " + modelData.key
        readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf(slot) : ""
        readonly property QtObject slotModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf(slot) : null
        anchors.fill: parent
        active: url !== "" && slotModel !== null
        source: active ? url : ""
        onLoaded: item.model = Qt.binding(() => dropSlot.slotModel)
      }
        }
      }
      // The albums header: 40 high, its row in the lower 32.
      Item {
        width: column.width
        height: 40
        SidebarRow {
      id: header
      objectName: "sidebarAlbumsHeader"
      y: 8
      width: parent.width
      property bool albumsOver: false
      property bool photosOver: false
      label: albumsOver ? "Move to the top level" : photosOver ? "Add to an album" : "Albums"
      selected: sidebar.model !== null && sidebar.model.albumsHeaderSelected
      cursor: sidebar.model !== null && sidebar.model.albumsHeaderCursor
      dropping: albumsOver || photosOver
      trailing: newAlbum
      onClicked: sidebar.model.activate("/albums")
      ToolButton {
        id: newAlbum
        objectName: "sidebarNewAlbum"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        focusPolicy: Qt.NoFocus
        ToolTip.text: "New album"
        ToolTip.visible: hovered
        Accessible.name: "New album"
        contentItem: Icon { name: "add"; size: 18; color: header.iconForeground }
        background: Item {}
        onClicked: sidebar.model.newAlbum()
      }
      DropArea {
        anchors.fill: parent
        onEntered: (drag) => {
          const albums = drag.source && drag.source.albumIds ? drag.source.albumIds : []
          const photos = drag.source && drag.source.fileIds ? drag.source.fileIds : []
          header.albumsOver = albums.length > 0 && sidebar.model.acceptsAlbums("", albums)
          header.photosOver = !header.albumsOver && albums.length === 0 && photos.length > 0
          drag.accepted = header.albumsOver || header.photosOver
        }
        onExited: { header.albumsOver = false; header.photosOver = false }
        onDropped: (drop) => {
          const albums = drop.source && drop.source.albumIds ? drop.source.albumIds : []
          const photos = drop.source && drop.source.fileIds ? drop.source.fileIds : []
          if (header.albumsOver) sidebar.model.dropAlbums("", albums)
          else if (header.photosOver) sidebar.model.dropPhotos("", photos)
          header.albumsOver = false
          header.photosOver = false
        }
      }
        }
      }
      Text {
        objectName: "sidebarNoAlbums"
        textFormat: Text.PlainText
        visible: sidebar.model !== null && sidebar.model.albumsLoaded && sidebar.model.albumRows.count === 0
        x: 10
        height: visible ? 32 : 0
        verticalAlignment: Text.AlignVCenter
        text: "No albums yet"
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
    }
    delegate: SidebarRow {
      id: albumRow
      objectName: "sidebarAlbum " + model.albumId
      x: 8
      width: list.width - 16
      property bool over: false
      label: model.title
      selected: model.selected
      cursor: model.cursor
      dropping: over
      indent: model.depth * 14 + 24
      trailing: counts
      Accessible.name: model.title
      onClicked: sidebar.model.activate(model.key)
      opacity: dragger.active ? 0.4 : 1
      onSecondaryClicked: (x, y) => sidebar.model.albumMenu(model.albumId, x, y, albumRow)
      // The row can be dragged onto another album or the header; the chip under the pointer carries it.
      DragHandler {
        id: dragger
        target: null
        onActiveChanged: {
          if (active) {
            albumChip.albumIds = [model.albumId]
            albumChip.title = model.title
            albumChip.follow(centroid.scenePosition)
            albumChip.Drag.active = true
          } else {
            albumChip.Drag.drop()
            albumChip.Drag.active = false
          }
        }
        onCentroidChanged: if (active) albumChip.follow(centroid.scenePosition)
      }
      AbstractButton {
        objectName: "sidebarChevron " + model.albumId
        visible: model.hasChildren
        x: model.depth * 14 + 4
        width: 30
        height: 32
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: model.expanded ? "Collapse" : "Expand"
        contentItem: Icon {
          name: "chevron_right"
          size: 20
          color: albumRow.iconForeground
          rotation: model.expanded ? 90 : 0
          Behavior on rotation { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
        }
        background: Item {}
        onClicked: sidebar.model.setExpanded(model.albumId, !model.expanded)
      }
      Row {
        id: counts
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Icon {
          visible: model.watched
          name: "visibility"
          size: 14
          color: albumRow.iconForeground
          ToolTip.text: "Watched folder"
        }
        Text {
          textFormat: Text.PlainText
          visible: text !== ""
          text: model.count
          font: Theme.labelSmall
          color: albumRow.iconForeground
        }
      }
      DropArea {
        anchors.fill: parent
        onEntered: (drag) => {
          const albums = drag.source && drag.source.albumIds ? drag.source.albumIds : []
          const photos = drag.source && drag.source.fileIds ? drag.source.fileIds : []
          albumRow.over = albums.length > 0 ? sidebar.model.acceptsAlbums(model.albumId, albums)
                                            : photos.length > 0
          drag.accepted = albumRow.over
        }
        onExited: albumRow.over = false
        onDropped: (drop) => {
          const albums = drop.source && drop.source.albumIds ? drop.source.albumIds : []
          const photos = drop.source && drop.source.fileIds ? drop.source.fileIds : []
          if (albumRow.over && albums.length > 0) sidebar.model.dropAlbums(model.albumId, albums)
          else if (albumRow.over) sidebar.model.dropPhotos(model.albumId, photos)
          albumRow.over = false
        }
      }
        }

    // A drag near the top or the bottom edge scrolls the list.
    Timer {
      id: autoScroll
      interval: 16
      repeat: true
      onTriggered: {
        if (list.scrollDirection < 0 && list.offset > 0) list.scrollTo(Math.max(0, list.offset - 6))
        else if (list.scrollDirection > 0 && list.offset < list.scrollRange) list.scrollTo(Math.min(list.scrollRange, list.offset + 6))
        else stop()
      }
    }
  }
  DropArea {
    objectName: "sidebarScrollUp"
    x: list.x
    y: list.y
    width: list.width
    height: 28
    onEntered: (drag) => {
      drag.accepted = list.offset > 0
      if (drag.accepted) { list.scrollDirection = -1; autoScroll.restart() }
    }
    onExited: autoScroll.stop()
    onDropped: autoScroll.stop()
  }
  DropArea {
    objectName: "sidebarScrollDown"
    x: list.x
    y: list.y + list.height - 28
    width: list.width
    height: 28
    onEntered: (drag) => {
      drag.accepted = list.offset < list.scrollRange
      if (drag.accepted) { list.scrollDirection = 1; autoScroll.restart() }
    }
    onExited: autoScroll.stop()
    onDropped: autoScroll.stop()
  }

  // What a dragged album row shows under the pointer: its title on a raised chip.
  Rectangle {
    id: albumChip
    objectName: "sidebarAlbumChip"
    property var albumIds: []
    property string title: ""
    function follow(scenePoint) {
      const at = sidebar.mapFromItem(null, scenePoint.x, scenePoint.y)
      x = at.x - width / 2
      y = at.y - height / 2
    }
    visible: Drag.active
    z: 10
    width: Math.min(chipText.implicitWidth + 24, sidebar.width)
    height: 32
    radius: 8
    color: Theme.primaryContainer
    Drag.hotSpot: Qt.point(width / 2, height / 2)
    PopupShadow { radius: 8 }
    Text {
      id: chipText
      anchors.centerIn: parent
      width: Math.min(implicitWidth, sidebar.width - 24)
      textFormat: Text.PlainText
      text: albumChip.title
      elide: Text.ElideRight
      font: Theme.labelLarge
      color: Theme.onPrimaryContainer
    }
  }

  Item {
    id: footer
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: 48
    SidebarRow {
      objectName: "sidebarRow /settings"
      x: 8
      anchors.verticalCenter: parent.verticalCenter
      width: parent.width - 16 - hide.width - 4
      label: "Settings"
      iconName: "settings"
      selected: sidebar.model !== null && sidebar.model.settingsSelected
      cursor: sidebar.model !== null && sidebar.model.settingsCursor
      dot: sidebar.model !== null && sidebar.model.settingsDot
      onClicked: sidebar.model.activate("/settings")
    }
    ToolButton {
      id: hide
      objectName: "sidebarHide"
      anchors.right: parent.right
      anchors.rightMargin: 8
      anchors.verticalCenter: parent.verticalCenter
      width: 32
      height: 32
      focusPolicy: Qt.NoFocus
      ToolTip.text: "Hide sidebar (Ctrl+B)"
      ToolTip.visible: hovered
      Accessible.name: "Hide sidebar"
      contentItem: Icon {
        name: "view_sidebar"
        size: 18
        color: Theme.onSurfaceVariant
        transform: Scale { xScale: -1; origin.x: 9 }
      }
      background: Item {}
      onClicked: sidebar.model.hideSidebar()
    }
  }
}

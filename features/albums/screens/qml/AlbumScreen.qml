import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Albums

// One album's page: its photo grid, or the albums inside it when it holds nothing else; a note once it
// is gone. Files dropped on the page go into the album; Ctrl+N makes an album inside it.
// A focus scope: the view in use (the grid, or the albums inside) has the keys as soon as it shows.
FocusScope {
  id: screen
  objectName: "albumScreen"
  property QtObject model: null
  property var routePage: null
  property bool canGoBack: false
  signal back()
  property QtObject page: null
  focus: true

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  onRoutePageChanged: if (!page && model && routePage) page = model.open(screen, routePage)
  onModelChanged: if (!page && model && routePage) page = model.open(screen, routePage)

  Connections {
    target: screen.page
    function onLeave() { screen.back() }
  }

  Shortcut {
    sequences: ["Ctrl+N", "Meta+N"]
    enabled: screen.page && (screen.page.phase === "grid" || screen.page.phase === "folder")
    onActivated: screen.page.newAlbumInside(screen)
  }

  AlbumDropItem {
    anchors.fill: parent
    albumId: screen.routePage && screen.routePage.args ? screen.routePage.args.id : ""
    albumTitle: screen.page ? screen.page.title : ""
  }

  Text {
    x: 16
    height: 56
    visible: screen.page && screen.page.phase !== "grid" && screen.page.phase !== "folder"
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    text: screen.page && screen.page.phase !== "loading" ? screen.page.title : ""
    font: Theme.titleLarge
    color: Theme.onSurface
  }
  AppSpinner { anchors.centerIn: parent; visible: !screen.page || screen.page.phase === "loading" }
  EmptyState {
    objectName: "albumGone"
    anchors.centerIn: parent
    visible: screen.page && screen.page.phase === "gone"
    iconName: "photo_album"
    title: "This album no longer exists"
    text: "It was deleted on this or another device."
  }
  EmptyState {
    anchors.centerIn: parent
    visible: screen.page && screen.page.phase === "failed"
    iconName: "error_outline"
    title: "Could not open the album"
    text: screen.page ? screen.page.errorText : ""
  }

  Loader {
    objectName: "albumFolder"
    anchors.fill: parent
    active: screen.page && screen.page.phase === "folder"
    focus: active
    sourceComponent: Component {
      AlbumsScreen {
        model: screen.page.folder
        focus: true
        extraAction: Component {
          ToolButton {
            objectName: "albumOptions"
            implicitWidth: 40
            implicitHeight: 40
            focusPolicy: Qt.NoFocus
            Accessible.name: "Album options"
            ToolTip.visible: hovered
            ToolTip.text: "Album options"
            ToolTip.delay: Theme.tooltipDelayMs
            onClicked: screen.page.showOptions(this)
            contentItem: Icon { name: "more_vert"; size: 24 }
            background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
          }
        }
      }
    }
  }

  // The album's photos: the photo grid of its scope, when the grid is there to draw them.
  Loader {
    id: albumGrid
    objectName: "albumGrid"
    anchors.fill: parent
    readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("TimelineScreen") : ""
    active: screen.page && screen.page.phase === "grid" && url !== ""
    focus: active
    onActiveChanged: if (active) setSource(url, {model: FeatureScreens.modelOf("TimelineScreen"), routePage: screen.page.gridPage})
    onLoaded: {
      item.canGoBack = Qt.binding(() => screen.canGoBack)
      item.back.connect(() => screen.back())
      if (albumStrip.item) albumStrip.item.parent = item.headerSlot
      if (item.controller) screen.page.attachGrid(item.controller, item)
      item.controllerChanged.connect(() => { if (screen.page && item.controller) screen.page.attachGrid(item.controller, item) })
    }
  }

  // The strip of the camera whose pulls fill the album, above the photos; it lives here and is shown in
  // the grid's header, so that the page knows of the camera before it picks its view.
  Loader {
    id: albumStrip
    objectName: "albumCameraStrip"
    visible: false
    readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("CameraAlbumStrip") : ""
    readonly property string albumId: screen.routePage && screen.routePage.args ? screen.routePage.args.id || "" : ""
    function load() {
      if (url === "" || albumId === "" || item) return
      setSource(url, {albumId: albumId})
    }
    onUrlChanged: load()
    onAlbumIdChanged: load()
    Component.onCompleted: load()
    onLoaded: {
      item.model = Qt.binding(() => FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("CameraAlbumStrip") : null)
      item.width = Qt.binding(() => item.parent ? item.parent.width : 0)
      if (albumGrid.item) item.parent = albumGrid.item.headerSlot
    }
  }
  Binding {
    target: screen.page
    when: screen.page !== null
    property: "cameraAlbum"
    value: albumStrip.item ? albumStrip.item.shown : false
  }
}

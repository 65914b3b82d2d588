import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Library
import Ombrel.Map

// "Map": the located photos on an offline world map, panned and zoomed by buttons, keys, wheel, pinch or
// fling; a tap splits a cluster or opens its photos.
Rectangle {
  id: screen
  // The app's launcher (which makes this page's controller) or, in tests, the controller itself.
  property QtObject model: null
  property var routePage: null
  property QtObject map: null
  property bool canGoBack: false
  signal back()
  objectName: "mapScreen"
  color: Theme.surface
  focus: true

  readonly property string load: map ? map.load : "loading"
  readonly property bool showsMap: load === "ready" || load === "loading" || (load === "empty" && map.hasFocus)

  function takeModel() {
    if (map || !model) return
    map = model.open !== undefined ? model.open(routePage ? routePage.key : "", screen) : model
  }
  onModelChanged: takeModel()
  onRoutePageChanged: takeModel()
  Component.onCompleted: {
    takeModel()
    forceActiveFocus()
  }

  // A cluster's photos open as a grid page of their own, titled with the place. Its component is made on
  // the first tap (the screen holds it as its parent).
  property Component gridPage: null
  Connections {
    target: screen.map
    function onOpenGridRequested(ids, title) {
      if (!screen.gridPage) screen.gridPage = Qt.createComponent("MapGridPage.qml", Component.PreferSynchronous, screen)
      PageRoutes.pushRouteWithContainer(screen, screen.gridPage, "", {
        model: FeatureScreens.modelOf("TimelineScreen"),
        routePage: {key: PageRoutes.nextKey(), args: {scope: "files", ids: ids, title: title}}
      })
    }
  }

  Keys.onPressed: (event) => {
    if (map && map.key(event.key, event.text, event.modifiers, true, event.isAutoRepeat)) event.accepted = true
  }
  Keys.onReleased: (event) => {
    if (map && map.key(event.key, event.text, event.modifiers, false, event.isAutoRepeat)) event.accepted = true
  }

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    // Made only on a page that can go back: the map's first frame does not wait for a hidden button.
    Loader {
      id: backButton
      active: screen.canGoBack
      visible: active
      anchors.left: parent.left
      anchors.leftMargin: 8
      anchors.verticalCenter: parent.verticalCenter
      sourceComponent: BarButton {
        objectName: "mapBack"
        iconName: "arrow_back"
        tip: "Back"
        onClicked: screen.back()
      }
    }
    OneLineText {
      objectName: "mapTitle"
      anchors.left: screen.canGoBack ? backButton.right : parent.left
      anchors.leftMargin: screen.canGoBack ? 8 : 16
      anchors.verticalCenter: parent.verticalCenter
      text: "Map"
      font: Theme.titleLarge
      color: Theme.onSurface
    }
  }

  // The empty and failed views are made only when shown: the map's first frame does not wait for them.
  Loader {
    active: screen.load === "empty" && !(screen.map && screen.map.hasFocus)
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    sourceComponent: EmptyState {
      objectName: "mapEmpty"
      iconName: "map"
      title: "No photos with a location"
      text: "The map works offline."
    }
  }

  Loader {
    active: screen.load === "failed"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    sourceComponent: EmptyState {
      objectName: "mapFailed"
      iconName: "error_outline"
      title: "Could not read the locations"
      text: "The local index could not be read."
      action: AppButton {
        objectName: "mapRetry"
        text: "Try again"
        onClicked: if (screen.map) screen.map.retry()
      }
    }
  }

  Item {
    id: mapArea
    objectName: "mapArea"
    visible: screen.showsMap
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    clip: true
    Accessible.role: Accessible.Graphic
    Accessible.name: screen.map ? screen.map.accessibleName : ""

    function sized() { if (screen.map && width > 0 && height > 0) screen.map.resize(width, height) }
    Connections {
      target: screen
      function onMapChanged() { mapArea.sized() }
    }
    onWidthChanged: sized()
    onHeightChanged: sized()
    Component.onCompleted: sized()

    MapBasePainter {
      objectName: "mapBase"
      anchors.fill: parent
      scene: screen.map ? screen.map.scene : null
    }

    Item {
      objectName: "mapThumbs"
      anchors.fill: parent
      opacity: screen.map ? screen.map.opacity : 1
      // Keyed by file id: a thumbnail stays while its file keeps a slot, and moves with that slot.
      Repeater {
        model: screen.map ? screen.map.thumbModel : null
        // The ring is the delegate itself: one item fewer for each thumbnail the first frame makes.
        delegate: Rectangle {
          id: thumb
          required property string fileId
          required property string countText
          required property int slot
          // The top left corner of the thumbnail's 64 px box; the ring is inset by 4.
          readonly property point at: screen.map ? (screen.map.frame, screen.map.thumbAt(slot)) : Qt.point(0, 0)
          x: at.x + 4
          y: at.y + 4
          // Larger clusters on top, as the slots go.
          z: slot
          width: 56
          height: 56
          radius: 28
          color: Theme.surface
          CachedThumb {
            anchors.centerIn: parent
            width: 52
            height: 52
            radius: 26
            fileId: thumb.fileId
          }
          // The count over the box's top right corner: 2 px past its right edge, 2 px below its top.
          Rectangle {
            x: 62 - width
            y: -2
            height: badgeText.implicitHeight + 2
            width: badgeText.implicitWidth + 12
            radius: 10
            color: Theme.primary
            border.color: Theme.surface
            border.width: 1
            // Centred: the badge is 12 px wider and 2 px taller than its text.
            Text {
              id: badgeText
              x: 6
              y: 1
              textFormat: Text.PlainText
              text: thumb.countText
              font: Theme.labelSmall
              color: Theme.onPrimary
            }
          }
        }
      }
    }

    MapMarkerPainter {
      objectName: "mapMarkers"
      anchors.fill: parent
      scene: screen.map ? screen.map.scene : null
      opacity: screen.map ? screen.map.opacity : 1
    }

    FrameAnimation {
      running: screen.map !== null && screen.map.ticking
      onTriggered: screen.map.tick(elapsedTime)
    }

    DragHandler {
      id: drag
      target: null
      onActiveChanged: {
        if (!screen.map) return
        if (active) screen.map.scaleStart(centroid.pressPosition.x, centroid.pressPosition.y)
        else screen.map.scaleEnd(centroid.velocity.x, centroid.velocity.y)
      }
      onTranslationChanged: if (active && screen.map)
          screen.map.scaleUpdate(1, centroid.pressPosition.x + translation.x, centroid.pressPosition.y + translation.y)
    }
    PinchHandler {
      target: null
      onActiveChanged: {
        if (!screen.map) return
        if (active) screen.map.scaleStart(centroid.position.x, centroid.position.y)
        else screen.map.scaleEnd(0, 0)
      }
      onActiveScaleChanged: if (active && screen.map)
          screen.map.scaleUpdate(activeScale, centroid.position.x, centroid.position.y)
    }
    WheelHandler {
      target: null
      acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
      onWheel: (event) => { if (screen.map) screen.map.wheel(point.position.x, point.position.y, event.angleDelta.y) }
    }
    TapHandler {
      onPressedChanged: if (pressed && screen.map) { screen.map.pointerDown(); screen.forceActiveFocus() }
      onTapped: (eventPoint) => { if (screen.map) screen.map.tapUp(eventPoint.position.x, eventPoint.position.y) }
    }
    HoverHandler {
      cursorShape: screen.map && screen.map.hovering ? Qt.PointingHandCursor : Qt.OpenHandCursor
      onPointChanged: if (screen.map) screen.map.hover(point.position.x, point.position.y)
    }

    // Made while it shows or fades out.
    Loader {
      anchors.top: parent.top
      anchors.horizontalCenter: parent.horizontalCenter
      width: 200
      opacity: screen.load === "loading" ? 1 : 0
      visible: opacity > 0
      active: visible
      Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
      sourceComponent: AppProgress { objectName: "mapProgress" }
    }

    Rectangle {
      objectName: "mapCountChip"
      visible: screen.map !== null && screen.map.count > 0
      anchors.left: parent.left
      anchors.bottom: parent.bottom
      anchors.margins: 12
      width: chipText.implicitWidth + 20
      height: chipText.implicitHeight + 10
      radius: 8
      color: Theme.withOpacity(Theme.surface, 0.85)
      Text {
        id: chipText
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: screen.map ? screen.map.countText : ""
        font: Theme.labelMedium
        color: Theme.onSurface
      }
    }

    Column {
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      anchors.margins: 12
      spacing: 4
      MapButton { objectName: "mapZoomIn"; iconName: "add"; tip: "Zoom in (+)"; onClicked: screen.map.zoomStep(1) }
      MapButton { objectName: "mapZoomOut"; iconName: "remove"; tip: "Zoom out (-)"; onClicked: screen.map.zoomStep(-1) }
      Item { width: 1; height: 4 }
      MapButton { objectName: "mapShowAll"; iconName: "zoom_out_map"; tip: "Show all photos (0)"; onClicked: screen.map.resetView() }
    }
  }

  component BarButton: ToolButton {
    property string iconName: ""
    property string tip: ""
    implicitWidth: 40
    implicitHeight: 40
    text: tip
    display: AbstractButton.IconOnly
    Accessible.name: tip
    ToolTip.visible: hovered
    ToolTip.text: tip
    ToolTip.delay: Theme.tooltipDelayMs
    contentItem: Icon {
      name: parent.iconName
      size: 22
    }
    background: ToolBackground { radius: 20 }
  }

  // A tonal icon button over the map, as a plain item: a control's style objects would be made for each
  // button in the screen's first frame, and the map shows none of them.
  component MapButton: Rectangle {
    id: button
    property string iconName: ""
    property string tip: ""
    readonly property alias hovered: area.containsMouse
    signal clicked()
    implicitWidth: 40
    implicitHeight: 40
    radius: 20
    color: hovered ? Qt.darker(Theme.secondaryContainer, 1.05) : Theme.secondaryContainer
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: clicked()
    ToolTip.visible: hovered
    ToolTip.text: tip
    ToolTip.delay: Theme.tooltipDelayMs
    Icon {
      anchors.centerIn: parent
      name: button.iconName
      size: 22
    }
    MouseArea {
      id: area
      anchors.fill: parent
      hoverEnabled: true
      // As a control: the map's open hand stops at the button.
      cursorShape: Qt.ArrowCursor
      onClicked: button.clicked()
    }
  }
}

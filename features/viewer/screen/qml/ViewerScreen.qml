import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Viewer
import Ombrel.TimelineBars

// The full-window viewer: one page per id, paged sideways; the bars over them; keys to the controller.
FocusScope {
  id: screen
  objectName: "viewerScreen"
  property QtObject model
  property bool canGoBack: false
  property var routePage
  signal back()
  focus: true
  // The route below paints while this one is see-through (the picture flies back to the grid over it).
  readonly property bool seeThrough: leaving || swipe.swiping || swipe.offset > 0
  property bool leaving: false

  readonly property alias controller: viewer

  // The menu bar's photo commands act on the item shown.
  PhotoCommandTarget.active: viewer.count > 0
  PhotoCommandTarget.enabledCommands: viewer.enabledCommands
  PhotoCommandTarget.onCommandRequested: (command) => viewer.runMenuCommand(command)

  ViewerController {
    id: viewer
    objectName: "viewerController"
    launcher: screen.model
    pageKey: screen.routePage ? screen.routePage.key : ""
    windowWidth: screen.width
    windowHeight: screen.height
    onCloseRequested: flight.back()
    onZoomRequested: (zoom) => {
      const page = pager.currentItem
      if (page) page.setZoomed(zoom === 1)
    }
    onConfirmDeleteRequested: (id, title, text) => {
      deleteDialog.fileId = id
      deleteDialog.title = title
      deleteDialog.text = text
      deleteDialog.open()
    }
    onIndexChanged: pager.follow()
    onItemChanged: Qt.callLater(flight.begin)
    onInfoSheetRequested: infoSheet.open()
    onViewerFocusRequested: screen.forceActiveFocus()
  }

  Rectangle {
    id: backdrop
    objectName: "viewerBackdrop"
    anchors.fill: parent
    color: Theme.viewerBackdrop
    opacity: swipe.backdropOpacity
  }

  Keys.onPressed: (event) => {
    event.accepted = viewer.handleKey(event.key, event.modifiers, event.text, event.isAutoRepeat)
  }

  // The pages and their bars, left of the inspector.
  Item {
    id: area
    objectName: "viewerArea"
    width: screen.width - inspectorSlot.width
    height: screen.height
    clip: true

    ListView {
      id: pager
      objectName: "viewerPager"
      anchors.fill: parent
      orientation: ListView.Horizontal
      snapMode: ListView.SnapOneItem
      highlightRangeMode: ListView.StrictlyEnforceRange
      boundsBehavior: Flickable.StopAtBounds
      highlightMoveDuration: Theme.motion(250)
      cacheBuffer: 0
      interactive: !viewer.zoomed && viewer.count > 1
      clip: true
      model: viewer.ids
      // A drag down carries the pages with it, smaller as they go.
      transform: [
        Scale {
          origin.x: pager.width / 2
          origin.y: pager.height / 2
          xScale: swipe.pageScale
          yScale: swipe.pageScale
        },
        Translate { y: swipe.offset }
      ]
      // The controller leads; the view follows it and reports where a swipe settled.
      function follow() {
        if (currentIndex !== viewer.index) currentIndex = viewer.index
      }
      // A new list of ids resets the view to its start: it goes straight back to the current photo.
      function place() {
        currentIndex = viewer.index
        positionViewAtIndex(viewer.index, ListView.Beginning)
      }
      Component.onCompleted: place()
      onMovementEnded: viewer.setCurrentFromView(currentIndex)
      onCountChanged: place()

      // A video's page plays it; every other file's shows its picture.
      delegate: Loader {
        id: slot
        width: pager.width
        height: pager.height
        required property string modelData
        readonly property bool isCurrent: ListView.isCurrentItem
        readonly property QtObject video: viewer.pagesRevision >= 0 ? viewer.videoFor(modelData) : null
        readonly property ViewerPage page: viewer.pagesRevision >= 0 ? viewer.pageFor(modelData) : null
        sourceComponent: video ? videoPage : photoPage
        Component {
          id: photoPage
          ViewerPhotoPage {
            page: slot.page
            isCurrent: slot.isCurrent
            barHeight: viewer.barHeight
            onTapped: viewer.toggleChrome()
            onZoomedChanged: if (isCurrent) viewer.zoomed = zoomed
          }
        }
        Component {
          id: videoPage
          ViewerVideoPage {
            page: slot.page
            video: slot.video
            isCurrent: slot.isCurrent
            chromeVisible: viewer.chromeVisible
            barHeight: viewer.barHeight
            onTapped: viewer.toggleChrome()
          }
        }
        function setZoomed(zoomed) { if (item) item.setZoomed(zoomed) }
      }
    }

    // A click of the secondary button opens the item's menu where it was let go; other buttons pass on.
    MouseArea {
      objectName: "viewerRightClick"
      anchors.fill: parent
      acceptedButtons: Qt.RightButton
      enabled: viewer.count > 0 && !screen.leaving
      onPressed: (mouse) => viewer.secondaryPressed(mapToGlobal(mouse.x, mouse.y))
      onReleased: (mouse) => viewer.secondaryReleased(mapToGlobal(mouse.x, mouse.y))
      onCanceled: viewer.secondaryCancelled()
    }

    // Dragging down closes the viewer (touch here, a trackpad's scroll in the item itself).
    SwipeBack {
      id: swipe
      objectName: "viewerSwipe"
      anchors.fill: parent
      active: !viewer.zoomed && viewer.count > 0 && !screen.leaving
      onCloseRequested: flight.back()
      onSettleRequested: settle.restart()
      onSwipingChanged: if (swiping) settle.stop()
      DragHandler {
        target: null
        xAxis.enabled: false
        acceptedDevices: PointerDevice.TouchScreen
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        enabled: swipe.active
        property real last: 0
        property real speed: 0
        onActiveChanged: {
          if (active) {
            last = 0
            speed = 0
            swipe.start()
          } else {
            swipe.finish(speed)
          }
        }
        onTranslationChanged: {
          swipe.dragBy(translation.y - last)
          last = translation.y
        }
        onCentroidChanged: if (active) speed = centroid.velocity.y
      }
    }
    NumberAnimation {
      id: settle
      target: swipe
      property: "offset"
      to: 0
      duration: Theme.motion(120)
      easing.type: Easing.OutCubic
    }

    // The picture flies in from the grid cell it was opened from: covering the cell at the start, contained
    // in the page at the end. Off with reduced motion or without a picture in memory.
    HeroShuttle {
      id: flight
      objectName: "viewerHeroFlight"
      visible: false
      page: viewer.pagesRevision >= 0 ? viewer.pageFor(viewer.currentId) : null
      property bool done: false
      // Where the flight back lands: the grid cell of the item shown, in this screen.
      property rect landing: Qt.rect(0, 0, 0, 0)
      // Closing flies the picture back to its cell when the grid shows it, else the route just fades.
      function back() {
        if (screen.leaving) return
        const to = viewer.count > 0 ? viewer.cellOf(viewer.currentId) : Qt.rect(0, 0, 0, 0)
        if (to.width <= 0 || Theme.reducedMotion || !hasPicture) {
          screen.back()
          return
        }
        fly.stop()
        settle.stop()
        screen.leaving = true
        // From where the page is, a drag down included.
        const start = area.mapFromItem(pager, Qt.rect(0, 0, pager.width, pager.height))
        x = start.x
        y = start.y
        width = start.width
        height = start.height
        progress = 1
        const end = area.mapFromItem(null, to.x, to.y)
        landing = Qt.rect(end.x, end.y, to.width, to.height)
        visible = true
        pager.opacity = 0
        viewer.setFlight(viewer.currentId)
        flyBack.start()
      }
      function begin() {
        if (done || viewer.count === 0) return
        done = true
        const from = viewer.heroFrom
        if (from.width <= 0 || Theme.reducedMotion || !hasPicture) return
        const start = screen.mapFromItem(null, from.x, from.y)
        x = start.x
        y = start.y
        width = from.width
        height = from.height
        progress = 0
        visible = true
        pager.opacity = 0
        fly.start()
      }
      ParallelAnimation {
        id: fly
        NumberAnimation { target: flight; property: "x"; to: 0; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        NumberAnimation { target: flight; property: "y"; to: 0; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        NumberAnimation { target: flight; property: "width"; to: area.width; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        NumberAnimation { target: flight; property: "height"; to: area.height; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        NumberAnimation { target: flight; property: "progress"; to: 1; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        onFinished: {
          pager.opacity = 1
          flight.visible = false
        }
      }
      ParallelAnimation {
        id: flyBack
        NumberAnimation { target: flight; property: "x"; to: flight.landing.x; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        NumberAnimation { target: flight; property: "y"; to: flight.landing.y; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        NumberAnimation { target: flight; property: "width"; to: flight.landing.width; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        NumberAnimation { target: flight; property: "height"; to: flight.landing.height; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        NumberAnimation { target: flight; property: "progress"; to: 0; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        NumberAnimation { target: backdrop; property: "opacity"; to: 0; duration: Theme.motion(200); easing.type: Easing.OutCubic }
        // Landed: the grid shows its cell again and the route goes.
        onFinished: {
          viewer.setFlight("")
          flight.visible = false
          screen.back()
        }
      }
    }

    // The dark shading behind the bars.
    ViewerScrim {
      anchors.top: parent.top
      width: parent.width
      height: topBar.height + 40
      fromTop: true
      opacity: topBar.opacity
    }
    ViewerScrim {
      anchors.bottom: parent.bottom
      width: parent.width
      height: bottomBar.height + 40
      fromTop: false
      visible: !viewer.videoItem
      opacity: bottomBar.opacity
    }

    ViewerTopBar {
      id: topBar
      objectName: "viewerTopBar"
      controller: viewer
      width: parent.width
      shown: viewer.chromeVisible && viewer.count > 0 && !screen.leaving && !swipe.swiping && swipe.offset === 0
    }

    ViewerBottomBar {
      id: bottomBar
      objectName: "viewerBottomBar"
      controller: viewer
      width: parent.width
      y: parent.height - height + (shown ? 0 : height * 0.2)
      shown: viewer.chromeVisible && viewer.count > 0 && !screen.leaving && !swipe.swiping && swipe.offset === 0
    }
  }

  // The inspector: the info panel beside the pages, 340 wide, on windows of 900 or more.
  Rectangle {
    id: inspectorSlot
    objectName: "viewerInspector"
    anchors.right: parent.right
    height: parent.height
    width: viewer.inspectorShown && viewer.info && !viewer.info.missing ? 340 : 0
    color: DarkTheme.surface
    clip: true
    Behavior on width { NumberAnimation { duration: Theme.motion(200); easing.type: Easing.OutCubic } }
    InfoSheet {
      objectName: "inspectorBody"
      x: 0
      width: 340
      height: parent.height
      visible: parent.width > 0
      panel: viewer.info
      pal: DarkTheme
      inSheet: false
      onLeaveRequested: screen.forceActiveFocus()
    }
  }

  // Narrower windows show the panel as a sheet over the viewer.
  AppSheet {
    id: infoSheet
    objectName: "viewerInfoSheet"
    constraintMaxWidth: 880
    scrollable: false
    SheetPane {
      // The sheet's width decides; the panel fills it.
      implicitWidth: 480
      Layout.fillWidth: true
      initialSize: 0.6
      minSize: 0.3
      maxSize: 0.95
      InfoSheet {
        objectName: "sheetBody"
        anchors.fill: parent
        visible: viewer.info !== null && viewer.info.loaded
        panel: viewer.info
        pal: Theme
        inSheet: true
        onLeaveRequested: infoSheet.contentItem.forceActiveFocus()
      }
      Text {
        textFormat: Text.PlainText
        objectName: "infoSheetMissing"
        anchors.centerIn: parent
        visible: viewer.info !== null && viewer.info.missing
        text: "No details available"
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
      }
    }
    onClosed: screen.forceActiveFocus()
  }

  PhotoContextMenu {
    id: itemMenu
    objectName: "viewerMenu"
    model: viewer.menu
  }

  // Where else the item shows, when more than one place does.
  AppSheet {
    id: showInSheet
    objectName: "viewerShowInSheet"
    constraintMaxWidth: 420
    Text {
      textFormat: Text.PlainText
      Layout.leftMargin: 24
      Layout.topMargin: 8
      Layout.bottomMargin: 8
      text: "Show it in"
      font: Theme.titleMedium
      color: Theme.onSurface
    }
    Repeater {
      model: viewer.showInPlaces
      delegate: AppRow {
        required property var modelData
        required property int index
        objectName: "showIn " + modelData.title
        Layout.fillWidth: true
        // In line with the title.
        leftPadding: 24
        rightPadding: 24
        iconName: modelData.icon
        title: modelData.title
        subtitle: modelData.subtitle
        subtitleLines: 1
        tap: () => showInSheet.finish(index)
        DialogRole.kind: DialogRole.Option
      }
    }
    onFinished: (value) => { if (value !== undefined) viewer.chooseShowInPlace(value) }
    onClosed: screen.forceActiveFocus()
  }
  Connections {
    target: viewer
    function onShowInSheetRequested() {
      // A sheet dismissed without a choice answers nothing, whatever it answered before.
      showInSheet.result = undefined
      showInSheet.open()
    }
  }
  Connections {
    target: itemMenu
    function onClosed() { screen.forceActiveFocus() }
  }

  ConfirmDialog {
    id: deleteDialog
    objectName: "viewerDeleteDialog"
    property string fileId: ""
    confirmLabel: "Delete"
    destructive: true
    onAnswered: (yes) => {
      if (yes) viewer.confirmDelete(fileId)
      screen.forceActiveFocus()
    }
  }
}

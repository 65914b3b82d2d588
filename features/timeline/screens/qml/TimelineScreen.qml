import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Ombrel.Ui
import Ombrel.Timeline
import Ombrel.TimelineBars
import Ombrel.Search

// A photo grid page: the title bar (outside the Photos timeline), the grid under pinned day headers, the
// fling date label, and places for the grid's bars, menus and empty states.
FocusScope {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  property var routePage: null
  // The route the page opens in (its progress, whether it runs and enters); found above the page when
  // not given.
  property var routeHost: null
  signal back()
  // A button the view embedding the grid adds to the title bar, before the filters and the menu.
  property Component titleAction: null
  // A view that embeds the grid under a header of its own (the search) leaves the title bar out, puts its
  // header over the grid and shows its own view while the grid has no cells.
  property bool titleBarShown: true
  property Component header: null
  property Component emptyView: null
  // The page's focus goes to the grid.
  focus: true
  // The menu bar's photo commands reach the grid from its focus.
  PhotoCommandTarget.active: controller !== null
  PhotoCommandTarget.enabledCommands: controller ? controller.enabledCommands : []
  PhotoCommandTarget.onCommandRequested: (command) => { if (controller) controller.runMenuCommand(command) }

  // The page's own controller, made once the route's arguments are known; it goes with the page.
  property TimelineScreenController controller: null
  onRoutePageChanged: if (!controller && model && routePage) controller = model.open(screen, routePage)
  onModelChanged: if (!controller && model && routePage) controller = model.open(screen, routePage)
  onControllerChanged: if (veil) veil.follow()

  readonly property bool plainTimeline: controller !== null && controller.scopeKind === "timeline"
  readonly property QtObject bars: controller ? controller.bars : null
  readonly property bool selecting: controller !== null && controller.selectionActive
  // What the bars and menus drop into.
  property alias headerSlot: headerSlot
  property alias overlaySlot: overlaySlot
  property alias bottomSlot: bottomSlot
  readonly property alias grid: grid
  // The grid takes the keys back from a menu that closed over it, unless what the menu's choice opened (a
  // dialog, another page) holds them now.
  function takeKeys(menuButton) {
    const holder = screen.Window.activeFocusItem
    if (grid.visible && (!holder || !holder.visible || holder === screen.Window.contentItem || holder === menuButton))
      grid.forceActiveFocus(Qt.OtherFocusReason)
  }

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  // The controller's questions (deleting for good) in the kit's confirmation.
  Connections {
    target: screen.controller
    function onConfirmationRequested(request, title, text, confirmLabel, destructive) {
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: confirmLabel, destructive: destructive},
                            (yes) => { if (screen.controller) screen.controller.answerConfirmation(request, yes) })
    }
  }

  // The parts of the page that show only now and then are made when they show: the page opens on the
  // grid, and what is made with it delays the first photos.
  Item {
    id: titleBar
    objectName: "timelineTitleBar"
    visible: !screen.plainTimeline && screen.titleBarShown
    width: parent.width
    height: visible ? 56 : 0
    Loader {
      anchors.fill: parent
      active: titleBar.visible
      sourceComponent: Component {
        Item {
          ToolButton {
            id: backButton
            visible: screen.canGoBack
            focusPolicy: Qt.TabFocus
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            Accessible.name: "Back"
            onClicked: screen.back()
            contentItem: Icon {
              name: "arrow_back"
              size: 22
            }
            background: ToolBackground { radius: 20 }
          }
          Loader {
            id: titleActionSlot
            objectName: "timelineTitleAction"
            anchors.right: filterButton.visible ? filterButton.left : titleMenu.left
            anchors.verticalCenter: parent.verticalCenter
            active: screen.titleAction !== null
            sourceComponent: screen.titleAction
          }
          GridFilterButton {
            id: filterButton
            objectName: "timelineFilterButton"
            anchors.right: titleMenu.left
            anchors.verticalCenter: parent.verticalCenter
            visible: screen.controller !== null && screen.controller.offersFilters
            size: 40
            count: screen.controller ? screen.controller.filterCount : 0
            open: screen.controller !== null && screen.controller.filterRowOpen
            onClicked: screen.controller.toggleFiltersFromButton()
          }
          GridMenuButton {
            id: titleMenu
            objectName: "timelineTitleMenu"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: screen.bars !== null
            model: screen.bars ? screen.bars.gridMenu : null
            onMenuClosed: screen.takeKeys(this)
          }
          Text {
            textFormat: Text.PlainText
            objectName: "timelineTitle"
            anchors.left: backButton.visible ? backButton.right : parent.left
            anchors.leftMargin: backButton.visible ? 8 : 16
            anchors.right: titleActionSlot.active ? titleActionSlot.left
                         : filterButton.visible ? filterButton.left : titleMenu.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: screen.controller ? screen.controller.title : ""
            font: Theme.titleLarge
            color: Theme.onSurface
            elide: Text.ElideRight
          }
        }
      }
    }
  }

  // The filter bar while it is open, and the filtered line while filters are in use.
  Column {
    id: filterArea
    objectName: "timelineFilterArea"
    anchors.top: titleBar.bottom
    width: parent.width
    readonly property QtObject barModel: screen.controller ? screen.controller.filterBar : null
    GridFilterBar {
      objectName: "timelineFilterBar"
      width: parent.width
      visible: filterArea.barModel !== null
      height: visible ? implicitHeight : 0
      model: filterArea.barModel
      autofocus: screen.controller !== null && screen.controller.filterRowByKey
      opacity: visible ? 1 : 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
      onLeave: grid.forceActiveFocus(Qt.OtherFocusReason)
    }
    GridFilteredLine {
      objectName: "timelineFilteredLine"
      width: parent.width
      visible: screen.controller !== null && screen.controller.filtersInUse
      height: visible ? implicitHeight : 0
      opacity: visible ? 1 : 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
      text: screen.controller ? screen.controller.filteredText : ""
      onClear: screen.controller.clearFiltersFromLine()
    }
  }

  Item {
    id: headerSlot
    objectName: "timelineHeaderSlot"
    anchors.top: filterArea.bottom
    width: parent.width
    height: childrenRect.height
    Loader {
      objectName: "timelineHeader"
      width: parent.width
      active: screen.header !== null
      sourceComponent: screen.header
    }
  }

  Flickable {
    id: flick
    objectName: "timelineFlick"
    anchors.top: headerSlot.bottom
    anchors.bottom: bottomSlot.top
    width: parent.width
    clip: true
    contentWidth: width
    contentHeight: screen.controller ? screen.controller.contentHeight : 0
    boundsBehavior: Flickable.StopAtBounds
    visible: screen.controller !== null && !screen.controller.isEmpty && screen.controller.errorText === ""
    ScrollBar.vertical: ScrollBar {
      id: bar
      objectName: "timelineScrollBar"
      policy: ScrollBar.AsNeeded
      contentItem: Rectangle {
        implicitWidth: bar.hovered || bar.pressed ? 8 : 4
        radius: 4
        color: Theme.onSurfaceVariant
        opacity: bar.active ? 0.5 : 0
      }
    }

    TimelineGrid {
      id: grid
      objectName: "timelineGrid"
      x: screen.controller ? screen.controller.edgeInset : 0
      width: flick.width - 2 * x
      height: flick.contentHeight
      focus: true
      controller: screen.controller
      flickable: flick
      cellDelegate: Component {
        TimelineCell {}
      }
      headerDelegate: Component {
        TimelineDayHeader {
          onSelectDay: (section) => screen.controller.selectDay(section)
        }
      }
    }
  }

  // The arrival veil: when the photos first arrive after a wait, or on a page other than the Photos
  // timeline, they come out from under the page's ground instead of popping in, row by row from the top
  // while the page slides in. Never with reduced motion.
  ArrivalVeil {
    id: veil
    objectName: "timelineVeil"
    // A wait for the photos was shown with no grid before it.
    property bool sawLoading: false
    controller: screen.controller
    anchors.fill: flick
    color: Theme.surface
    visible: appeared && !done
    function follow() {
      const controller = screen.controller
      if (!controller || veil.started) return
      if (controller.loading && controller.photoCount === 0) {
        veil.sawLoading = true
        return
      }
      if (controller.loading || controller.isEmpty || controller.errorText !== "") return
      // The page's route while it opens: its slide's progress paces the rows.
      let host = screen.routeHost
      for (let item = screen.parent; !host && item; item = item.parent) {
        if (item.entering !== undefined && item.running !== undefined && item.progress !== undefined) host = item
      }
      const progress = host && host.running && host.entering ? host.progress : -1
      veil.start(veil.sawLoading, !screen.plainTimeline, progress)
    }
    Connections {
      target: screen.controller
      function onStateChanged() { veil.follow() }
    }
    Component.onCompleted: follow()
  }

  // The fling date label.
  Rectangle {
    objectName: "timelineScrubLabel"
    readonly property string text: screen.controller ? screen.controller.scrubLabel : ""
    anchors.right: parent.right
    anchors.rightMargin: 24
    y: flick.y + (screen.controller ? screen.controller.dayHeaderHeight : 0) + 8
    width: scrubText.implicitWidth + 28
    height: scrubText.implicitHeight + 16
    radius: 20
    color: Theme.inverseSurface
    opacity: text !== "" ? 1 : 0
    Behavior on opacity {
      NumberAnimation {
        duration: Theme.reducedMotion ? 0 : Theme.stateMs
        easing.type: Easing.OutCubic
      }
    }
    Text {
      id: scrubText
      textFormat: Text.PlainText
      anchors.centerIn: parent
      text: parent.text
      font: Theme.labelLarge
      color: Theme.onInverseSurface
    }
  }

  Loader {
    anchors.fill: flick
    active: screen.controller !== null && screen.controller.isEmpty && screen.emptyView === null
    sourceComponent: Component {
      TimelineEmptyState {
        objectName: "timelineEmpty"
        scopeKind: screen.controller ? screen.controller.scopeKind : "timeline"
        onWatchedFolders: screen.controller.openWatchedFolders()
      }
    }
  }

  Loader {
    anchors.centerIn: flick
    active: screen.controller !== null && screen.controller.errorText !== ""
    sourceComponent: Component {
      Column {
        objectName: "timelineError"
        spacing: 12
        Text {
          textFormat: Text.PlainText
          anchors.horizontalCenter: parent.horizontalCenter
          text: screen.controller ? screen.controller.errorText : ""
          font: Theme.bodyLarge
          color: Theme.onSurface
        }
        AppButton {
          anchors.horizontalCenter: parent.horizontalCenter
          text: "Try again"
          variant: "outlined"
          onClicked: screen.controller.retry()
        }
      }
    }
  }

  AppSpinner {
    objectName: "timelineSpinner"
    anchors.centerIn: flick
    visible: screen.controller !== null && screen.controller.loading && screen.emptyView === null
  }

  Loader {
    objectName: "timelineEmptyView"
    anchors.fill: flick
    active: screen.emptyView !== null && screen.controller !== null && screen.controller.photoCount === 0
        && screen.controller.errorText === ""
    sourceComponent: screen.emptyView
  }

  Item {
    id: overlaySlot
    objectName: "timelineOverlaySlot"
    anchors.fill: flick
  }

  // The dragged photos, over every page and dialog of the window: made on the first drag, and kept. The
  // layer takes no input: over the whole overlay, it would be the first item a wheel reaches, and with a
  // dialog open the overlay swallows what reaches an item outside the dialog, so no list in a dialog
  // scrolled with the wheel.
  Item {
    id: dragLayer
    parent: T.Overlay.overlay ? T.Overlay.overlay : screen
    anchors.fill: parent
    z: 1000
    enabled: false
  }
  property Item dragPile: null
  Component {
    id: dragPileComponent
    PhotoDragFeedback {
      objectName: "photoDragFeedback"
      visible: Drag.active
      Drag.dragType: Drag.Internal
      Drag.keys: ["application/x-ombrel-photos"]
      Drag.mimeData: ({"application/x-ombrel-photos": payload})
      Drag.hotSpot.x: width / 2
      Drag.hotSpot.y: height / 2
      function follow(at) {
        const local = dragLayer.mapFromItem(null, at.x, at.y)
        x = local.x - width / 2
        y = local.y - height / 2
      }
    }
  }

  Connections {
    target: grid
    function onDragStarted(further, startId, count, payload, at) {
      if (!screen.dragPile) screen.dragPile = dragPileComponent.createObject(dragLayer)
      const pile = screen.dragPile
      pile.further = further
      pile.startId = startId
      pile.count = count
      pile.payload = payload
      pile.follow(at)
      pile.Drag.active = true
    }
    function onDragMoved(at) {
      if (screen.dragPile) screen.dragPile.follow(at)
    }
    function onDragFinished(at, dropped) {
      const pile = screen.dragPile
      if (!pile || !pile.Drag.active) return
      if (dropped) {
        pile.follow(at)
        pile.Drag.drop()
      }
      pile.Drag.active = false
    }
  }

  // The Photos timeline has no title bar: its "More" button floats at the top right of the grid.
  GridMenuButton {
    objectName: "timelineGridMenu"
    visible: screen.plainTimeline && !screen.selecting && screen.bars !== null
    anchors.right: parent.right
    anchors.rightMargin: 8
    y: 8
    z: 1
    model: screen.bars ? screen.bars.gridMenu : null
    onMenuClosed: screen.takeKeys(this)
  }

  // While something is selected the selection bar takes the title bar's place (over the grid's top in
  // the Photos timeline). It and the photo menu are made the first time they are wanted, and kept: most
  // visits to the page use neither.
  Loader {
    id: selectionBar
    readonly property bool wanted: screen.selecting && screen.bars !== null
    width: parent.width
    height: 56
    z: 2
    active: false
    onWantedChanged: if (wanted) active = true
    Component.onCompleted: if (wanted) active = true
    sourceComponent: Component {
      SelectionBar {
        objectName: "timelineSelectionBar"
        visible: selectionBar.wanted
        model: screen.bars ? screen.bars.selectionBar : null
      }
    }
  }

  property QtObject photoMenu: null
  Component {
    id: photoMenuComponent
    PhotoContextMenu {
      model: screen.bars ? screen.bars.photoMenu : null
      onClosed: screen.takeKeys()
    }
  }
  Connections {
    target: grid
    function onContextMenuRequested(index, scenePosition) {
      if (!screen.bars) return
      // Made before the model is asked: it opens when the model is ready.
      if (!screen.photoMenu) screen.photoMenu = photoMenuComponent.createObject(screen)
      const local = grid.mapFromItem(null, scenePosition.x, scenePosition.y)
      screen.bars.photoMenu.openAtCell(index, grid.mapToGlobal(local.x, local.y))
    }
  }

  Item {
    id: bottomSlot
    objectName: "timelineBottomSlot"
    anchors.bottom: parent.bottom
    width: parent.width
    height: childrenRect.height
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The frame of the unlocked library: the four branches, with a navigation rail beside them on wide or
// short windows and a bottom navigation bar on narrow ones (which a screen may replace through the
// bottom slot). Keys that bubble up to the frame go to the shell.
FocusScope {
  id: view
  // The showing page's own focus (the photo grid's keys) reaches it through the frame.
  focus: true
  property var page
  property Component screenComponent
  readonly property ShellController shell: AppRoot.shell
  readonly property var frameInfo: shell ? shell.frameFor(Window.width, Window.height) : ({wide: true, railScrolls: false})
  readonly property SidebarController sidebarModel: AppRoot.sidebar
  // On windows that fit it, the sidebar (or, folded, the rail) sits at the left with its drag edge.
  readonly property bool showsSidebar: sidebarModel !== null && view.frameInfo.fitsSidebar === true && sidebarModel.showsSidebar
  onSidebarModelChanged: if (sidebarModel) sidebarModel.setWindow(Window.width, Window.height)
  Window.onWidthChanged: if (sidebarModel) sidebarModel.setWindow(Window.width, Window.height)
  Window.onHeightChanged: if (sidebarModel) sidebarModel.setWindow(Window.width, Window.height)
  Component.onCompleted: if (sidebarModel) sidebarModel.setWindow(Window.width, Window.height)

  Connections {
    target: view.shell
    function onToggleSidebarRequested() {
      if (view.sidebarModel) view.sidebarModel.toggle(sidebarView.activeFocus)
    }
  }

  // Closes the page a screen pushed on top of the showing branch.
  function popDirect(result) {
    const stack = branchesView.currentContent
    return stack ? stack.popDirect(result) : false
  }
  readonly property bool directOnTop: branchesView.currentContent !== null && branchesView.currentContent.directOnTop === true

  Keys.onPressed: (event) => {
    if (shell) event.accepted = shell.shellKeyPressed(view, event.key, event.modifiers, event.text)
  }

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
  }

  Sidebar {
    id: sidebarView
    objectName: "shellSidebar"
    visible: view.showsSidebar
    width: visible ? view.sidebarModel.sidebarWidth : 0
    height: parent.height
    model: view.sidebarModel
    onLeave: content.forceActiveFocus()
  }

  SidebarFocusKeeper {
    sidebar: sidebarView
    frame: view
    model: view.sidebarModel
  }

  Rectangle {
    id: rail
    objectName: "navigationRail"
    // Without a shell (the library closing) neither navigation shows, so nothing moves on the way out.
    visible: view.shell !== null && view.frameInfo.wide && !view.showsSidebar
    width: visible ? 80 : 0
    height: parent.height
    color: Theme.surfaceContainerLow
    ToolButton {
      objectName: "showSidebar"
      visible: view.sidebarModel !== null && view.frameInfo.fitsSidebar === true
      anchors.horizontalCenter: parent.horizontalCenter
      anchors.bottom: parent.bottom
      anchors.bottomMargin: 12
      width: 40
      height: 40
      focusPolicy: Qt.NoFocus
      z: 1
      ToolTip.text: "Show sidebar (Ctrl+B)"
      ToolTip.visible: hovered
      Accessible.name: "Show sidebar"
      contentItem: Icon {
        name: "view_sidebar"
        size: 18
        color: Theme.onSurfaceVariant
        transform: Scale { xScale: -1; origin.x: 9 }
      }
      background: Item {}
      onClicked: view.sidebarModel.showSidebar()
    }
    Flickable {
      anchors.fill: parent
      interactive: view.frameInfo.railScrolls
      contentHeight: railColumn.implicitHeight + 24
      clip: true
      Column {
        id: railColumn
        y: 12
        width: parent.width
        spacing: 12
        Repeater {
          model: view.shell ? view.shell.destinations : []
          delegate: ShellDestination {
            required property int index
            required property var modelData
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "rail " + modelData.label
            destination: index
            label: modelData.label
            pillWidth: 56
            selected: view.shell.selectedIndex === index
            attention: index === 3 && view.shell.settingsNeedAttention
            onClicked: view.shell.select(index)
            onPhotosDropped: (ids) => view.shell.dropOnLibrary(ids)
          }
        }
      }
    }
  }

  SidebarEdge {
    objectName: "sidebarEdge"
    visible: view.sidebarModel !== null && view.frameInfo.fitsSidebar === true
    x: (view.showsSidebar ? sidebarView.width : rail.width) - width
    height: parent.height
    z: 2
    onStarted: view.sidebarModel.dragStarted()
    onMoved: (dx) => view.sidebarModel.dragMoved(dx)
    onEnded: view.sidebarModel.dragEnded()
    onDoubleTapped: view.sidebarModel.edgeDoubleTapped()
  }

  // The bottom scope: screens find the slot here in the narrow layout. A focus scope, so that focus given
  // back to it reaches what had it on the shown page.
  FocusScope {
    id: content
    readonly property QtObject shellBottomSlot: view.frameInfo.wide || !view.shell ? null : view.shell.bottomSlot
    x: rail.width + sidebarView.width
    width: parent.width - x
    height: parent.height - bottom.height
    focus: true

    FadeThroughBranches {
      id: branchesView
      objectName: "branches"
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.top: parent.top
      anchors.bottom: uploadBar.top
      focus: true
      count: 4
      index: view.shell ? view.shell.branchIndex : 0
      branchComponent: PageStack {
        property int branchIndex: -1
        objectName: "branchStack " + branchIndex
        pages: view.shell && branchIndex >= 0 ? view.shell.branchPages[branchIndex] : []
        pageComponent: view.screenComponent
      }
    }

    // The upload status bar under the pages, from the upload screens when they are loaded and a library
    // is open; it takes no space while it has nothing to say.
    Loader {
      id: uploadBar
      objectName: "uploadBarSlot"
      readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("UploadStatusBar") : ""
      readonly property QtObject barModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("UploadStatusBar") : null
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: restoreBar.top
      height: item ? item.height : 0
      active: url !== "" && barModel !== null && view.shell !== null && view.shell.showsUploadBar
      source: active ? url : ""
      onLoaded: item.model = Qt.binding(() => uploadBar.barModel)
    }

    // The restore strip below it, while the library keeps a restore job.
    Loader {
      id: restoreBar
      objectName: "restoreBarSlot"
      readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("RestoreStatusBar") : ""
      readonly property QtObject barModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("RestoreStatusBar") : null
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      height: item ? item.height : 0
      active: url !== "" && barModel !== null && view.shell !== null && view.shell.showsRestoreBar
      source: active ? url : ""
      onLoaded: item.model = Qt.binding(() => restoreBar.barModel)
    }
  }

  Item {
    id: bottom
    visible: view.shell !== null && !view.frameInfo.wide
    anchors.bottom: parent.bottom
    width: parent.width
    height: visible ? 80 : 0
    readonly property Component slotComponent: view.shell ? view.shell.bottomSlot.component : null

    Rectangle {
      objectName: "navigationBar"
      anchors.fill: parent
      color: Theme.surfaceContainer
      opacity: bottom.slotComponent ? 0 : 1
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
      Row {
        anchors.centerIn: parent
        Repeater {
          model: view.shell ? view.shell.destinations : []
          delegate: ShellDestination {
            required property int index
            required property var modelData
            objectName: "bar " + modelData.label
            width: bottom.width / 4
            destination: index
            label: modelData.label
            pillWidth: 64
            selected: view.shell.selectedIndex === index
            attention: index === 3 && view.shell.settingsNeedAttention
            onClicked: view.shell.select(index)
            onPhotosDropped: (ids) => view.shell.dropOnLibrary(ids)
          }
        }
      }
    }
    Loader {
      anchors.fill: parent
      sourceComponent: bottom.slotComponent
      opacity: bottom.slotComponent ? 1 : 0
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
    }
  }

  // The drop zone over the whole frame, from the folder import when it is loaded and a library is open;
  // it never takes the pointer.
  Loader {
    id: dropTarget
    objectName: "dropTargetSlot"
    readonly property string url: FeatureScreens.revision >= 0 ? FeatureScreens.urlOf("DropImportTarget") : ""
    readonly property QtObject targetModel: FeatureScreens.revision >= 0 ? FeatureScreens.modelOf("DropImportTarget") : null
    anchors.fill: parent
    active: url !== "" && targetModel !== null
    source: active ? url : ""
    onLoaded: item.model = Qt.binding(() => dropTarget.targetModel)
  }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.FilesDrop
import Ombrel.Drops

// Files: plain files in folders of their own, a folder at a time, with what waits to upload, a search
// over every name, and selection by pointer and keys. All state lives in the model.
Rectangle {
  id: screen
  objectName: "filesScreen"
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface
  focus: true

  // While rows are dragged the path bar stays, as a place to drop them.
  readonly property bool selecting: model ? model.selectionActive && !model.dragging : false
  readonly property bool searching: model ? model.searching : false
  readonly property bool compact: width < 480
  onCompactChanged: if (model) model.setCompact(compact)
  Component.onCompleted: if (model) { model.setCompact(compact); model.shown() }
  Component.onDestruction: if (model) model.hidden()

  Keys.onPressed: (event) => {
    if (!model) return
    const typing = searchField.activeFocus
    event.accepted = model.key(event.key, event.modifiers, event.text, event.isAutoRepeat, typing)
  }

  BackStep {
    active: screen.model !== null && screen.model.canStepBack
    onBack: screen.model.backStep()
  }

  Connections {
    target: screen.model
    function onFocusList() { list.forceActiveFocus() }
    function onFocusSearch() { Qt.callLater(() => { if (screen.searching) searchField.forceActiveFocus() }) }
    function onScrollTo(offset) { list.contentY = Math.max(0, offset) + list.originY }
    function onArrive(shift) { arrival.shift = shift; arrival.restart() }
    function onQuestionAsked(request, kind, args) {
      const answer = (value) => { if (screen.model) screen.model.answer(request, value) }
      if (kind === "confirm")
        Dialogs.confirmDialog(screen, args, (yes) => answer(yes))
      else if (kind === "folderName")
        Dialogs.showAppDialog(screen, folderNameDialog, {dialogTitle: args.title, actionLabel: args.confirm,
                                                         initial: args.initial}, answer)
      else if (kind === "fileName")
        Dialogs.showAppDialog(screen, fileNameDialog, {initial: args.name, rules: screen.model}, answer)
    }
    function onProblemsRequested() { Dialogs.showAppDialog(screen, problemsDialog, {model: screen.model}, null) }
  }

  Component { id: problemsDialog; DropProblemsDialog {} }

  Component { id: folderNameDialog; FolderNameDialog {} }
  Component { id: rowMenu; FilesRowMenu {} }

  // The menu opens at the click; the chosen entry runs once it has closed.
  function openRowMenu(position, at) {
    const entries = model.openMenu(position)
    if (entries.length === 0) return
    const local = screen.mapFromGlobal(at.x, at.y)
    const menu = rowMenu.createObject(screen, {entries: entries, x: local.x, y: local.y})
    menu.finished.connect((value) => {
      if (screen.model) {
        screen.model.menuClosed()
        if (value !== undefined) screen.model.menuAction(value)
      }
      Dialogs.dispose(menu)
    })
    menu.open()
  }
  Component { id: fileNameDialog; FileNameDialog {} }

  // The app bar: the selection bar, the search bar or the path bar.
  Item {
    id: bar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56

    RowLayout {
      objectName: "filesSelectionBar"
      anchors.fill: parent
      anchors.leftMargin: 4
      anchors.rightMargin: 8
      visible: screen.selecting
      BarButton { iconName: "close"; tip: "Deselect all (Esc)"; onClicked: screen.model.deselectAll() }
      Text {
        objectName: "filesSelectionTitle"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: screen.model ? screen.model.barTitle : ""
        font: Theme.titleMedium
        color: Theme.onSurface
        elide: Text.ElideRight
      }
      Repeater {
        model: screen.model ? screen.model.barActions : []
        BarButton {
          required property var modelData
          objectName: "filesBar_" + modelData.id
          iconName: modelData.icon === "rename" ? "drive_file_rename_outline"
              : modelData.icon === "copy" ? "content_copy"
              : modelData.icon === "save" ? "save_alt"
              : modelData.icon === "move" ? "drive_file_move"
              : modelData.icon === "keepIn" ? "cloud_done"
              : modelData.icon === "cloudOff" ? "cloud_off" : "delete_outline"
          tip: modelData.tooltip
          onClicked: screen.model.barAction(modelData.id)
        }
      }
      AppMenuButton {
        id: more
        objectName: "filesBarMore"
        readonly property var ids: screen.model ? screen.model.barMore.map((entry) => entry.id) : []
        visible: ids.length > 0
        tooltip: "More"
        onSelected: (value) => screen.model.barAction(value)
        MoreItem { entry: "rename"; label: "Rename"; iconName: "drive_file_rename_outline" }
        MoreItem { entry: "copy"; label: "Copy"; iconName: "content_copy" }
        MoreItem { entry: "save"; label: "Save a copy..."; iconName: "save_alt" }
        MoreItem { entry: "keepIn"; label: "Keep in..."; iconName: "cloud_done" }
      }
    }

    RowLayout {
      anchors.fill: parent
      anchors.leftMargin: 4
      anchors.rightMargin: 8
      visible: !screen.selecting && screen.searching
      BarButton { iconName: "close"; tip: "Close search (Esc)"; onClicked: screen.model.closeSearch() }
      TextField {
        id: searchField
        objectName: "filesSearchField"
        Layout.fillWidth: true
        placeholderText: "Search file names"
        placeholderTextColor: Theme.onSurfaceVariant
        font: Theme.bodyLarge
        color: Theme.onSurface
        background: null
        inputMethodHints: Qt.ImhNoPredictiveText
        EnterKey.type: Qt.EnterKeySearch
        text: screen.model ? screen.model.query : ""
        onTextEdited: screen.model.setQuery(text)
      }
    }

    RowLayout {
      anchors.fill: parent
      anchors.leftMargin: 8
      anchors.rightMargin: 8
      visible: !screen.selecting && !screen.searching
      spacing: 4
      Text {
        objectName: "filesTitle"
        visible: screen.model === null || !screen.model.folderShown
        Layout.leftMargin: 8
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: "Files"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      FilesBreadcrumb {
        objectName: "filesBreadcrumb"
        visible: screen.model !== null && screen.model.folderShown
        Layout.fillWidth: true
        Layout.fillHeight: true
        crumbs: screen.model ? screen.model.crumbs : []
        onGo: (id) => screen.model.go(id)
        onDropped: (drag, id) => screen.model.dropped(drag, id)
      }
      BarButton { objectName: "filesSearchButton"; iconName: "search"; tip: "Search file names (start typing)"; onClicked: screen.model.openSearch("") }
      BarButton { objectName: "filesNewFolder"; iconName: "create_new_folder"; tip: "New folder (Ctrl+N)"; onClicked: screen.model.newFolder() }
      BarButton { objectName: "filesAddFiles"; iconName: "note_add"; tip: "Add files"; onClicked: screen.model.addFiles() }
    }
  }

  // The body: error, spinner, list or one of the empty states; it slides in when the folder changes.
  Item {
    id: body
    anchors.top: bar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    readonly property string state: screen.model ? screen.model.bodyState : "loading"
    opacity: arrival.value
    transform: Translate { x: arrival.shift * (1 - arrival.shiftValue) }

    QtObject {
      id: arrival
      property real value: 1
      property real shiftValue: 1
      property int shift: 0
      function restart() { fade.restart() }
    }
    ParallelAnimation {
      id: fade
      NumberAnimation { target: arrival; property: "value"; from: 0; to: 1; easing.type: Easing.OutCubic
                        duration: Theme.reducedMotion ? 0 : (arrival.shift !== 0 ? 300 : 180) }
      NumberAnimation { target: arrival; property: "shiftValue"; from: 0; to: 1; easing.type: Easing.OutQuint
                        duration: Theme.reducedMotion ? 0 : (arrival.shift !== 0 ? 300 : 180) }
    }

    AppSpinner {
      objectName: "filesSpinner"
      anchors.centerIn: parent
      visible: body.state === "loading"
    }

    EmptyState {
      objectName: "filesError"
      anchors.fill: parent
      visible: body.state === "error"
      iconName: "error_outline"
      title: "Could not load Files"
      text: screen.model ? screen.model.errorText : ""
      action: AppButton { variant: "outlined"; text: "Try again"; onClicked: screen.model.tryAgain() }
    }
    EmptyState {
      objectName: "filesNoMatch"
      anchors.fill: parent
      visible: body.state === "noMatch"
      iconName: "search_off"
      title: "No file name matches"
    }
    EmptyState {
      objectName: "filesFolderEmpty"
      anchors.fill: parent
      visible: body.state === "folderEmpty"
      iconName: "folder_open"
      title: "This folder is empty"
    }
    EmptyState {
      objectName: "filesNoFiles"
      anchors.fill: parent
      visible: body.state === "noFiles"
      iconName: "description"
      title: "No files yet"
      text: "Drop PDFs and documents here, encrypted like your photos."
      action: AppButton { objectName: "filesEmptyAdd"; variant: "outlined"; text: "Add files"; onClicked: screen.model.addFiles() }
    }

    // The folder shown takes drops around its rows; search results take none.
    FilesDropTarget {
      id: bodyTarget
      objectName: "filesBodyTarget"
      anchors.fill: parent
      enabled: !screen.searching && screen.model !== null
      folderId: screen.model ? screen.model.folderId : null
      onDragDropped: (drag) => screen.model.dropped(drag, folderId)
    }
    Rectangle {
      anchors.fill: parent
      visible: bodyTarget.lit
      color: "transparent"
      border.width: 2
      border.color: Theme.primary
      z: 2
    }

    ListView {
      id: list
      objectName: "filesList"
      anchors.top: parent.top
      anchors.bottom: parent.bottom
      anchors.horizontalCenter: parent.horizontalCenter
      width: Math.min(parent.width, 960)
      visible: body.state === "list"
      clip: true
      focus: true
      activeFocusOnTab: true
      boundsBehavior: Flickable.StopAtBounds
      model: screen.model ? screen.model.rows : null
      onWidthChanged: if (screen.model) screen.model.setListWidth(width)
      onContentYChanged: if (screen.model) screen.model.setViewport(contentY - originY, height)
      onHeightChanged: if (screen.model) screen.model.setViewport(contentY - originY, height)
      Component.onCompleted: if (screen.model) { screen.model.setListWidth(width); screen.model.setViewport(0, height) }
      ScrollBar.vertical: AppScrollBar {}
      // The keys are the model's: the list's own arrow keys would move a cursor of its own.
      keyNavigationEnabled: false
      // A click below the last row.
      footer: MouseArea {
        objectName: "filesBelowRows"
        width: list.width
        height: Math.max(48, list.height - list.count * (screen.model ? screen.model.rowExtent : 44))
        onClicked: screen.model.clickedNowhere()
      }
      delegate: FilesRow {
        id: rowItem
        width: list.width
        height: screen.model ? screen.model.rowExtent : 44
        wide: screen.model ? screen.model.wide : true
        dropping: folderTarget.lit
        onTapped: (shift, command) => screen.model.click(position, shift, command)
        onSecondaryTapped: (at) => screen.openRowMenu(position, at)
        onDragStarted: (at) => dragCard.begin(position, at)
        // A folder row takes drops into its folder and opens it when a drag hovers.
        FilesDropTarget {
          id: folderTarget
          anchors.fill: parent
          enabled: rowItem.kind === "folder"
          folderId: rowItem.kind === "folder" ? rowItem.id.substring(4) : null
          opens: true
          onDragDropped: (drag) => screen.model.dropped(drag, folderId)
          onOpenRequested: screen.model.openDuringDrag(folderId)
        }
      }
    }
  }

  // The card under the pointer while rows are dragged; it carries the drag to the drop targets.
  Item {
    id: dragCard
    objectName: "filesDragCard"
    property QtObject payload: null
    z: 100
    visible: payload !== null
    Drag.keys: ["ombrel/files-rows"]
    Drag.source: payload
    Drag.active: payload !== null
    Drag.hotSpot.x: 0
    Drag.hotSpot.y: 0
    function begin(position, at) {
      if (!screen.model) return
      payload = screen.model.startDrag(position)
      follow(at)
    }
    function follow(at) {
      const local = screen.mapFromItem(null, at.x, at.y)
      x = local.x
      y = local.y
    }
    function release() {
      if (payload === null) return
      const accepted = Drag.drop() !== Qt.IgnoreAction
      payload = null
      if (screen.model) screen.model.endDrag(accepted)
    }
    function cancel() {
      if (payload === null) return
      Drag.cancel()
      payload = null
      if (screen.model) screen.model.endDrag(false)
    }
    // The row the drag began on may go (a hover opens a folder): the window's pointer carries the drag.
    DragPointerWatch {
      item: dragCard
      watching: dragCard.payload !== null
      onMoved: (at) => dragCard.follow(at)
      onReleased: (at) => { dragCard.follow(at); dragCard.release() }
      onCancelled: dragCard.cancel()
    }
    Rectangle {
      x: 12
      y: 16
      width: Math.min(280, label.implicitWidth + 24)
      height: label.height + 16
      radius: 8
      color: Theme.surfaceContainerHigh
      border.color: Theme.outlineVariant
      Text {
        id: label
        x: 12
        y: 8
        width: Math.min(implicitWidth, 256)
        textFormat: Text.PlainText
        text: screen.model ? screen.model.dragLabel : ""
        font: Theme.bodyMedium
        color: Theme.onSurface
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
      }
    }
  }

  component MoreItem: AppMenuItem {
    required property string entry
    value: entry
    visible: more.ids.indexOf(entry) >= 0
    height: visible ? implicitHeight : 0
  }

  component BarButton: ToolButton {
    property string iconName: ""
    property string tip: ""
    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.NoFocus
    Accessible.name: tip
    ToolTip.visible: hovered
    ToolTip.text: tip
    ToolTip.delay: Theme.tooltipDelayMs
    contentItem: Icon { name: parent.iconName; size: 24 }
    background: Rectangle { radius: 20; color: parent.hovered ? Theme.hoverTint : "transparent" }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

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

  readonly property bool selecting: model ? model.selectionActive : false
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
  }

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
        width: list.width
        height: screen.model ? screen.model.rowExtent : 44
        wide: screen.model ? screen.model.wide : true
        onTapped: (shift, command) => screen.model.click(position, shift, command)
        onSecondaryTapped: (at) => screen.openRowMenu(position, at)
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

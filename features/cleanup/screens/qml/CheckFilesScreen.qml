import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page at "/settings/cleanup/check": files and folders dropped here are held against the library one
// by one; the safe ones can go to the Trash and come back.
Rectangle {
  id: screen
  property QtObject model: null
  property var routePage: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface
  objectName: "checkFilesScreen"
  focus: true

  // The folders a move left empty: the sheet picks, the question confirms.
  function askEmptyFolders() {
    if (!model) return
    emptyFolders.unticked = {}
    emptyFolders.folders = model.emptyFolderRows()
    if (emptyFolders.folders.length > 0) emptyFolders.open()
  }
  EmptyFoldersSheet {
    id: emptyFolders
    onChose: (paths) => Dialogs.confirmDialog(screen, {
      title: screen.model.emptyFoldersQuestion(paths.length),
      text: "Only folders with nothing in them but system files such as .DS_Store. Each is looked at again first, and one with a file in it stays.",
      confirmLabel: "Move to Trash",
      destructive: true
    }, (yes) => { if (yes && screen.model) screen.model.trashEmptyFolders(paths) })
  }

  readonly property var view: model ? model.view : ({})
  readonly property bool busy: view.busy === true
  readonly property bool dense: Theme.compact
  readonly property int rowHeight: Math.ceil(Math.min(200, Math.max(dense ? 50 : 60,
      1.4 * Theme.textScale * (dense ? 14 : 16) + 1.4 * Theme.textScale * 12 + 14)))
  readonly property int padding: dense ? 24 : 16
  property bool hovering: false
  // The results' filter bar while it is there.
  property Item filterBar: null

  Component.onCompleted: Qt.callLater(() => { if (screen.model) screen.model.loadEarlierMoves() })

  function confirmMove() {
    if (!model) return
    const q = model.moveQuestion()
    if (!q.title) return
    Dialogs.confirmDialog(screen, {title: q.title, text: q.text, confirmLabel: q.confirm, destructive: true},
                          (yes) => { if (yes && screen.model) screen.model.move() })
  }

  // "Back up to" over the targets the row offers. The pick waits for the menu to finish closing: it
  // rebuilds the rows, the menu's anchor among them.
  function chooseTarget(anchor, row) {
    if (!model) return
    const choice = model.targetChoice(row)
    if (!choice.values) return
    Dialogs.showChoiceSheet(anchor, choice.values, choice.current, (v) => choice.labels[v], "Back up to",
                            (chosen) => Qt.callLater(() => { if (screen.model) screen.model.pickTarget(row, chosen) }))
  }

  Connections {
    target: screen.model
    function onAskMove() { screen.confirmMove() }
    function onFocusFilter() {
      if (screen.filterBar && screen.filterBar.visible) screen.filterBar.field.forceActiveFocus(Qt.ShortcutFocusReason)
    }
    function onOpenDetail(path) {
      detailSheet.path = path
      detailSheet.open()
    }
  }

  CleanupFileMenu {
    id: fileMenu
    actions: screen.model
    withWhere: true
    onWhere: (path) => {
      detailSheet.path = path
      detailSheet.open()
    }
  }

  CheckDetailSheet {
    id: detailSheet
    model: screen.model
    onClosed: screen.forceActiveFocus()
  }

  Keys.onPressed: (event) => {
    if (screen.model && screen.model.key(event.key, event.modifiers)) event.accepted = true
  }

  RowLayout {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    spacing: 4
    ToolButton {
      visible: screen.canGoBack
      Layout.leftMargin: 8
      implicitWidth: 40
      implicitHeight: 40
      text: "Back"
      display: AbstractButton.IconOnly
      Accessible.name: "Back"
      onClicked: screen.back()
      contentItem: Icon { name: "arrow_back"; size: 22 }
      background: ToolBackground { radius: 20 }
    }
    OneLineText {
      Layout.leftMargin: screen.canGoBack ? 8 : 16
      Layout.fillWidth: true
      text: "Check files"
      font: Theme.titleLarge
      color: Theme.onSurface
    }
    AppButton {
      objectName: "checkMoreButton"
      visible: screen.view.hasResults === true
      text: "Check more"
      enabled: screen.view.phase !== "moving"
      onClicked: screen.model.choose()
    }
    AppButton {
      objectName: "startOverButton"
      visible: screen.view.hasResults === true
      Layout.rightMargin: 8
      text: "Start over"
      enabled: !screen.busy
      onClicked: screen.model.reset()
    }
  }

  Item {
    id: body
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom

    Loader {
      id: views
      anchors.fill: parent
      sourceComponent: screen.view.showResults === true ? resultsView : waitingView
      onSourceComponentChanged: if (!Theme.reducedMotion) fade.restart()
      NumberAnimation { id: fade; target: views; property: "opacity"; from: 0; to: 1; duration: Theme.fadeMs }
    }

    // The hint over the page while a drag hovers.
    CleanupDropHint {
      anchors.fill: parent
      text: screen.view.dropHint || ""
      shown: screen.hovering
    }

    DropArea {
      anchors.fill: parent
      onEntered: (drag) => { screen.hovering = drag.hasUrls }
      onExited: screen.hovering = false
      onDropped: (drop) => {
        screen.hovering = false
        if (drop.hasUrls && screen.model) screen.model.dropUrls(drop.urls)
      }
    }
  }

  component Body: Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    font: Theme.bodyMedium
    color: Theme.onSurface
  }

  component ProgressPanel: CleanupProgress {
    title: screen.view.progressTitle || ""
    // Still counting what was dropped: nothing to measure yet.
    line: screen.view.phase === "walking" ? "" : (screen.view.progressLine || "")
    fraction: screen.view.phase === "walking" ? -1 : (screen.view.progressFraction ?? -1)
    current: screen.view.progressFile || ""
    note: screen.view.waitingLine || ""
    stopping: screen.view.cancelling === true
    onStop: screen.model.cancel()
  }

  Component {
    id: waitingView
    Flickable {
      contentHeight: waitingColumn.implicitHeight + 60
      clip: true
      ColumnLayout {
        id: waitingColumn
        readonly property real side: Math.max(0, (parent.width - 640) / 2)
        x: side + screen.padding
        y: 12
        width: parent.width - 2 * x
        spacing: 12
        Repeater {
          model: screen.view.blocks || []
          CleanupBanner { text: modelData; icon: "block"; emphasised: true }
        }
        CleanupBanner { visible: (screen.view.notice || "") !== ""; text: screen.view.notice || ""; objectName: "waitingNotice" }
        ProgressPanel { visible: screen.busy }
        Rectangle {
          objectName: "dropZone"
          visible: !screen.busy
          Layout.fillWidth: true
          implicitHeight: zoneColumn.implicitHeight + 96
          radius: 20
          color: Theme.surfaceContainerLow
          border.color: Theme.outlineVariant
          ColumnLayout {
            id: zoneColumn
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 0
            Icon { Layout.alignment: Qt.AlignHCenter; name: "inbox"; size: 40; color: Theme.onSurfaceVariant }
            Item { implicitHeight: 16 }
            Body { text: "Drop files or folders"; font: Theme.titleMedium; horizontalAlignment: Text.AlignHCenter }
            Item { implicitHeight: 4 }
            Body {
              text: "Compared with the library by content. Nothing moves until you say so."
              color: Theme.onSurfaceVariant
              horizontalAlignment: Text.AlignHCenter
            }
            Item { implicitHeight: 16 }
            AppButton {
              objectName: "chooseButton"
              Layout.alignment: Qt.AlignHCenter
              variant: "filled"
              text: "Choose"
              onClicked: screen.model.choose()
            }
          }
        }
        EarlierList {}
      }
    }
  }

  component EarlierList: ColumnLayout {
    visible: (screen.view.earlier || []).length > 0
    Layout.fillWidth: true
    Layout.topMargin: 16
    spacing: 0
    MouseArea {
      objectName: "earlierHeader"
      Layout.fillWidth: true
      implicitHeight: 40
      onClicked: earlierOpen = !earlierOpen
      property bool earlierOpen: false
      id: earlierToggle
      RowLayout {
        anchors.fill: parent
        Body { Layout.fillWidth: true; text: screen.view.earlierTitle || ""; font: Theme.titleSmall }
        Icon {
          name: "expand_more"
          size: 20
          rotation: earlierToggle.earlierOpen ? 180 : 0
          Behavior on rotation { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.menuMs } }
        }
      }
    }
    Repeater {
      model: earlierToggle.earlierOpen ? (screen.view.earlier || []) : []
      FileLine { title: modelData.name; subtitle: modelData.detail; size: modelData.size }
    }
  }

  component FileLine: RowLayout {
    property string title
    property string subtitle
    property string size
    Layout.fillWidth: true
    implicitHeight: screen.rowHeight
    spacing: 12
    Icon { name: "description"; size: 24; color: Theme.onSurfaceVariant }
    ColumnLayout {
      Layout.fillWidth: true
      spacing: 2
      MiddleText { Layout.fillWidth: true; Layout.preferredWidth: 1; fullText: parent.parent.title; font: Theme.bodyLarge; color: Theme.onSurface }
      MiddleText { Layout.fillWidth: true; Layout.preferredWidth: 1; visible: fullText !== ""; fullText: parent.parent.subtitle; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
    }
    Text { textFormat: Text.PlainText; text: parent.size; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
  }

  Component {
    id: resultsView
    Item {
      id: results
      readonly property real side: Math.max(0, (width - 860) / 2)
      readonly property real inset: screen.padding + side

      ListView {
        id: list
        objectName: "checkList"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: moveBar.visible ? moveBar.top : parent.bottom
        clip: true
        model: screen.model ? screen.model.rows : null
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}
        // The page keys move by the rows that fit.
        function tellViewport() { if (screen.model) screen.model.setViewport(height, screen.rowHeight) }
        onHeightChanged: tellViewport()
        Component.onCompleted: tellViewport()
        Component.onDestruction: if (screen.model) screen.model.setViewport(0, screen.rowHeight)
        Connections {
          target: screen
          function onRowHeightChanged() { list.tellViewport() }
        }
        Connections {
          target: screen.model
          function onCursorMoved(row) { list.positionViewAtIndex(row, ListView.Contain) }
        }
        header: ColumnLayout {
          x: results.inset
          width: list.width - 2 * results.inset
          spacing: 8
          Item { implicitHeight: 0 }
          Repeater {
            model: screen.view.blocks || []
            CleanupBanner { text: modelData; icon: "block"; emphasised: true }
          }
          ProgressPanel { visible: screen.busy }
          CleanupBanner {
            objectName: "moveSummary"
            visible: (screen.view.summary || "") !== ""
            text: screen.view.summary || ""
            icon: "check_circle"
            AppButton {
              objectName: "emptyFoldersButton"
              visible: (screen.view.emptyFolders || "") !== ""
              variant: "outlined"
              text: screen.view.emptyFolders || ""
              onClicked: screen.askEmptyFolders()
            }
            AppButton {
              objectName: "undoMoveButton"
              visible: screen.view.canUndo === true
              text: "Undo"
              onClicked: screen.model.undoMove()
            }
            AppButton {
              objectName: "dismissMoveButton"
              text: "Dismiss"
              onClicked: screen.model.dismissMove()
            }
          }
          CleanupBanner { objectName: "resultsNotice"; visible: (screen.view.notice || "") !== ""; text: screen.view.notice || "" }
          CleanupBanner {
            visible: screen.view.lostAccess === true
            text: "The system is not letting the app reach some of these. Choose them again to go on."
            icon: "lock"
            emphasised: true
            AppButton { variant: "outlined"; text: "Choose"; onClicked: screen.model.choose() }
          }
          Body { objectName: "headline"; Layout.topMargin: 8; text: screen.view.headline || ""; font: Theme.headlineSmall }
          Body {
            visible: text !== ""
            text: screen.view.headlineSubtitle || ""
            color: Theme.onSurfaceVariant
          }
          ShareBar { Layout.fillWidth: true; segments: screen.view.share || [] }
          CleanupFilterBar {
            id: filterBar
            visible: screen.view.showFilter === true
            Component.onCompleted: screen.filterBar = filterBar
            Layout.topMargin: 12
            Layout.fillWidth: true
            fieldName: "filterField"
            text: screen.view.filter || ""
            onEdited: (text) => screen.model.setFilter(text)
            onLeave: screen.forceActiveFocus()
            CleanupChoiceButton {
              objectName: "sortButton"
              title: "Sort by"
              value: screen.view.sort
              values: [0, 1, 2]
              labelOf: (v) => (screen.view.sortLabels || [])[v] || ""
              onChosen: (v) => screen.model.setSort(v)
            }
          }
          Body {
            visible: screen.view.noMatch === true
            Layout.topMargin: 16
            text: "No name has that in it."
            color: Theme.onSurfaceVariant
          }
          Item { implicitHeight: 4 }
        }
        footer: Item { width: 1; height: 24 }
        delegate: Loader {
          required property int index
          required property string kind
          required property string title
          required property var subtitle
          required property var size
          required property var depth
          required property var check
          required property var buttons
          required property var open
          required property bool highlighted
          required property var target
          required property var path
          required property var icon
          required property var fileId
          required property var pictureUrl
          x: results.inset - 8
          width: list.width - 2 * (results.inset - 8)
          sourceComponent: kind === "section" ? sectionRow
              : (kind === "leftOutHeader" || kind === "earlierHeader") ? listHeader : fileRow
        }
      }

      Component {
        id: sectionRow
        ColumnLayout {
          spacing: 4
          width: parent ? parent.width : 0
          Item { implicitHeight: 12 }
          MouseArea {
            Layout.fillWidth: true
            implicitHeight: titleRow.implicitHeight
            onClicked: screen.model.tapRow(index)
            RowLayout {
              id: titleRow
              width: parent.width
              spacing: 8
              TickBox { visible: check >= 0; state3: check; onToggled: screen.model.tickRow(index) }
              Body { Layout.fillWidth: true; Layout.leftMargin: check >= 0 ? 0 : 8; text: title; font: Theme.titleMedium; Accessible.role: Accessible.Heading }
              ToolButton {
                implicitWidth: 32
                implicitHeight: 32
                display: AbstractButton.IconOnly
                text: "Copy list"
                ToolTip.visible: hovered
                ToolTip.text: "Copy list"
                contentItem: Icon { name: "content_copy"; size: 18; color: Theme.onSurfaceVariant }
                background: ToolBackground { radius: 16 }
                onClicked: screen.model.copyClass(index)
              }
              Icon {
                name: "expand_less"
                size: 20
                rotation: open ? 0 : 180
                color: Theme.onSurfaceVariant
                Behavior on rotation { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.menuMs } }
              }
            }
          }
          Body { Layout.leftMargin: 8; text: subtitle || ""; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
          Flow {
            Layout.leftMargin: 8
            Layout.fillWidth: true
            spacing: 8
            visible: (buttons || []).length > 0
            Repeater {
              model: buttons || []
              AppButton {
                objectName: "classButton_" + modelData.action + "_" + index
                variant: modelData.variant
                text: modelData.text
                enabled: modelData.enabled
                onClicked: screen.model.classAction(index, modelData.action)
              }
            }
          }
          Item { implicitHeight: 4 }
        }
      }

      Component {
        id: listHeader
        MouseArea {
          implicitHeight: 48
          width: parent ? parent.width : 0
          onClicked: screen.model.tapRow(index)
          RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            Body { Layout.fillWidth: true; text: title; font: Theme.titleSmall }
            Icon {
              name: "expand_more"
              size: 20
              rotation: open === true ? 180 : 0
              Behavior on rotation { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.menuMs } }
            }
          }
        }
      }

      Component {
        id: fileRow
        Rectangle {
          id: fileRowItem
          // The row's own roles, read here where no property of the same name hides them.
          readonly property var roles: kind === "file"
              ? ({path: path || "", icon: icon || "insert_drive_file", fileId: fileId || "", pictureUrl: pictureUrl || ""})
              : ({path: "", icon: "", fileId: "", pictureUrl: ""})
          implicitHeight: screen.rowHeight
          width: parent ? parent.width : 0
          radius: 8
          color: highlighted ? Theme.selectionTint : (rowArea.containsMouse ? Theme.hoverTint : "transparent")
          MouseArea {
            id: rowArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: (mouse) => {
              if (mouse.button === Qt.RightButton) {
                if (kind === "file") fileMenu.openAt(rowArea, mouse.x, mouse.y, fileRowItem.roles.path)
                return
              }
              screen.forceActiveFocus()
              screen.model.tapRow(index)
            }
          }
          RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Math.min(depth || 0, 3) * 12 + 8
            anchors.rightMargin: 8
            spacing: 10
            TickBox { visible: check >= 0; state3: check; onToggled: screen.model.tickRow(index) }
            Icon {
              visible: kind === "folder"
              name: open ? "folder_open" : "folder"
              size: 24
              color: Theme.onSurfaceVariant
            }
            CleanupThumb {
              visible: kind === "file"
              implicitWidth: 36
              implicitHeight: 36
              path: fileRowItem.roles.path
              icon: fileRowItem.roles.icon
              fileId: fileRowItem.roles.fileId
              pictureUrl: fileRowItem.roles.pictureUrl
            }
            ColumnLayout {
              Layout.fillWidth: true
              spacing: 2
              MiddleText { Layout.fillWidth: true; Layout.preferredWidth: 1; fullText: title; font: Theme.bodyLarge; color: Theme.onSurface }
              MiddleText {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: fullText !== ""
                fullText: subtitle || ""
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
              }
            }
            // Where the file, or each file under the folder, backs up to.
            MouseArea {
              id: targetButton
              objectName: "targetButton_" + index
              visible: (target || "") !== ""
              implicitWidth: targetRow.implicitWidth + 8
              implicitHeight: 32
              hoverEnabled: true
              Accessible.role: Accessible.ButtonDropDown
              Accessible.name: target || ""
              onClicked: screen.chooseTarget(targetButton, index)
              Rectangle {
                anchors.fill: parent
                radius: 6
                color: targetButton.containsMouse ? Theme.hoverTint : "transparent"
              }
              Row {
                id: targetRow
                anchors.centerIn: parent
                spacing: 2
                Text {
                  anchors.verticalCenter: parent.verticalCenter
                  textFormat: Text.PlainText
                  text: target || ""
                  font: Theme.labelSmall
                  color: Theme.onSurfaceVariant
                }
                Icon { anchors.verticalCenter: parent.verticalCenter; name: "arrow_drop_down"; size: 16; color: Theme.onSurfaceVariant }
              }
            }
            Text { textFormat: Text.PlainText; text: size || ""; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
          }
        }
      }

      CleanupMoveBar {
        id: moveBar
        objectName: "moveBar"
        visible: screen.view.showMoveBar === true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        inset: results.side
        buttonName: "moveButton"
        noteName: "tickLine"
        note: screen.view.tickLine || ""
        label: screen.view.moveText || ""
        actionEnabled: screen.view.moveEnabled === true
        onActivated: screen.confirmMove()
      }
    }
  }

  // A box of our own: the style's check mark image outlives the window in the texture cache.
  component TickBox: AbstractButton {
    id: box
    property int state3: 0
    signal toggled()
    focusPolicy: Qt.NoFocus
    implicitWidth: 32
    implicitHeight: 32
    Accessible.role: Accessible.CheckBox
    Accessible.checked: state3 === 2
    onClicked: toggled()
    background: Rectangle {
      x: 7
      y: 7
      width: 18
      height: 18
      radius: 3
      color: box.state3 > 0 ? Theme.primary : "transparent"
      border.width: box.state3 > 0 ? 0 : 2
      border.color: Theme.onSurfaceVariant
      Icon {
        anchors.centerIn: parent
        size: 16
        visible: box.state3 > 0
        name: box.state3 === 2 ? "check" : "remove"
        color: Theme.onPrimary
      }
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Library

// The page at "/settings/cleanup/removed": originals still on this computer of files removed from the
// library, offered for the Trash (a still and its video together), and those that stay, with why.
Rectangle {
  id: screen
  property QtObject model: null
  property var routePage: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface
  objectName: "cleanupReviewScreen"
  focus: true

  // The folders a move left empty: the sheet picks, the question confirms.
  function askEmptyFolders() {
    if (!model) return
    emptyFolders.unticked = {}
    emptyFolders.folders = model.emptyFolderRows()
    if (emptyFolders.folders.length > 0) emptyFolders.open()
  }
  CleanupFileMenu {
    id: fileMenu
    actions: screen.model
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
  readonly property string phase: view.phase || "loading"
  readonly property int padding: Theme.compact ? 24 : 16

  Component.onCompleted: Qt.callLater(() => { if (screen.model) screen.model.load() })
  Component.onDestruction: if (screen.model) screen.model.leave()

  function confirmRun() {
    if (!model) return
    const q = model.runQuestion()
    if (!q.title) return
    Dialogs.confirmDialog(screen, {title: q.title, text: q.text, confirmLabel: q.confirm, destructive: true},
                          (yes) => { if (yes && screen.model) screen.model.run() })
  }

  // The keys go to the model; the filter field keeps the ones it types with.
  Keys.onPressed: (event) => {
    if (screen.model && screen.model.key(event.key, event.modifiers, filterBar.field.activeFocus))
      event.accepted = true
  }
  Connections {
    target: screen.model
    function onAskRun() { screen.confirmRun() }
    function onFocusFilter() { if (filterBar.visible) filterBar.field.forceActiveFocus(Qt.ShortcutFocusReason) }
    function onFocusPage() { screen.forceActiveFocus() }
    function onCursorMoved() {
      const top = grid.mapToItem(reviewList.contentItem, 0, 0).y
      const to = screen.model.scrollFor(top, reviewList.contentY, reviewList.height,
                                        Math.max(0, reviewList.contentHeight - reviewList.height))
      if (to >= 0) reviewList.contentY = to
    }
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
      text: "Removed from the library"
      font: Theme.titleLarge
      color: Theme.onSurface
    }
  }

  component Body: Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    font: Theme.bodyMedium
    color: Theme.onSurface
  }

  // The age limit: "Age" over any age, 30 days and a year, the current one marked.
  component AgeButton: CleanupChoiceButton {
    objectName: "ageButton"
    title: "Age"
    value: screen.view.olderThan || 0
    values: [0, 30, 365]
    labelOf: (v) => screen.model ? screen.model.ageLabel(v) : ""
    onChosen: (v) => { if (screen.model) screen.model.setOlderThan(v) }
  }

  component StayRow: Item {
    id: stayRowRoot
    property var row
    Layout.fillWidth: true
    implicitHeight: 60
    RowLayout {
      anchors.fill: parent
      spacing: 12
      Icon { name: "image"; size: 24; color: Theme.onSurfaceVariant }
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text { Layout.fillWidth: true; textFormat: Text.PlainText; elide: Text.ElideMiddle; text: stayRowRoot.row.name; font: Theme.bodyLarge; color: Theme.onSurface }
        Text { Layout.fillWidth: true; textFormat: Text.PlainText; elide: Text.ElideRight; text: stayRowRoot.row.reason; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
      }
      Text { textFormat: Text.PlainText; text: stayRowRoot.row.size; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
    }
    // A secondary click anywhere on the row offers the file's menu.
    MouseArea {
      id: stayArea
      anchors.fill: parent
      acceptedButtons: Qt.RightButton
      onClicked: (mouse) => { if (stayRowRoot.row.path) fileMenu.openAt(stayArea, mouse.x, mouse.y, stayRowRoot.row.path) }
    }
  }

  Item {
    id: body
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    readonly property real inset: Math.max(0, (width - 1040) / 2)
    readonly property real margin: screen.padding + inset

    AppSpinner { anchors.centerIn: parent; visible: screen.phase === "loading" }

    // The review.
    Flickable {
      id: reviewList
      objectName: "reviewList"
      visible: screen.phase === "review"
      anchors.top: parent.top
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: reviewBar.visible ? reviewBar.top : parent.bottom
      contentHeight: reviewColumn.implicitHeight + 24
      clip: true
      ScrollBar.vertical: AppScrollBar {}
      ColumnLayout {
        id: reviewColumn
        x: body.margin
        y: 8
        width: reviewList.width - 2 * body.margin
        spacing: 8
        CleanupBanner { visible: (screen.view.notice || "") !== ""; text: screen.view.notice || "" }
        Repeater {
          model: screen.view.blocks || []
          CleanupBanner { text: modelData; icon: "block"; emphasised: true }
        }
        ColumnLayout {
          visible: screen.view.empty === true
          Layout.fillWidth: true
          Layout.topMargin: 48
          spacing: 8
          AgeButton { visible: screen.view.showAge === true; Layout.bottomMargin: 40 }
          Icon { Layout.alignment: Qt.AlignHCenter; name: "cleaning_services"; size: 40; color: Theme.onSurfaceVariant }
          Body { objectName: "emptyTitle"; horizontalAlignment: Text.AlignHCenter; text: screen.view.emptyTitle || ""; font: Theme.titleMedium }
          Body { visible: text !== ""; horizontalAlignment: Text.AlignHCenter; text: screen.view.emptyLine || ""; color: Theme.onSurfaceVariant }
        }
        ColumnLayout {
          visible: screen.view.empty !== true
          Layout.fillWidth: true
          spacing: 8
          Body { objectName: "reviewHeadline"; text: screen.view.headline || ""; font: Theme.headlineSmall }
          CleanupFilterBar {
            id: filterBar
            visible: screen.view.showFilter === true
            Layout.fillWidth: true
            fieldName: "reviewFilter"
            text: screen.view.filter || ""
            onEdited: (text) => screen.model.setFilter(text)
            onLeave: screen.forceActiveFocus()
            CleanupChoiceButton {
              objectName: "reviewSortButton"
              title: "Sort by"
              value: screen.view.sort
              values: [0, 1, 2, 3]
              labelOf: (v) => (screen.view.sortLabels || [])[v] || ""
              onChosen: (v) => {
                screen.model.setSort(v)
                reviewList.contentY = 0
              }
            }
          }
          RowLayout {
            visible: (screen.view.tiles || []).length > 0 || screen.view.showAge === true
            Layout.fillWidth: true
            spacing: 12
            MouseArea {
              visible: (screen.view.tiles || []).length > 0
              Layout.fillWidth: true
              implicitHeight: 36
              onClicked: screen.model.tickAll()
              RowLayout {
                anchors.fill: parent
                spacing: 8
                Rectangle {
                  implicitWidth: 18
                  implicitHeight: 18
                  radius: 3
                  color: screen.view.tickState > 0 ? Theme.primary : "transparent"
                  border.width: screen.view.tickState > 0 ? 0 : 2
                  border.color: Theme.onSurfaceVariant
                  Icon {
                    anchors.centerIn: parent
                    size: 16
                    visible: screen.view.tickState > 0
                    name: screen.view.tickState === 2 ? "check" : "remove"
                    color: Theme.onPrimary
                  }
                }
                Body { objectName: "reviewTickLine"; text: screen.view.tickLine || "" }
              }
            }
            Item { visible: (screen.view.tiles || []).length === 0; Layout.fillWidth: true }
            AgeButton { visible: screen.view.showAge === true }
          }
          Grid {
            id: grid
            Layout.fillWidth: true
            readonly property real tile: screen.model ? screen.model.tileExtent : 120
            columns: screen.model ? screen.model.columns : 1
            spacing: 4
            Binding {
              target: screen.model
              property: "gridWidth"
              value: grid.width
              when: screen.model !== null
            }
            Repeater {
              model: screen.view.tiles || []
              Rectangle {
                objectName: "reviewTile" + index
                readonly property bool atCursor: screen.model !== null && screen.model.cursorShown
                                                 && screen.model.cursor === index
                width: grid.tile
                height: grid.tile
                radius: 6
                color: Theme.surfaceContainerHigh
                clip: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label !== "" ? modelData.label : "Photo"
                Accessible.checked: modelData.ticked
                readonly property bool pictured: modelData.fileId !== "" || local.status === Image.Ready
                Icon {
                  id: tileIcon
                  visible: !parent.pictured
                  anchors.centerIn: parent
                  anchors.verticalCenterOffset: -12
                  name: "image"
                  size: 32
                  color: Theme.onSurfaceVariant
                }
                CachedThumb {
                  anchors.fill: parent
                  visible: modelData.fileId !== ""
                  fileId: modelData.fileId
                  radius: 6
                }
                Image {
                  id: local
                  anchors.fill: parent
                  visible: status === Image.Ready
                  source: modelData.localUrl
                  sourceSize.width: Math.round(grid.tile * Screen.devicePixelRatio)
                  fillMode: Image.PreserveAspectCrop
                  asynchronous: true
                }
                Text {
                  visible: !parent.pictured
                  anchors.left: parent.left
                  anchors.right: parent.right
                  anchors.top: tileIcon.bottom
                  anchors.topMargin: 4
                  anchors.leftMargin: 6
                  anchors.rightMargin: 6
                  horizontalAlignment: Text.AlignHCenter
                  textFormat: Text.PlainText
                  elide: Text.ElideMiddle
                  text: modelData.name
                  font: Theme.labelSmall
                  color: Theme.onSurfaceVariant
                }
                Rectangle {
                  anchors.fill: parent
                  color: Theme.surface
                  opacity: modelData.ticked ? 0 : 0.6
                  Behavior on opacity { enabled: !Theme.reducedMotion; NumberAnimation { duration: Theme.menuMs } }
                }
                Rectangle {
                  visible: modelData.label !== ""
                  anchors.left: parent.left
                  anchors.right: parent.right
                  anchors.bottom: parent.bottom
                  height: strip.implicitHeight + 6
                  color: Theme.withOpacity(Theme.viewerBackdrop, 0.55)
                  Text {
                    id: strip
                    anchors.centerIn: parent
                    width: parent.width - 8
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    text: modelData.label
                    font: Theme.labelSmall
                    color: Theme.onViewer
                  }
                }
                Rectangle {
                  x: 6
                  y: 6
                  width: 20
                  height: 20
                  radius: 10
                  color: modelData.ticked ? Theme.primary : "transparent"
                  border.width: modelData.ticked ? 0 : 2
                  border.color: Theme.onViewer
                  Icon { anchors.centerIn: parent; visible: modelData.ticked; name: "check"; size: 14; color: Theme.onPrimary }
                }
                Rectangle {
                  anchors.fill: parent
                  visible: parent.atCursor
                  radius: 6
                  color: "transparent"
                  border.width: 2
                  border.color: Theme.primary
                }
                MouseArea {
                  id: tileArea
                  anchors.fill: parent
                  acceptedButtons: Qt.LeftButton | Qt.RightButton
                  onClicked: (mouse) => {
                    if (mouse.button === Qt.RightButton) fileMenu.openAt(tileArea, mouse.x, mouse.y, modelData.path)
                    else screen.model.tapTile(index)
                  }
                }
              }
            }
          }
        }
        ColumnLayout {
          visible: (screen.view.stays || []).length > 0
          Layout.fillWidth: true
          Layout.topMargin: 16
          spacing: 4
          Body { text: screen.view.staysTitle || ""; font: Theme.titleMedium }
          Body { text: "Tap one for why."; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
          Repeater {
            model: screen.view.stays || []
            StayRow { row: modelData }
          }
        }
      }
    }

    CleanupMoveBar {
      id: reviewBar
      objectName: "reviewMoveBar"
      visible: screen.phase === "review" && (screen.view.tiles || []).length > 0
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      inset: body.inset
      buttonName: "reviewMoveButton"
      note: screen.view.tickLine || ""
      label: screen.view.moveText || ""
      actionEnabled: screen.view.moveEnabled === true
      onActivated: screen.confirmRun()
    }

    // The run.
    ColumnLayout {
      visible: screen.phase === "running"
      x: body.margin
      y: 16
      width: parent.width - 2 * body.margin
      spacing: 8
      CleanupProgress {
        title: "Comparing with the records"
        line: screen.view.progressLine || ""
        fraction: screen.view.progressFraction ?? -1
        current: screen.view.progressFile || ""
        note: "Stop any time. What went stays gone, the rest stays."
        stopping: screen.view.cancelling === true
        onStop: screen.model.cancel()
      }
    }

    // The result.
    Flickable {
      id: resultList
      visible: screen.phase === "finished"
      anchors.top: parent.top
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: doneBar.top
      contentHeight: resultColumn.implicitHeight + 24
      clip: true
      ColumnLayout {
        id: resultColumn
        x: body.margin
        y: 8
        width: resultList.width - 2 * body.margin
        spacing: 8
        Body { objectName: "resultHeadline"; text: screen.view.resultHeadline || ""; font: Theme.headlineSmall }
        CleanupBanner {
          objectName: "resultBanner"
          visible: (screen.view.resultLines || "") !== ""
          text: screen.view.resultLines || ""
          icon: "check_circle"
          AppButton {
            visible: (screen.view.emptyFolders || "") !== ""
            variant: "outlined"
            text: screen.view.emptyFolders || ""
            onClicked: screen.askEmptyFolders()
          }
          AppButton {
            objectName: "reviewUndoButton"
            visible: screen.view.canUndo === true
            text: "Undo"
            onClicked: screen.model.undo()
          }
        }
        CleanupBanner { visible: (screen.view.notice || "") !== ""; text: screen.view.notice || "" }
        ColumnLayout {
          visible: (screen.view.resultStays || []).length > 0
          Layout.fillWidth: true
          spacing: 4
          Body { text: screen.view.resultStaysTitle || ""; font: Theme.titleMedium }
          Body { text: "Tap one for why."; font: Theme.bodySmall; color: Theme.onSurfaceVariant }
          Repeater {
            model: screen.view.resultStays || []
            StayRow { row: modelData }
          }
        }
      }
    }
    CleanupMoveBar {
      id: doneBar
      objectName: "doneBar"
      visible: screen.phase === "finished"
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      inset: body.inset
      buttonName: "doneButton"
      label: "Done"
      autofocus: true
      onActivated: screen.back()
    }
  }
}

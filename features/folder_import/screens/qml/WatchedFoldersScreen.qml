import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The page at "/settings/folders": one tile per watched folder with its state at a glance, the
// selection bar, and adding, rescanning and removing folders. All state lives in the model.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  color: Theme.surface
  objectName: "watchedFoldersScreen"
  focus: true

  readonly property var tiles: model ? model.tiles : []
  readonly property bool selecting: model ? model.selecting : false

  Keys.onPressed: (event) => {
    if (!model) return
    if (event.key === Qt.Key_A && (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) {
      model.selectAll()
      event.accepted = true
    } else if (event.key === Qt.Key_Escape && selecting) {
      model.clearSelection()
      event.accepted = true
    }
  }

  function askToRemove(id) {
    const ids = model.removalIds(id)
    if (ids.length === 0) return
    Dialogs.confirmDialog(screen, {
      title: model.removalTitle(ids),
      text: model.removalText(ids),
      confirmLabel: "Remove",
      destructive: true
    }, (yes) => { if (yes && screen.model) screen.model.remove(ids) })
  }

  // Questions about a folder being added need a screen to ask them on.
  property QtObject openedOn: null
  function attachModel() {
    if (openedOn === model) return
    if (openedOn) openedOn.viewClosed()
    openedOn = model
    if (model) model.viewOpened()
  }
  onModelChanged: attachModel()
  Component.onCompleted: attachModel()
  Component.onDestruction: if (openedOn) openedOn.viewClosed()

  Connections {
    target: screen.model
    function onQuestionAsked() {
      const question = screen.model.question
      Dialogs.showAppDialog(screen, contentDialog, {
        title: question.title,
        text: question.text,
        photosLine: question.photosLine,
        filesLine: question.filesLine
      }, (value) => { if (screen.model) screen.model.answerContent(value === undefined ? "" : value) })
    }
  }

  Component {
    id: contentDialog
    FolderContentDialog {}
  }

  function openPicker() {
    if (screen.model) screen.model.chooseFolder()
  }

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56

    RowLayout {
      anchors.fill: parent
      spacing: 4
      opacity: screen.selecting ? 0 : 1
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.stateMs } }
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
        text: "Watched folders"
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      AppMenuButton {
        objectName: "addFolderButton"
        iconName: "create_new_folder"
        tooltip: "Add folder"
        onClicked: screen.openPicker()
      }
      AppMenuButton {
        objectName: "rescanAllButton"
        Layout.rightMargin: 8
        iconName: "refresh"
        tooltip: "Rescan all"
        enabled: screen.model && !screen.model.scanRunning && screen.tiles.length > 0
        onClicked: screen.model.rescanAll()
      }
    }

    RowLayout {
      anchors.fill: parent
      spacing: 4
      opacity: screen.selecting ? 1 : 0
      visible: opacity > 0
      Behavior on opacity { NumberAnimation { duration: Theme.stateMs } }
      AppMenuButton {
        objectName: "clearSelectionButton"
        Layout.leftMargin: 8
        iconName: "close"
        tooltip: "Clear selection"
        onClicked: screen.model.clearSelection()
      }
      OneLineText {
        Layout.leftMargin: 8
        Layout.fillWidth: true
        text: screen.model ? screen.model.selectionTitle : ""
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      AppMenuButton {
        objectName: "rescanSelectedButton"
        iconName: "refresh"
        tooltip: "Rescan"
        enabled: screen.model && !screen.model.scanRunning
        onClicked: screen.model.rescanSelected()
      }
      AppMenuButton {
        objectName: "removeSelectedButton"
        Layout.rightMargin: 8
        iconName: "folder_off"
        tooltip: "Remove"
        onClicked: screen.askToRemove("")
      }
    }
  }

  EmptyState {
    objectName: "noFolders"
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.model && screen.model.loaded && screen.tiles.length === 0 && screen.model.reading === ""
    iconName: "folder"
    title: "No watched folders"
    text: "New files upload while the app is open."
    action: AppButton {
      objectName: "emptyAddFolder"
      variant: "filled"
      text: "Add folder"
      onClicked: screen.openPicker()
    }
  }

  PageFrame {
    id: page
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.model && screen.model.loaded && (screen.tiles.length > 0 || screen.model.reading !== "")

    RowLayout {
      objectName: "readingRow"
      visible: screen.model && screen.model.reading !== ""
      Layout.fillWidth: true
      Layout.leftMargin: 16
      Layout.preferredHeight: 48
      spacing: 12
      AppSpinner { shown: parent.visible }
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        objectName: "readingText"
        text: screen.model ? screen.model.readingLine : ""
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        elide: Text.ElideRight
      }
    }

    Repeater {
      model: screen.tiles
      delegate: FolderTile {
        Layout.fillWidth: true
        tile: modelData
        tileIndex: index
        selecting: screen.selecting
        onTapped: (modifiers) => screen.model.tapTile(tileIndex, modifiers)
        onLongPressed: screen.model.toggleAt(tileIndex)
        onChosen: (action) => {
          const id = tile.id
          if (action === "rescan") screen.model.rescan(id)
          else if (action === "reimport") screen.model.reimport(id)
          else if (action === "compare") screen.model.compare(id)
          else if (action === "watch") screen.model.toggleWatch(id)
          else if (action === "retry") screen.model.retryFailed(id)
          else if (action === "seeWhy") screen.model.seeWhy()
          else if (action === "free") AppRoot.shell && AppRoot.shell.push("/settings/folders/free/" + id)
          else if (action === "stop") screen.askToRemove(id)
        }
      }
    }

    AppRow {
      objectName: "cleanUpRow"
      visible: screen.tiles.length > 0
      Layout.fillWidth: true
      title: "Clean up"
      iconName: "cleaning_services"
      chevron: true
      tap: () => screen.model.cleanUp()
    }
  }
}

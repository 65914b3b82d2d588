import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Upload

// "Not in the library yet": the photos the library never had, to upload or leave out.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  signal back()
  signal toast(string text)
  color: Theme.surface
  objectName: "notInLibraryScreen"

  Connections {
    target: screen.model
    function onToast(text) { screen.toast(text) }
    function onAskLeaveOut(title, text) {
      Dialogs.confirmDialog(screen, {title: title, text: text, confirmLabel: "Leave out"}, (yes) => {
        if (yes && screen.model) screen.model.confirmLeaveOut()
      })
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
      contentItem: Icon {
        name: "arrow_back"
        size: 22
      }
      background: ToolBackground { radius: 20 }
    }
    OneLineText {
      Layout.leftMargin: screen.canGoBack ? 8 : 16
      Layout.fillWidth: true
      text: "Not in the library yet"
      font: Theme.titleLarge
      color: Theme.onSurface
    }
    AppButton {
      objectName: "selectAll"
      Layout.rightMargin: 8
      visible: text !== ""
      text: screen.model ? screen.model.selectAction : ""
      onClicked: screen.model.toggleAll()
    }
  }

  // The spinner shows itself after a moment; it exists only until the first load ends.
  Loader {
    anchors.centerIn: parent
    active: screen.model === null || !screen.model.loaded
    sourceComponent: AppSpinner {}
  }

  Item {
    id: body
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: screen.model !== null && screen.model.loaded
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
    readonly property bool hasRows: screen.model !== null && screen.model.rowCount > 0

    Text {
      id: explanation
      textFormat: Text.PlainText
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.leftMargin: 16
      anchors.rightMargin: 16
      text: screen.model ? screen.model.explanation : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }

    GridView {
      id: grid
      objectName: "reviewGrid"
      visible: body.hasRows
      anchors.top: explanation.bottom
      anchors.topMargin: 12
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.leftMargin: 12
      anchors.rightMargin: 12
      anchors.bottom: bottomBar.top
      clip: true
      boundsBehavior: Flickable.StopAtBounds
      ScrollBar.vertical: AppScrollBar {}
      // Cells of at most 128 across, 8 apart, a little taller than wide.
      readonly property int columns: Math.max(1, Math.ceil((width + 8) / (128 + 8)))
      cellWidth: Math.floor(width / columns)
      cellHeight: Math.floor((cellWidth - 8) / 0.82) + 8
      model: screen.model ? screen.model.tiles : null
      delegate: Item {
        id: cell
        required property var model
        objectName: "tile" + model.id
        width: grid.cellWidth
        height: grid.cellHeight
        Item {
          x: 4
          y: 4
          width: cell.width - 8
          height: cell.height - 8
          Rectangle {
            id: preview
            width: parent.width
            height: parent.height - label.height - 4
            radius: 10
            color: Theme.surfaceContainerHighest
            border.width: cell.model.selected ? 3 : 0
            border.color: Theme.primary
            UploadIcon {
              anchors.centerIn: parent
              width: 32
              height: 32
              name: cell.model.video ? "video" : "image"
              ink: Theme.onSurfaceVariant
            }
            // The check mark at the top right: filled when selected, an empty white circle otherwise.
            Rectangle {
              anchors.top: parent.top
              anchors.right: parent.right
              anchors.margins: 6
              width: 22
              height: 22
              radius: 11
              color: cell.model.selected ? Theme.primary : "transparent"
              border.width: cell.model.selected ? 0 : 2
              border.color: "white"
              // A light shade keeps the white ring visible on a light placeholder or photo.
              Rectangle {
                anchors.fill: parent
                radius: parent.radius
                visible: !cell.model.selected
                color: Theme.scrim
                opacity: 0.36
                z: -1
              }
              UploadIcon {
                anchors.centerIn: parent
                width: 16
                height: 16
                visible: cell.model.selected
                name: "check"
                ink: Theme.onPrimary
              }
            }
            Rectangle {
              visible: cell.model.video
              anchors.left: parent.left
              anchors.bottom: parent.bottom
              anchors.margins: 6
              width: 22
              height: 22
              radius: 11
              color: Theme.scrim
              UploadIcon {
                anchors.centerIn: parent
                width: 14
                height: 14
                name: "play"
                ink: "white"
              }
            }
          }
          OneLineText {
            id: label
            anchors.bottom: parent.bottom
            width: parent.width
            text: cell.model.label
            font: Theme.labelSmall
            color: Theme.onSurfaceVariant
          }
        }
        TapHandler { onTapped: screen.model.toggle(cell.model.id) }
      }
    }

    UploadEmptyState {
      visible: !body.hasRows
      anchors.top: explanation.bottom
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      icon: "checkCircle"
      title: screen.model ? screen.model.emptyTitle : ""
      text: screen.model ? screen.model.emptyText : ""
    }

    RowLayout {
      id: bottomBar
      visible: body.hasRows
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      anchors.margins: 16
      height: body.hasRows ? 40 : 0
      spacing: 12
      AppButton {
        objectName: "leaveOut"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        variant: "outlined"
        enabled: screen.model !== null && !screen.model.busy
        text: screen.model ? screen.model.leaveOutLabel : ""
        onClicked: screen.model.leaveOut()
      }
      AppButton {
        objectName: "uploadReviewed"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        variant: "filled"
        enabled: screen.model !== null && !screen.model.busy
        text: screen.model ? screen.model.uploadLabel : ""
        onClicked: screen.model.upload()
      }
    }
  }
}

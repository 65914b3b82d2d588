import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Links

// What visitors sent through one link: tap to pick some, then add them to an album or discard them.
// `model` is a ContribReviewModel; the sheet closes once the whole batch was handled.
AppDialog {
  id: sheet
  property QtObject model: null
  maxWidth: 720
  minWidth: 360
  scrollable: false

  Connections {
    target: sheet.model
    function onCloseWanted() { sheet.finish(true) }
  }

  Text {
    objectName: "reviewHeadline"
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    maximumLineCount: 3
    elide: Text.ElideRight
    text: sheet.model ? sheet.model.headline : ""
    font: Theme.titleMedium
    color: Theme.onSurface
  }
  Text {
    Layout.fillWidth: true
    Layout.topMargin: 4
    visible: text !== ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    maximumLineCount: 3
    elide: Text.ElideRight
    text: sheet.model ? sheet.model.throughText : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
  }
  Text {
    Layout.fillWidth: true
    Layout.topMargin: 4
    visible: text !== ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    text: sheet.model ? sheet.model.heldText : ""
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
  }
  GridView {
    id: grid
    objectName: "reviewGrid"
    Layout.fillWidth: true
    Layout.topMargin: 12
    visible: sheet.model !== null && !sheet.model.empty
    readonly property int columns: Math.max(1, Math.ceil((width + 4) / 144))
    cellWidth: width / columns
    cellHeight: cellWidth
    Layout.preferredHeight: Math.min(Math.ceil(count / columns) * cellHeight,
                                     (sheet.parent ? sheet.parent.height : 600) * 0.55)
    clip: true
    model: sheet.model ? sheet.model.tiles : []
    delegate: AbstractButton {
      id: tile
      required property var modelData
      width: grid.cellWidth - 4
      height: grid.cellHeight - 4
      checkable: false
      Accessible.name: modelData.name
      Accessible.checked: modelData.selected
      onClicked: if (sheet.model && !sheet.model.busy) sheet.model.toggle(modelData.object)
      background: Rectangle {
        radius: 6
        color: Theme.surfaceContainerHighest
        Icon {
          anchors.centerIn: parent
          // Under the picture, which covers it once decoded; a file that is no picture stays clear.
          name: tile.modelData.video ? "movie" : "image"
          size: 32
          color: Theme.onSurfaceVariant
        }
        ContribPicture {
          id: picture
          objectName: "contribPicture"
          anchors.fill: parent
          visible: !tile.modelData.video
          path: tile.modelData.video ? "" : tile.modelData.path
          pixelSize: Math.round(140 * Screen.devicePixelRatio)
          opacity: ready ? 1 : 0
          Behavior on opacity { NumberAnimation { duration: Theme.motion(180); easing.type: Easing.OutQuad } }
        }
        Rectangle {
          anchors.fill: parent
          radius: 6
          color: "transparent"
          border.width: 3
          border.color: Theme.primary
          opacity: tile.modelData.selected ? 1 : 0
          Behavior on opacity { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
          Icon {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            name: "check_circle"
            size: 22
            color: Theme.primary
          }
        }
      }
    }
  }

  actions: [
    AppButton {
      objectName: "reviewDiscard"
      visible: sheet.model !== null && !sheet.model.empty
      text: sheet.model ? sheet.model.discardLabel : ""
      destructive: true
      enabled: sheet.model !== null && !sheet.model.busy
      onClicked: sheet.model.discard()
    },
    AppButton {
      objectName: "reviewAdd"
      visible: sheet.model !== null && !sheet.model.empty
      variant: "filled"
      text: sheet.model ? sheet.model.addLabel : ""
      enabled: sheet.model !== null && !sheet.model.busy
      DialogRole.kind: DialogRole.Action
      onClicked: sheet.model.add()
    },
    AppButton {
      visible: sheet.model === null || sheet.model.empty
      text: "Close"
      DialogRole.kind: DialogRole.Cancel
      onClicked: sheet.finish(undefined)
    }
  ]
}

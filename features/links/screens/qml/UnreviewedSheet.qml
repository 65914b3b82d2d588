import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Library
import Ombrel.Links

// The files that joined a link's album without asking and still carry "New from a link": tap to pick
// some, then keep them or remove them. `model` is an UnreviewedModel; the sheet stays open until closed.
AppDialog {
  id: sheet
  property QtObject model: null
  maxWidth: 720
  minWidth: 360
  scrollable: false

  Text {
    objectName: "unreviewedHeadline"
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
    text: sheet.model ? sheet.model.explanation : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
  }
  GridView {
    id: grid
    objectName: "unreviewedGrid"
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
      Accessible.name: "Photo"
      Accessible.checked: modelData.selected
      onClicked: if (sheet.model && !sheet.model.busy) sheet.model.toggle(modelData.id)
      background: Rectangle {
        radius: 6
        color: Theme.surfaceContainerHighest
        clip: true
        // Under the thumbnail, which covers it once in; a missing or broken one leaves it showing.
        Icon {
          anchors.centerIn: parent
          name: "image"
          size: 32
          color: Theme.onSurfaceVariant
        }
        ThumbLoader {
          id: thumb
          fileId: tile.modelData.id
          pixelWidth: Math.round(140 * Screen.devicePixelRatio)
        }
        ThumbPicture {
          objectName: "unreviewedPicture"
          anchors.fill: parent
          loader: thumb
          radius: 6
          visible: thumb.state === ThumbLoader.Picture
          opacity: visible ? 1 : 0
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
      objectName: "unreviewedRemove"
      visible: sheet.model !== null && !sheet.model.empty
      text: sheet.model ? sheet.model.removeLabel : ""
      destructive: true
      enabled: sheet.model !== null && !sheet.model.busy
      onClicked: sheet.model.remove()
    },
    AppButton {
      objectName: "unreviewedKeep"
      visible: sheet.model !== null && !sheet.model.empty
      variant: "filled"
      text: sheet.model ? sheet.model.keepLabel : ""
      enabled: sheet.model !== null && !sheet.model.busy
      DialogRole.kind: DialogRole.Action
      onClicked: sheet.model.keep()
    },
    AppButton {
      visible: sheet.model === null || sheet.model.empty
      text: "Close"
      DialogRole.kind: DialogRole.Cancel
      onClicked: sheet.finish(undefined)
    }
  ]
}

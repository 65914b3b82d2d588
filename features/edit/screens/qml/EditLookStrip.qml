import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Edit

// The looks: "None" and each look as a small toned preview; the chosen one is framed.
ListView {
  id: strip
  property QtObject controller
  orientation: ListView.Horizontal
  spacing: 8
  height: 92
  clip: true
  boundsBehavior: Flickable.StopAtBounds
  model: controller ? controller.lookTileModel : null
  delegate: Item {
    id: tile
    required property var model
    required property int index
    width: 64
    height: 92
    Accessible.role: Accessible.Button
    Accessible.name: model.label
    Accessible.checkable: true
    Accessible.checked: model.selected
    Rectangle {
      id: framed
      width: 64
      height: 64
      radius: 8
      color: "transparent"
      border.width: 2
      border.color: tile.model.selected ? DarkTheme.primary : "transparent"
      Behavior on border.color { ColorAnimation { duration: DarkTheme.reducedMotion ? 0 : 150 } }
      Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        radius: 6
        color: DarkTheme.surfaceContainer
        clip: true
        EditPicture {
          anchors.fill: parent
          // The serial ties the binding to each new drawing of the tile.
          image: tile.model.hasImage && tile.model.serial >= 0 ? strip.controller.tileImage(tile.index)
                                                               : strip.controller.picture
          frame: Qt.rect(0, 0, width, height)
          visible: tile.model.hasImage
        }
      }
    }
    Text {
      y: 68
      width: 64
      textFormat: Text.PlainText
      text: tile.model.label
      horizontalAlignment: Text.AlignHCenter
      maximumLineCount: 2
      wrapMode: Text.Wrap
      elide: Text.ElideRight
      font: DarkTheme.labelSmall
      color: tile.model.selected ? DarkTheme.primary : DarkTheme.onSurfaceVariant
    }
    TapHandler { onTapped: strip.controller.pickLook(tile.index - 1) }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Calendar

// Picks a month to jump to: the years with photos on the left, the selected year's months on the right.
// Closes with { year, month }, or with nothing on a tap outside.
AppDialog {
  id: dialog
  property var model: null
  readonly property var sizes: model ? model.sizes(parent ? parent.width : 400,
                                                   parent ? parent.height : 600, Screen.devicePixelRatio)
                                     : ({ width: 0, tile: 0, height: 0, decodeSize: 0 })
  minWidth: sizes.width
  maxWidth: sizes.width
  padding: 12
  topPadding: 12
  bottomPadding: 12
  scrollable: false

  Item {
    objectName: "jumpDialogBody"
    implicitWidth: dialog.sizes.width - 24
    implicitHeight: dialog.sizes.height - 24
    focus: true
    Keys.onPressed: (event) => {
      if (!dialog.model) return
      if (event.key === Qt.Key_PageUp) { dialog.model.stepYear(-1); event.accepted = true }
      else if (event.key === Qt.Key_PageDown) { dialog.model.stepYear(1); event.accepted = true }
    }

    ListView {
      id: yearColumn
      objectName: "jumpYears"
      width: 72
      height: parent.height
      clip: true
      model: dialog.model ? dialog.model.years : []
      boundsBehavior: Flickable.StopAtBounds
      Component.onCompleted: if (dialog.model) contentY = Math.max(0, Math.min(
          dialog.model.selectedIndex * 36, contentHeight - height))
      delegate: Rectangle {
        required property var modelData
        readonly property bool selected: dialog.model && modelData === dialog.model.selectedYear
        objectName: "jumpYear" + modelData
        width: 72
        height: 36
        radius: 18
        color: selected ? Theme.secondaryContainer : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: String(modelData)
        Text {
          anchors.centerIn: parent
          textFormat: Text.PlainText
          text: String(modelData)
          font: Theme.labelLarge
          color: parent.selected ? Theme.onSecondaryContainer : Theme.onSurface
        }
        MouseArea {
          anchors.fill: parent
          cursorShape: Qt.PointingHandCursor
          onClicked: dialog.model.selectYear(modelData)
        }
      }
    }

    Flickable {
      id: monthArea
      x: 84
      width: parent.width - 84
      height: parent.height
      contentHeight: monthGrid.height
      clip: true
      boundsBehavior: Flickable.StopAtBounds

      Grid {
        id: monthGrid
        objectName: "jumpMonths"
        columns: 3
        spacing: 8
        opacity: 1
        Repeater {
          model: dialog.model ? dialog.model.months : []
          delegate: Item {
            id: tile
            required property var modelData
            width: dialog.sizes.tile
            height: dialog.sizes.tile
            objectName: "jumpMonth" + modelData.month

            Loader {
              anchors.fill: parent
              sourceComponent: tile.modelData.coverId !== "" ? coverTile : plainTile
            }
            Component {
              id: coverTile
              CoverCell {
                coverId: tile.modelData.coverId
                cacheSize: dialog.sizes.decodeSize
                label: tile.modelData.label
                highlighted: tile.modelData.highlighted
                autofocus: tile.modelData.autofocus
                onTapped: dialog.finish(dialog.model.pick(tile.modelData.month))
                Text {
                  x: 8
                  width: parent.width - 16
                  y: parent.height - height - 6
                  textFormat: Text.PlainText
                  text: tile.modelData.shortName
                  font.family: Theme.labelLarge.family
                  font.pixelSize: Theme.labelLarge.pixelSize
                  font.bold: true
                  color: "white"
                  wrapMode: Text.Wrap
                  maximumLineCount: 2
                  elide: Text.ElideRight
                }
              }
            }
            Component {
              id: plainTile
              Rectangle {
                radius: 10
                color: Theme.surfaceContainerHighest
                Accessible.role: Accessible.Button
                Accessible.name: tile.modelData.label
                Text {
                  x: 8
                  width: parent.width - 16
                  y: parent.height - height - 6
                  textFormat: Text.PlainText
                  text: tile.modelData.shortName
                  font: Theme.labelLarge
                  color: Theme.onSurfaceVariant
                  wrapMode: Text.Wrap
                  maximumLineCount: 2
                  elide: Text.ElideRight
                }
                MouseArea {
                  anchors.fill: parent
                  onClicked: dialog.finish(dialog.model.pick(tile.modelData.month))
                }
              }
            }
          }
        }
      }
    }
  }
}

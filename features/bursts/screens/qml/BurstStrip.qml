import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Library
import Ombrel.TimelineBars

// The row of all frames: which side shows which, the keep check of each, and the proposed frame.
Flickable {
  id: strip
  property QtObject ctl
  property bool narrow: false
  readonly property real tile: narrow ? 60 : 72
  height: tile + 8
  contentWidth: Math.max(width, row.width)
  contentHeight: height
  clip: true
  boundsBehavior: Flickable.StopAtBounds
  flickableDirection: Flickable.HorizontalFlick

  function bringIntoView(index) {
    const count = row.tiles.length
    if (count < 1) return
    const extent = Math.max(0, contentWidth - width)
    const item = (extent + width) / count
    const start = index * item
    let to = -1
    if (start < contentX) to = Math.max(0, start - item / 2)
    else if (start + item > contentX + width) to = Math.min(extent, start + 1.5 * item - width)
    if (to < 0) return
    if (Theme.reducedMotion) contentX = to
    else {
      scroll.to = to
      scroll.restart()
    }
  }
  NumberAnimation {
    id: scroll
    target: strip
    property: "contentX"
    duration: Theme.motion(200)
    easing.type: Easing.OutCubic
  }

  Row {
    id: row
    x: Math.max(0, (strip.width - width) / 2)
    y: 4
    spacing: 8
    // The tiles read once a change; the model is only their count, so that a step changes the tiles
    // instead of making them again.
    readonly property var tiles: strip.ctl ? strip.ctl.tiles : []
    // What a delegate past the end reads in the moment before the repeater drops it.
    readonly property var noTile: ({
      index: -1, fileId: "", kept: false, shown: false, highlighted: false, letters: "", number: 0,
      suggested: false, label: "", checkTooltip: ""
    })
    Repeater {
      model: row.tiles.length
      delegate: Item {
        id: tileItem
        required property int index
        readonly property var modelData: index < row.tiles.length ? row.tiles[index] : row.noTile
        objectName: "stripTile " + modelData.index
        width: strip.tile
        height: strip.tile
        Accessible.role: Accessible.Button
        Accessible.name: modelData.label
        Accessible.selected: modelData.shown

        CachedThumb {
          anchors.fill: parent
          fileId: tileItem.modelData.fileId
          fit: ThumbLoader.Cover
          radius: 6
          opacity: tileItem.modelData.kept ? 1 : 0.45
          Behavior on opacity { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
        }
        Rectangle {
          anchors.fill: parent
          radius: 6
          color: "transparent"
          border.width: tileItem.modelData.shown ? 2 : 0
          border.color: tileItem.modelData.highlighted ? Theme.primary : Theme.onSurfaceVariant
        }
        PhotoPill {
          objectName: "tileLetters"
          visible: tileItem.modelData.letters !== ""
          x: 4
          y: 4
          background: tileItem.modelData.highlighted ? Theme.primary : Theme.scrim
          Text {
            textFormat: Text.PlainText
            text: tileItem.modelData.letters
            font.family: Theme.labelSmall.family
            font.pixelSize: Math.min(Theme.labelSmall.pixelSize, 11 * 1.4)
            font.weight: Font.DemiBold
            color: tileItem.modelData.highlighted ? Theme.onPrimary : Theme.onViewer
          }
        }
        PhotoPill {
          x: 4
          anchors.bottom: parent.bottom
          anchors.bottomMargin: 4
          text: String(tileItem.modelData.number)
        }
        FadeIn {
          visible: tileItem.modelData.suggested
          armed: visible
          anchors.right: parent.right
          anchors.bottom: parent.bottom
          anchors.margins: 4
          width: 16
          height: 16
          Icon {
            name: "auto_awesome"
            size: 16
            color: Theme.onViewer
            ToolTip.visible: suggestMouse.containsMouse
            ToolTip.text: "Suggested"
            MouseArea { id: suggestMouse; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
          }
        }
        MouseArea {
          anchors.fill: parent
          cursorShape: Qt.PointingHandCursor
          onClicked: strip.ctl.showInHighlighted(tileItem.modelData.index)
        }
        // The keep check.
        Rectangle {
          objectName: "tileCheck"
          anchors.right: parent.right
          anchors.top: parent.top
          anchors.margins: 4
          width: 20
          height: 20
          radius: 10
          color: tileItem.modelData.kept ? Theme.primary : Theme.withOpacity(Theme.viewerBackdrop, 0.55)
          border.width: tileItem.modelData.kept ? 0 : 1.5
          border.color: Theme.onViewer
          Icon {
            anchors.centerIn: parent
            visible: tileItem.modelData.kept
            name: "check"
            size: 14
            color: Theme.onPrimary
          }
          ToolTip.visible: checkMouse.containsMouse
          ToolTip.text: tileItem.modelData.checkTooltip
          MouseArea {
            id: checkMouse
            anchors.fill: parent
            anchors.margins: -4
            hoverEnabled: true
            onClicked: strip.ctl.toggleKeep(tileItem.modelData.fileId)
          }
        }
      }
    }
  }
}

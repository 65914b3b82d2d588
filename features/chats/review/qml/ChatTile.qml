import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.ChatReview

// One photo or video of a chat: veiled when it stays out, framed and checked when ticked, with badges.
Item {
  id: root
  property var tile: ({})
  property QtObject review: null
  // Off while the tile is given another photo: it shows its state at once.
  property bool animate: true
  signal tapped()
  signal detailsAsked()
  readonly property bool selected: root.tile.selected === true
  readonly property bool veiled: !selected && root.tile.copyAdded !== true

  Accessible.role: Accessible.Button
  Accessible.name: root.tile.accessibleName || ""
  Accessible.checked: root.selected

  // The fallback, hidden once the picture covers it.
  Rectangle {
    anchors.fill: parent
    visible: picture.opacity < 1
    color: Theme.surfaceContainerHighest
    Icon {
      anchors.centerIn: parent
      visible: !picture.loaded
      name: root.tile.video ? "movie" : "image"
      size: 28
      color: Theme.onSurfaceVariant
    }
  }
  ChatTilePicture {
    id: picture
    anchors.fill: parent
    path: root.tile.path || ""
    video: root.tile.video === true
    review: root.review
    decodeWidth: Math.round(132 * Screen.devicePixelRatio)
    marks: tileMarks
    opacity: loaded ? 1 : 0
    Behavior on opacity { enabled: root.animate && picture.late; NumberAnimation { duration: Theme.motion(180) } }
  }
  ChatTileMarks {
    id: tileMarks
    anchors.fill: parent
    standalone: picture.opacity < 1
    veil: root.veiled ? 1 : 0
    mark: root.selected ? 1 : 0
    veilColor: Theme.viewerBackdrop
    markColor: Theme.primary
    checkColor: Theme.onPrimary
    Behavior on veil { enabled: root.animate; NumberAnimation { duration: Theme.motion(120) } }
    Behavior on mark { enabled: root.animate; NumberAnimation { duration: Theme.motion(120) } }
  }
  Row {
    anchors.left: parent.left
    anchors.bottom: parent.bottom
    anchors.margins: 4
    spacing: 4
    Repeater {
      model: root.tile.badges || []
      delegate: Rectangle {
        required property var modelData
        width: 24
        height: 24
        radius: 12
        color: Theme.withOpacity(Theme.viewerBackdrop, 0.6)
        Icon { anchors.centerIn: parent; name: modelData.icon; size: 16; color: Theme.onViewer }
        HoverHandler { id: badgeHover }
        ToolTip.visible: badgeHover.hovered
        ToolTip.text: modelData.label
      }
    }
  }
  MouseArea {
    anchors.fill: parent
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onClicked: (mouse) => { if (mouse.button === Qt.RightButton) root.detailsAsked(); else root.tapped() }
    onPressAndHold: root.detailsAsked()
  }
}

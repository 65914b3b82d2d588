import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.ChatReview

// One photo or video of a chat: veiled when it stays out, framed and checked when ticked, with badges.
Item {
  id: root
  property var tile: ({})
  property QtObject review: null
  signal tapped()
  signal detailsAsked()
  readonly property bool selected: root.tile.selected === true
  readonly property bool veiled: !selected && root.tile.copyAdded !== true

  Accessible.role: Accessible.Button
  Accessible.name: root.tile.accessibleName || ""
  Accessible.checked: root.selected

  Rectangle {
    anchors.fill: parent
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
    opacity: loaded ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
  }
  Rectangle {
    anchors.fill: parent
    color: Theme.viewerBackdrop
    opacity: root.veiled ? 0.55 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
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
  Item {
    anchors.fill: parent
    opacity: root.selected ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
    Rectangle { anchors.fill: parent; color: "transparent"; border.width: 3; border.color: Theme.primary }
    Rectangle {
      anchors.top: parent.top
      anchors.right: parent.right
      anchors.margins: 6
      width: 22
      height: 22
      radius: 11
      color: Theme.primary
      Icon { anchors.centerIn: parent; name: "check"; size: 16; color: Theme.onPrimary }
    }
  }
  MouseArea {
    anchors.fill: parent
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onClicked: (mouse) => { if (mouse.button === Qt.RightButton) root.detailsAsked(); else root.tapped() }
    onPressAndHold: root.detailsAsked()
  }
}

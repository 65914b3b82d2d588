import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// In the viewer of an album: makes the shown photo the album's cover; shows when it already is.
ToolButton {
  id: button
  objectName: "albumCoverButton"
  property QtObject covers
  property string albumId: ""
  property string fileId: ""
  readonly property bool isCover: covers && covers.revision >= 0 ? covers.isCover(albumId, fileId) : false
  implicitWidth: 40
  implicitHeight: 40
  focusPolicy: Qt.NoFocus
  enabled: !isCover
  Accessible.name: isCover ? "This is the album cover" : "Use as album cover"
  ToolTip.visible: hovered
  ToolTip.text: isCover ? "This is the album cover" : "Use as album cover (C)"
  ToolTip.delay: Theme.tooltipDelayMs
  onClicked: if (covers) covers.use(albumId, fileId)
  contentItem: Item {
    Icon {
      anchors.centerIn: parent
      name: "photo_album"
      size: 24
      color: "white"
      opacity: button.isCover ? 1 : 0
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
    }
    Icon {
      anchors.centerIn: parent
      name: "add_photo_alternate"
      size: 24
      color: Theme.onViewer
      opacity: button.isCover ? 0 : 1
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
    }
  }
  background: Rectangle { radius: 20; color: button.hovered && button.enabled ? Theme.withOpacity(Theme.onViewer, 0.12) : "transparent" }
}

import QtQuick
import Ombrel.Ui
import Ombrel.Library

// A file's small picture in a list: its type icon at first, then, a moment after it settles (so a fast
// scroll decodes nothing), the file itself when it is a picture, else the library's thumbnail.
Rectangle {
  id: thumb
  objectName: "cleanupThumb"
  property string icon: "insert_drive_file"
  property url pictureUrl: ""
  property string fileId: ""
  property string path: ""
  property bool ready: false
  radius: 6
  color: Theme.surfaceContainerHighest
  clip: true

  onPathChanged: { ready = false; settle.restart() }
  Component.onCompleted: settle.start()
  Timer { id: settle; interval: 120; onTriggered: thumb.ready = true }

  Icon {
    anchors.centerIn: parent
    visible: !local.visible && !library.visible
    name: thumb.icon
    size: 20
    color: Theme.onSurfaceVariant
  }
  Image {
    id: local
    anchors.fill: parent
    visible: status === Image.Ready
    source: thumb.ready ? thumb.pictureUrl : ""
    sourceSize.width: Math.round(36 * Screen.devicePixelRatio)
    fillMode: Image.PreserveAspectCrop
    asynchronous: true
  }
  CachedThumb {
    id: library
    anchors.fill: parent
    visible: thumb.ready && thumb.fileId !== "" && (thumb.pictureUrl.toString() === "" || local.status === Image.Error)
    fileId: visible ? thumb.fileId : ""
    radius: 6
  }
}

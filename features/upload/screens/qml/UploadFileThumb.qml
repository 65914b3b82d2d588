import QtQuick
import Ombrel.Ui
import Ombrel.Upload

// A file's 44 × 44 square: its kind's icon on a tinted square.
Rectangle {
  property string icon: "file"
  implicitWidth: 44
  implicitHeight: 44
  radius: 10
  color: Theme.surfaceContainerHighest
  UploadIcon {
    anchors.centerIn: parent
    width: 22
    height: 22
    name: parent.icon
    ink: Theme.onSurfaceVariant
  }
}

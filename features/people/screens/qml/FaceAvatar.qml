import QtQuick
import Ombrel.Ui
import Ombrel.People

// One face as a round crop, `size` across: the filled circle while the crop is made, the crop fading in
// once, or a person outline when there is none.
Item {
  id: root
  property string faceId: ""
  property real size: 40
  // Set by lists that scroll too fast for fades.
  property bool instant: false
  readonly property int state: crop.state
  width: size
  height: size
  Accessible.ignored: true

  FaceAvatarSource {
    id: crop
    faceId: root.faceId
  }

  Rectangle {
    anchors.fill: parent
    radius: width / 2
    color: Theme.surfaceContainerHighest
  }

  Loader {
    anchors.fill: parent
    active: crop.state === FaceAvatarSource.Picture
    // A new face starts a new fade.
    sourceComponent: FadeIn {
      instant: root.instant || crop.immediate
      FaceCropCircle {
        width: root.size
        height: root.size
        source: crop
      }
    }
  }

  Loader {
    anchors.centerIn: parent
    active: crop.state === FaceAvatarSource.NoCrop
    sourceComponent: FadeIn {
      instant: root.instant
      Icon {
        name: "person_outline"
        size: root.size / 2
        color: Theme.onSurfaceVariant
      }
    }
  }
}

import QtQuick
import Ombrel.Ui
import Ombrel.Library

// A square cut from one photo with labels over a shade, a focus ring and a tap action; pages opened with
// the same tag grow out of it.
FocusScope {
  id: cell
  property string coverId: ""
  property int cacheSize: 0
  property string label: ""
  property bool shadeFromTop: false
  property bool autofocus: false
  property bool highlighted: false
  property string tag: ""
  default property alias overlays: overlayLayer.data
  signal tapped()

  activeFocusOnTab: true
  Accessible.role: Accessible.Button
  Accessible.name: label
  Accessible.onPressAction: cell.tapped()
  Keys.onReturnPressed: cell.tapped()
  Keys.onEnterPressed: cell.tapped()
  Keys.onSpacePressed: cell.tapped()
  Component.onCompleted: if (autofocus) forceActiveFocus()

  ContainerSource {
    anchors.fill: parent
    tag: cell.tag
    radius: 10

    Item {
      width: cell.width
      height: cell.height

      Rectangle {
        id: mask
        anchors.fill: parent
        radius: 10
        color: Theme.surfaceContainerHigh
        clip: true
        CachedThumb {
          anchors.fill: parent
          fileId: cell.coverId
          radius: 10
        }
        Rectangle {
          anchors.fill: parent
          radius: 10
          // The outer 30 % at the shaded edge is full scrim, fading out by the middle.
          gradient: Gradient {
            GradientStop { position: 0.0; color: cell.shadeFromTop ? Theme.scrim : "transparent" }
            GradientStop { position: cell.shadeFromTop ? 0.3 : 0.5; color: cell.shadeFromTop ? Theme.scrim : "transparent" }
            GradientStop { position: cell.shadeFromTop ? 0.5 : 0.7; color: cell.shadeFromTop ? "transparent" : Theme.scrim }
            GradientStop { position: 1.0; color: cell.shadeFromTop ? "transparent" : Theme.scrim }
          }
        }
      }
      Item {
        id: overlayLayer
        anchors.fill: parent
      }
    }
  }

  MouseArea {
    anchors.fill: parent
    cursorShape: Qt.PointingHandCursor
    onClicked: {
      cell.forceActiveFocus(Qt.MouseFocusReason)
      cell.tapped()
    }
  }

  Rectangle {
    objectName: "coverRing"
    anchors.fill: parent
    radius: 10
    color: "transparent"
    border.width: 2
    border.color: Theme.primary
    opacity: cell.highlighted || (cell.activeFocus && FocusHighlight.keyboardMode) ? 1 : 0
    Behavior on opacity {
      enabled: !Theme.reducedMotion
      NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic }
    }
  }
}

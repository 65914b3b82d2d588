import QtQuick
import Ombrel.Ui

// Hides everything of the window beneath it while the app lock covers it: the cover comes at once and
// fades out when it goes. It takes all pointer input while covered and lets it through while fading.
Item {
  id: root
  property bool covered: false
  default property alias content: holder.data

  Item {
    id: holder
    anchors.fill: parent
  }

  Rectangle {
    id: layer
    objectName: "appLockLayer"
    anchors.fill: parent
    color: Theme.surface
    visible: root.covered || opacity > 0

    LockIcon {
      id: lockIcon
      objectName: "appLockIcon"
      anchors.centerIn: parent
    }

    MouseArea {
      anchors.fill: parent
      enabled: root.covered
      hoverEnabled: true
      acceptedButtons: Qt.AllButtons
      onWheel: (wheel) => wheel.accepted = true
    }
  }

  // The reverse of an ease-out: the cover stays nearly whole at first, then goes quickly.
  NumberAnimation {
    id: fade
    target: layer
    property: "opacity"
    to: 0
    duration: Theme.motion(180)
    easing.type: Easing.InCubic
  }

  onCoveredChanged: {
    if (covered) {
      fade.stop()
      layer.opacity = 1
    } else {
      fade.start()
    }
  }
  Component.onCompleted: layer.opacity = covered ? 1 : 0
}

import QtQuick
import Ombrel.Ui

// Cross-fades when its key changes: the new content fades in during the second half of the duration
// while the old one fades out over 100 ms. `component` builds the content for the current key.
Item {
  id: switcher
  property var key
  property Component component
  property int duration: Theme.fadeMs
  property bool animateSize: false
  property Item current: null

  implicitWidth: current ? current.implicitWidth : 0
  implicitHeight: current ? current.implicitHeight : 0
  Behavior on implicitHeight {
    enabled: switcher.animateSize
    NumberAnimation { duration: Theme.motion(200); easing.type: Easing.InOutCubic }
  }

  function rebuild() {
    if (!component) return
    const old = current
    current = component.createObject(switcher, {opacity: old ? 0 : 1})
    if (old) {
      fadeIn.target = current
      fadeIn.restart()
      const out = fadeOutComponent.createObject(switcher, {target: old})
      out.start()
    }
  }
  onKeyChanged: rebuild()
  Component.onCompleted: rebuild()

  SequentialAnimation {
    id: fadeIn
    property Item target
    PauseAnimation { duration: Theme.motion(switcher.duration) / 2 }
    NumberAnimation {
      target: fadeIn.target; property: "opacity"; to: 1
      duration: Theme.motion(switcher.duration) / 2; easing.type: Easing.OutQuad
    }
  }
  Component {
    id: fadeOutComponent
    NumberAnimation {
      property: "opacity"; to: 0; duration: Theme.motion(100); easing.type: Easing.InQuad
      onFinished: { target.destroy(); destroy() }
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The kit's switch, in the palette's own colours: the track is the primary colour when on and an
// outlined container when off, so "on" reads at a glance in light and dark alike.
Switch {
  id: control
  indicator: Rectangle {
    implicitWidth: 44
    implicitHeight: 24
    x: control.leftPadding
    y: control.topPadding + (control.availableHeight - height) / 2
    radius: height / 2
    opacity: control.enabled ? 1 : 0.38
    color: control.checked ? Theme.primary : Theme.surfaceContainerHighest
    border.width: control.checked ? 0 : 2
    border.color: Theme.outline
    Behavior on color { ColorAnimation { duration: Theme.stateMs; easing.type: Easing.OutCubic } }

    // Around the thumb while the switch has the keyboard's focus.
    Rectangle {
      objectName: "switchFocusOverlay"
      anchors.centerIn: thumb
      width: 32
      height: 32
      radius: 16
      color: Theme.focusOverlay(control.visualFocus) ?? "transparent"
    }

    Rectangle {
      id: thumb
      width: control.checked || control.down ? 18 : 12
      height: width
      radius: width / 2
      x: control.checked ? parent.width - width - 3 : (parent.height - height) / 2 + 1
      y: (parent.height - height) / 2
      color: control.checked ? Theme.onPrimary : Theme.outline
      Behavior on x { NumberAnimation { duration: Theme.stateMs; easing.type: Easing.OutCubic } }
      Behavior on width { NumberAnimation { duration: Theme.stateMs; easing.type: Easing.OutCubic } }
    }
  }
}

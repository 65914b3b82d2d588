import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The kit's switch, in the palette's own colours: the track is the primary colour when on and an
// outlined container when off, so "on" reads at a glance in light and dark alike. Its label is in the
// palette's text colour, dimmed when the switch is off limits.
Switch {
  id: control
  font: Theme.bodyMedium
  // Without a label the indicator alone sets the height, at any text size.
  implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                           (text !== "" ? implicitContentHeight : 0) + topPadding + bottomPadding,
                           implicitIndicatorHeight + topPadding + bottomPadding)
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
      // A choice, not "??": compiled ahead, Qt 6.4 takes a colour held in a variant for undefined there.
      color: control.visualFocus ? Theme.focusOverlay(true) : "transparent"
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

  contentItem: Text {
    leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
    rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
    textFormat: Text.PlainText
    text: control.text
    font: control.font
    color: control.enabled ? Theme.onSurface : Theme.withOpacity(Theme.onSurface, 0.38)
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
  }
}

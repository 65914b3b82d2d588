import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The pause button of a work row in the form its state gives: "Try again" after a failure, "Resume" while
// paused, a pause icon otherwise. The forms cross-fade; the one shown takes the space, from the end.
Item {
  id: button
  // "retry", "resume", "pause" or "" (nothing).
  property string form: ""
  signal retryPressed()
  signal resumePressed()
  signal pausePressed()
  readonly property Item shownForm: form === "retry" ? retryButton : form === "resume" ? resumeButton
      : form === "pause" ? pauseButton : null

  implicitWidth: shownForm ? shownForm.implicitWidth : 0
  implicitHeight: 36

  AppButton {
    id: retryButton
    objectName: "workRetry"
    anchors.right: parent.right
    anchors.verticalCenter: parent.verticalCenter
    text: "Try again"
    opacity: button.form === "retry" ? 1 : 0
    visible: opacity > 0
    enabled: button.form === "retry"
    Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
    onClicked: button.retryPressed()
  }
  AppButton {
    id: resumeButton
    objectName: "workResume"
    anchors.right: parent.right
    anchors.verticalCenter: parent.verticalCenter
    text: "Resume"
    opacity: button.form === "resume" ? 1 : 0
    visible: opacity > 0
    enabled: button.form === "resume"
    Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
    onClicked: button.resumePressed()
  }
  ToolButton {
    id: pauseButton
    objectName: "workPause"
    anchors.right: parent.right
    anchors.verticalCenter: parent.verticalCenter
    implicitWidth: 40
    implicitHeight: 36
    opacity: button.form === "pause" ? 1 : 0
    visible: opacity > 0
    enabled: button.form === "pause"
    Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
    Accessible.name: "Pause"
    ToolTip.visible: hovered
    ToolTip.text: "Pause"
    ToolTip.delay: Theme.tooltipDelayMs
    onClicked: button.pausePressed()
    contentItem: Icon {
      name: "pause"
      size: 20
      color: Theme.onSurfaceVariant
    }
    background: Rectangle {
      radius: 18
      color: pauseButton.hovered ? Theme.hoverTint : "transparent"
      FocusRing {
        shown: pauseButton.activeFocus
        ringRadius: 18
      }
    }
  }
}

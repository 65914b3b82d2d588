import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import QtMultimedia
import Ombrel.Ui
import Ombrel.Library

// The trim screen over the whole window, dark whatever the appearance: the video, the selection's times
// and the film strip. The model holds every state and rule; this only lays them out.
Popup {
  id: screen
  property QtObject model: null
  signal finished(var value)

  parent: T.Overlay.overlay
  x: 0
  y: 0
  width: parent ? parent.width : 0
  height: parent ? parent.height : 0
  modal: true
  focus: true
  padding: 0
  closePolicy: Popup.NoAutoClose
  readonly property bool ready: model !== null && model.ready
  readonly property bool failed: model !== null && model.failed

  enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.motion(200); easing.type: Easing.OutCubic } }
  exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.motion(150); easing.type: Easing.InCubic } }
  T.Overlay.modal: Rectangle { color: Theme.viewerBackdrop }
  background: Rectangle { color: Theme.viewerBackdrop }

  Connections {
    target: screen.model
    function onFinished() { screen.close() }
  }
  onClosed: finished(undefined)
  // The screen itself holds the keys, above all its controls.
  onOpened: scope.forceActiveFocus()

  contentItem: FocusScope {
    id: scope
    objectName: "trimScreen"
    Keys.onPressed: (event) => {
      event.accepted = screen.model.handleKey(event.key, event.modifiers, event.isAutoRepeat)
          || keys.handleKey(event.key, event.modifiers, event.isAutoRepeat, event.text)
    }

    ColumnLayout {
      anchors.fill: parent
      spacing: 0

      RowLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: 56
        Layout.leftMargin: 8
        Layout.rightMargin: 16
        spacing: 8
        ToolButton {
          objectName: "trimClose"
          implicitWidth: 40
          implicitHeight: 40
          focusPolicy: Qt.NoFocus
          DialogRole.kind: DialogRole.Cancel
          Accessible.name: "Cancel"
          ToolTip.visible: hovered
          ToolTip.text: "Cancel (Esc)"
          ToolTip.delay: Theme.tooltipDelayMs
          onClicked: screen.model.cancel()
          contentItem: Icon { name: "close"; size: 22; color: DarkTheme.onSurface }
          background: Rectangle { radius: 20; color: parent.hovered ? DarkTheme.hoverTint : "transparent" }
        }
        Text {
          textFormat: Text.PlainText
          text: "Trim"
          font: Theme.titleLarge
          color: DarkTheme.onSurface
          Layout.fillWidth: true
        }
        TrimButton {
          objectName: "trimWholeVideo"
          text: "Whole video"
          opacity: screen.ready && !screen.model.wholeSelection ? 1 : 0
          visible: opacity > 0
          Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
          onClicked: screen.model.reset()
        }
        TrimButton {
          objectName: "trimConfirm"
          variant: "filled"
          text: screen.model ? screen.model.actionLabel : ""
          enabled: screen.model !== null && screen.model.canConfirm
          DialogRole.kind: DialogRole.Action
          onClicked: screen.model.confirm()
        }
      }

      // The video's three faces: opening, failed, ready.
      Item {
        id: stage
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true

        AppSpinner {
          anchors.centerIn: parent
          opacity: !screen.ready && !screen.failed ? 1 : 0
          visible: opacity > 0
          Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
        }
        Icon {
          objectName: "trimCannotPlay"
          anchors.centerIn: parent
          name: "videocam_off"
          size: 56
          color: DarkTheme.onSurfaceVariant
          opacity: screen.failed && !screen.ready ? 1 : 0
          visible: opacity > 0
          Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
        }
        Item {
          id: picture
          anchors.centerIn: parent
          readonly property real aspect: screen.model ? screen.model.aspect : 16 / 9
          width: Math.min(stage.width, stage.height * aspect)
          height: width / aspect
          opacity: screen.ready ? 1 : 0
          visible: opacity > 0
          Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
          VideoOutput {
            id: output
            objectName: "trimVideoOutput"
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
            Component.onCompleted: if (screen.model) screen.model.setVideoOutput(output)
            Component.onDestruction: if (screen.model) screen.model.setVideoOutput(null)
          }
          Rectangle {
            objectName: "trimPlayBadge"
            anchors.centerIn: parent
            width: 64
            height: 64
            radius: 32
            color: Theme.barrier
            opacity: screen.model && screen.model.playing ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
            Icon { anchors.centerIn: parent; name: "play_arrow"; size: 40; color: Theme.onViewer }
          }
        }
        MouseArea {
          anchors.fill: parent
          enabled: screen.ready
          onClicked: screen.model.togglePlay()
        }
      }

      // Only while ready: play, the times and the strip.
      ColumnLayout {
        objectName: "trimPanel"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 16
        spacing: 8
        visible: screen.ready
        RowLayout {
          Layout.fillWidth: true
          Layout.leftMargin: 13
          Layout.rightMargin: 25
          spacing: 12
          TrimButton {
            objectName: "trimPlay"
            text: screen.model && screen.model.playing ? "Pause" : "Play selection"
            glyph: screen.model && screen.model.playing ? "pause" : "play_arrow"
            onClicked: screen.model.playing ? screen.model.togglePlay() : screen.model.playSelection()
          }
          Text {
            textFormat: Text.PlainText
            objectName: "trimRange"
            text: screen.model ? screen.model.rangeText : ""
            font: Theme.bodyMedium
            color: DarkTheme.onSurface
            Layout.fillWidth: true
          }
          Text {
            textFormat: Text.PlainText
            objectName: "trimLength"
            text: screen.model ? screen.model.lengthText : ""
            font: Theme.bodyMedium
            color: DarkTheme.onSurfaceVariant
          }
        }
        TrimStrip {
          objectName: "trimStrip"
          Layout.fillWidth: true
          Layout.preferredHeight: 64
          model: screen.model
        }
        Text {
          textFormat: Text.PlainText
          Layout.fillWidth: true
          Layout.leftMargin: 25
          Layout.rightMargin: 25
          text: "The copy is cut without encoding it again, so it may start a moment before the first handle."
          wrapMode: Text.Wrap
          font: Theme.bodySmall
          color: DarkTheme.onSurfaceVariant
        }
      }

      Text {
        textFormat: Text.PlainText
        objectName: "trimFailure"
        Layout.fillWidth: true
        Layout.leftMargin: 32
        Layout.rightMargin: 32
        Layout.bottomMargin: 48
        visible: screen.failed && !screen.ready
        text: screen.model ? screen.model.failureText : ""
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: DarkTheme.onSurface
      }
    }
  }

  DialogKeys {
    id: keys
    content: scope
    dismissible: false
    current: screen.opened
  }
}

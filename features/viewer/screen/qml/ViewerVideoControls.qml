import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Viewer

// The video's control row: play or pause, a frame back and forward while paused, the position, the
// scrubber, the length, the speed, mute, and "Open in another app" for files that are never streamed.
Item {
  id: controls
  property QtObject video
  implicitHeight: 48
  height: 48

  readonly property bool playing: video !== null && video.playing
  readonly property real durationMs: video ? video.durationMs : 0

  RowLayout {
    anchors.fill: parent
    anchors.leftMargin: 8
    anchors.rightMargin: 8
    spacing: 4

    ViewerIconButton {
      objectName: "viewerVideoPlayPause"
      glyph: controls.playing ? "pause" : "play_arrow"
      tip: (controls.playing ? "Pause" : "Play") + " (Space)"
      onClicked: controls.video.togglePlay()
    }
    ViewerIconButton {
      objectName: "viewerVideoFrameBack"
      visible: !controls.playing && controls.width >= 380
      width: 36
      height: 36
      glyph: "chevron_left"
      tip: "One frame back (,)"
      onClicked: controls.video.stepFrame(-1)
    }
    ViewerIconButton {
      objectName: "viewerVideoFrameForward"
      visible: !controls.playing && controls.width >= 380
      width: 36
      height: 36
      glyph: "chevron_right"
      tip: "One frame forward (.)"
      onClicked: controls.video.stepFrame(1)
    }
    Text {
      textFormat: Text.PlainText
      objectName: "viewerVideoPosition"
      text: slider.pressed && controls.video ? controls.video.timeTextOf(slider.value)
                                              : controls.video ? controls.video.positionText : ""
      font: Theme.bodySmall
      color: Theme.onViewer
      maximumLineCount: 1
    }
    Slider {
      id: slider
      objectName: "viewerVideoSlider"
      Layout.fillWidth: true
      focusPolicy: Qt.NoFocus
      from: 0
      to: Math.max(1, controls.durationMs)
      enabled: controls.durationMs > 0
      // The player leads while the user does not drag.
      Connections {
        target: controls.video
        function onTicked() { if (!slider.pressed) slider.value = controls.video.positionMs }
      }
      onMoved: controls.video.seekToMs(value)
      onPressedChanged: if (!pressed) controls.video.seekToMs(value)
      background: Item {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - 1
        width: slider.availableWidth
        height: 2
        Rectangle {
          anchors.fill: parent
          color: Theme.withOpacity(Theme.onViewer, 0.3)
        }
        Rectangle {
          width: slider.visualPosition * parent.width
          height: parent.height
          color: Theme.onViewer
        }
      }
      handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: 12
        height: 12
        radius: 6
        color: Theme.onViewer
        Rectangle {
          anchors.centerIn: parent
          width: 32
          height: 32
          radius: 16
          color: Theme.withOpacity(Theme.onViewer, 0.12)
          visible: slider.pressed || slider.hovered
        }
      }
    }
    Text {
      textFormat: Text.PlainText
      objectName: "viewerVideoDuration"
      text: controls.video ? controls.video.durationText : ""
      font: Theme.bodySmall
      color: Theme.onViewer
      maximumLineCount: 1
    }
    ViewerTextButton {
      id: speedButton
      objectName: "viewerVideoSpeed"
      implicitHeight: 40
      text: controls.video ? controls.video.speedText : ""
      tip: "< >"
      ToolTip.text: "Speed (< >)"
      onClicked: speedMenu.popup(speedButton, 0, speedButton.height)
    }
    ViewerIconButton {
      objectName: "viewerVideoMute"
      readonly property bool muted: controls.video !== null && controls.video.muted
      glyph: muted ? "volume_off" : "volume_up"
      tip: (muted ? "Unmute" : "Mute") + " (M)"
      onClicked: controls.video.toggleMute()
    }
    ViewerIconButton {
      objectName: "viewerVideoOpenInOther"
      visible: controls.video !== null && controls.video.isAvi && !controls.video.openingElsewhere
      glyph: "open_in_new"
      tip: "Open in another app (O)"
      onClicked: controls.video.openElsewhere()
    }
  }

  AppMenu {
    id: speedMenu
    objectName: "viewerVideoSpeedMenu"
    onChosen: (value) => controls.video.setSpeed(value)
    AppMenuItem {
      value: 0.25
      height: 48
      label: controls.video ? controls.video.speedTextOf(0.25) : ""
      iconName: controls.video && controls.video.speedIndex === 0 ? "check" : ""
    }
    AppMenuItem {
      value: 0.5
      height: 48
      label: controls.video ? controls.video.speedTextOf(0.5) : ""
      iconName: controls.video && controls.video.speedIndex === 1 ? "check" : ""
    }
    AppMenuItem {
      value: 1.0
      height: 48
      label: controls.video ? controls.video.speedTextOf(1.0) : ""
      iconName: controls.video && controls.video.speedIndex === 2 ? "check" : ""
    }
    AppMenuItem {
      value: 1.5
      height: 48
      label: controls.video ? controls.video.speedTextOf(1.5) : ""
      iconName: controls.video && controls.video.speedIndex === 3 ? "check" : ""
    }
    AppMenuItem {
      value: 2.0
      height: 48
      label: controls.video ? controls.video.speedTextOf(2.0) : ""
      iconName: controls.video && controls.video.speedIndex === 4 ? "check" : ""
    }
  }
}

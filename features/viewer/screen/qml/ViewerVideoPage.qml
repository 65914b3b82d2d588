import QtQuick
import QtQuick.Controls.Basic
import QtMultimedia
import Ombrel.Ui
import Ombrel.Viewer

// One video page: the large thumbnail as a poster with a play button until the user plays, then the
// picture with its control row (play, frames, the scrubber with its times, speed, mute). A tap toggles the
// screen's bars; the controls and their shade follow the bars.
Item {
  id: root
  objectName: "viewerVideoPage"
  property ViewerPage page
  property QtObject video
  property bool isCurrent: false
  property bool chromeVisible: true
  property real barHeight: 48
  // Overlays sit this far above the bottom: clear of the bottom bar.
  readonly property real bottomInset: barHeight + 8
  readonly property bool zoomed: false
  readonly property bool shown: video !== null && video.initialised
  readonly property bool failed: video !== null && (video.cannotPlay || video.originalFailed)
  signal tapped()

  function setZoomed(zoomed) {}

  onVideoChanged: if (video) video.setVideoOutput(output)
  Component.onCompleted: if (video) video.setVideoOutput(output)
  Component.onDestruction: if (video) video.releaseVideoOutput(output)

  TapHandler {
    onTapped: root.tapped()
  }

  ZoomImage {
    id: poster
    objectName: "viewerVideoPoster"
    anchors.fill: parent
    page: root.page
    visible: !root.shown
    enabled: false
  }

  VideoOutput {
    id: output
    objectName: "viewerVideoOutput"
    anchors.fill: parent
    fillMode: VideoOutput.PreserveAspectFit
    visible: root.shown
  }

  ViewerScrim {
    anchors.bottom: parent.bottom
    width: parent.width
    height: root.bottomInset + 40 + (root.shown ? 48 : 0)
    fromTop: false
    opacity: root.chromeVisible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(200); easing.type: Easing.OutCubic } }
  }

  // The play button: dimmed with a ring while the video starts or its original downloads.
  Item {
    id: playButton
    objectName: "viewerVideoPlay"
    readonly property bool busy: root.video !== null && (root.video.loading || root.video.starting)
    anchors.centerIn: parent
    width: 72
    height: 72
    opacity: root.video !== null && !root.failed && !(root.shown && root.video.playing) ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }

    AbstractButton {
      id: playTap
      anchors.fill: parent
      focusPolicy: Qt.NoFocus
      enabled: !playButton.busy
      Accessible.name: playButton.busy ? "Loading" : "Play"
      ToolTip.visible: hovered
      ToolTip.text: playButton.busy ? "Loading" : "Play"
      ToolTip.delay: Theme.tooltipDelayMs
      onClicked: root.video.togglePlay()
      background: Rectangle {
        radius: width / 2
        color: Theme.withOpacity(Theme.viewerBackdrop, 0.54)
      }
      contentItem: Icon {
        name: "play_arrow"
        size: 40
        color: Theme.onViewer
        opacity: playButton.busy ? 0.4 : 1
        Behavior on opacity { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
      }
    }
    ViewerRing {
      anchors.fill: parent
      visible: playButton.busy
      progress: root.video && !root.video.starting ? root.video.progress : -1
      percent: Math.round(Math.max(0, progress) * 100)
    }
  }

  // Waiting for more of the stream while playing.
  ViewerRing {
    objectName: "viewerVideoBuffering"
    anchors.centerIn: parent
    visible: root.shown && root.video.playing && root.video.buffering
  }

  Item {
    objectName: "viewerVideoCannotPlay"
    anchors.centerIn: parent
    width: Math.min(420, root.width) - 32
    height: cannotPlayPill.height
    visible: root.video !== null && root.video.cannotPlay

    Rectangle {
      id: cannotPlayPill
      width: parent.width
      height: notice.implicitHeight + 24
      radius: 20
      color: Theme.barrier
      Column {
        id: notice
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 4
        Text {
          textFormat: Text.PlainText
          width: parent.width
          text: "Cannot play this video"
          font: Theme.bodyMedium
          color: Theme.onViewer
          wrapMode: Text.Wrap
        }
        Text {
          textFormat: Text.PlainText
          width: parent.width
          text: "The file leaves the app decrypted. The other app reads a plain copy in a temp folder, which stays there until this app next starts."
          font: Theme.bodySmall
          color: Theme.withOpacity(Theme.onViewer, 0.7)
          wrapMode: Text.Wrap
        }
        Flow {
          width: parent.width
          spacing: 4
          ViewerTextButton {
            objectName: "viewerVideoOpenElsewhere"
            text: "Open in another app"
            tip: "O"
            enabled: root.video !== null && !root.video.openingElsewhere
            onClicked: root.video.openElsewhere()
          }
          ViewerTextButton {
            objectName: "viewerVideoRetry"
            text: "Retry"
            onClicked: root.video.retry()
          }
        }
      }
    }
  }

  ViewerInlineError {
    objectName: "viewerVideoOriginalUnavailable"
    anchors.centerIn: parent
    visible: root.video !== null && !root.video.cannotPlay && root.video.originalFailed
    message: "Original unavailable"
    onRetry: root.video.retry()
  }

  ViewerVideoControls {
    objectName: "viewerVideoControls"
    video: root.video
    visible: root.shown
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.bottomMargin: root.bottomInset
    opacity: root.chromeVisible ? 1 : 0
    enabled: root.chromeVisible
    Behavior on opacity { NumberAnimation { duration: Theme.motion(200); easing.type: Easing.OutCubic } }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import QtMultimedia
import Ombrel.Ui
import Ombrel.Viewer

// One photo page: the zoomable picture (it fades each sharper picture in over the last), the status line
// above the bottom bar, and "Preview unavailable" when there is nothing at all to show.
Item {
  id: root
  property ViewerPage page
  property bool isCurrent: false
  property real barHeight: 48
  readonly property bool zoomed: picture.zoomed
  signal tapped()

  function setZoomed(zoomed) { picture.setZoomed(zoomed) }

  onIsCurrentChanged: if (!isCurrent) picture.setZoomed(false)
  onPageChanged: if (page) page.setClipOutput(clipOutput)
  Component.onCompleted: if (page) page.setClipOutput(clipOutput)
  Component.onDestruction: if (page) page.releaseClipOutput(clipOutput)

  ZoomImage {
    id: picture
    objectName: "viewerPicture"
    anchors.fill: parent
    page: root.page
    clip: true
    onTapped: root.tapped()
    // Holding a motion photo plays its clip until the press ends.
    onPressHeld: if (root.page && root.page.hasClip) root.page.playClip(!picture.zoomed)
    onHoldEnded: if (root.page) root.page.stopClip()
  }

  // A motion photo's clip plays over the picture while it lasts.
  VideoOutput {
    id: clipOutput
    objectName: "viewerClip"
    anchors.fill: parent
    fillMode: VideoOutput.PreserveAspectFit
    visible: root.page !== null && root.page.clipShown
  }

  PinchHandler {
    target: null
    property real lastScale: 1
    property point lastCentroid
    onActiveChanged: {
      lastScale = 1
      lastCentroid = centroid.position
    }
    onActiveScaleChanged: {
      picture.pinch(activeScale / lastScale, centroid.position, lastCentroid)
      lastScale = activeScale
      lastCentroid = centroid.position
    }
  }

  ViewerInlineError {
    objectName: "viewerPreviewUnavailable"
    anchors.centerIn: parent
    visible: root.page !== null && root.page.previewFailed
    message: "Preview unavailable"
    onRetry: root.page.retryThumbs()
  }

  Item {
    id: status
    readonly property string kind: root.page ? root.page.status : ""
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: root.barHeight + 8 + 8
    width: childrenRect.width
    height: childrenRect.height

    ViewerInlineError {
      objectName: "viewerOriginalUnavailable"
      visible: status.kind === "originalUnavailable"
      message: "Original unavailable"
      onRetry: root.page.retryOriginal()
    }
    ViewerRing {
      objectName: "viewerProgress"
      visible: status.kind === "progress"
      progress: root.page ? root.page.progress : -1
      percent: root.page ? root.page.progressPercent : 0
    }
    ViewerPill {
      objectName: "viewerClipFailed"
      visible: root.page !== null && root.page.clipFailed
      text: "The clip could not be played"
    }
    ViewerRing {
      objectName: "viewerClipProgress"
      visible: root.page !== null && root.page.clipLoading && status.kind !== "progress"
      progress: root.page ? root.page.clipProgress : -1
      percent: Math.round(Math.max(0, progress) * 100)
    }
    ViewerPill {
      objectName: "viewerFullQuality"
      visible: status.kind === "fullQuality"
      text: "Full quality"
    }
  }
}

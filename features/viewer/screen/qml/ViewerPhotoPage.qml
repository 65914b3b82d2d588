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
    // Holding a motion photo plays its clip, holding an edited one shows it untoned, until the press ends.
    onPressHeld: if (root.page) root.page.holdStarted(!picture.zoomed)
    onHoldEnded: if (root.page) root.page.holdEnded()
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
    // The page's width, each notice centred in it.
    width: root.width
    height: childrenRect.height

    ViewerPill {
      anchors.horizontalCenter: parent.horizontalCenter
      objectName: "viewerComparing"
      visible: status.kind === "original"
      text: "Original"
    }
    ViewerInlineError {
      anchors.horizontalCenter: parent.horizontalCenter
      objectName: "viewerOriginalUnavailable"
      visible: status.kind === "originalUnavailable"
      message: "Original unavailable"
      onRetry: root.page.retryOriginal()
    }
    ViewerRing {
      anchors.horizontalCenter: parent.horizontalCenter
      objectName: "viewerProgress"
      visible: status.kind === "progress"
      progress: root.page ? root.page.progress : -1
      percent: root.page ? root.page.progressPercent : 0
    }
    ViewerPill {
      anchors.horizontalCenter: parent.horizontalCenter
      objectName: "viewerClipFailed"
      visible: root.page !== null && root.page.clipFailed
      text: "The clip could not be played"
    }
    ViewerRing {
      anchors.horizontalCenter: parent.horizontalCenter
      objectName: "viewerClipProgress"
      visible: root.page !== null && root.page.clipLoading && status.kind !== "progress"
      progress: root.page ? root.page.clipProgress : -1
      percent: Math.round(Math.max(0, progress) * 100)
    }
    // An enhancement being put on or taken off, shown only when it lasts.
    Loader {
      anchors.horizontalCenter: parent.horizontalCenter
      active: status.kind === "enhancing" || status.kind === "unenhancing"
      sourceComponent: ShowAfter {
        ViewerPill {
          objectName: "viewerEnhancing"
          ViewerSpinner { anchors.verticalCenter: parent.verticalCenter }
          Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: root.page && root.page.status === "enhancing" ? "Enhancing…" : "Removing the enhancement…"
            font: Theme.bodySmall
            color: Theme.onViewer
          }
        }
      }
    }
    ViewerPill {
      anchors.horizontalCenter: parent.horizontalCenter
      objectName: "viewerFullQuality"
      visible: status.kind === "fullQuality"
      text: "Full quality"
    }
  }
}

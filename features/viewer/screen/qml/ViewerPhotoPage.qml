import QtQuick
import QtQuick.Controls.Basic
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

  ZoomImage {
    id: picture
    objectName: "viewerPicture"
    anchors.fill: parent
    page: root.page
    clip: true
    onTapped: root.tapped()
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
      objectName: "viewerFullQuality"
      visible: status.kind === "fullQuality"
      text: "Full quality"
    }
  }
}

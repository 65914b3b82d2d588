import QtQuick
import Ombrel.Ui
import Ombrel.Library

// A library file as a small picture: the shimmer while it loads, the picture (faded in the first time
// it is shown in this run), a neutral box while the file waits to upload, or a broken box to tap.
Item {
  id: root
  property alias fileId: loader.fileId
  property alias large: loader.large
  property bool fadeIn: true
  readonly property alias state: loader.state
  clip: true

  ThumbLoader {
    id: loader
    objectName: "thumbLoader"
    pixelWidth: Math.ceil(root.width * Screen.devicePixelRatio)
    onPictureReady: {
      if (root.fadeIn && loader.shouldFade && !Theme.reducedMotion) {
        picture.opacity = 0
        fade.restart()
      } else {
        fade.stop()
        picture.opacity = 1
      }
      loader.markShown()
    }
  }

  ThumbPlaceholder {
    objectName: "thumbShimmer"
    anchors.fill: parent
    visible: loader.state === ThumbLoader.Loading || (loader.state === ThumbLoader.Picture && picture.opacity < 1)
  }

  ThumbPicture {
    id: picture
    objectName: "thumbPicture"
    anchors.fill: parent
    loader: loader
    visible: loader.state === ThumbLoader.Picture
  }

  NumberAnimation {
    id: fade
    target: picture
    property: "opacity"
    from: 0
    to: 1
    duration: Theme.fadeMs
    easing.type: Easing.OutCubic
  }

  Rectangle {
    objectName: "thumbNoPreview"
    anchors.fill: parent
    visible: loader.state === ThumbLoader.NoPreview
    color: Theme.surfaceContainerHighest
    ThumbGlyph {
      anchors.centerIn: parent
    }
  }

  Rectangle {
    objectName: "thumbBroken"
    anchors.fill: parent
    visible: loader.state === ThumbLoader.Broken
    color: Theme.surfaceContainerHighest
    ThumbGlyph {
      anchors.centerIn: parent
      broken: true
    }
    MouseArea {
      objectName: "thumbRetry"
      anchors.fill: parent
      cursorShape: Qt.PointingHandCursor
      onClicked: loader.retry()
    }
  }
}

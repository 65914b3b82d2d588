import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.Library
import Ombrel.Pictures

// A library file as a small picture: the shimmer while it loads, the picture (faded in the first time
// it is shown in this run, turned as the file is), a neutral box while the file waits to upload, or a
// broken box to tap. A large thumbnail can show the small one while it loads.
Item {
  id: root
  property alias fileId: loader.fileId
  property alias large: loader.large
  property alias fallbackToSmall: loader.fallbackToSmall
  // ThumbLoader.Cover (cropped to fill) or ThumbLoader.Contain (whole, centred).
  property alias fit: loader.fit
  // Clockwise quarter turns a grid already knows; -1 takes the file's own.
  property alias quarterTurns: loader.quarterTurns
  // False inside an EditedFrame, which lays out the crop and straightening: the picture gets the edit's
  // colours only.
  property alias framed: loader.framed
  property bool fadeIn: true
  property real radius: 0
  // The corners the radius rounds (1 top left, 2 top right, 4 bottom left, 8 bottom right).
  property int corners: 15
  // A plain rectangle rounds every corner or none: some corners need a painted box.
  readonly property bool partlyRounded: radius > 0 && corners !== 15
  // The viewer's hero flight finds the thumbnail it starts from under this tag ("thumb-" and the id).
  property string heroTag: ""
  readonly property alias state: loader.state
  readonly property alias thumbLoader: loader
  clip: true
  // What a loading thumbnail does not need is made when first needed, not with the thumbnail: a screen
  // opens with many of them loading at once. The shimmer is made the first time it shows and kept, for a
  // grid cell that shows another file: a thumbnail whose picture comes before it is late never makes one.
  property Item shimmer: null
  // Made by the first picture that fades in: most thumbnails never fade.
  property Animation fade: null
  // The one box over the picture, made only while it shows: an edited photo's frame, or the box of a
  // file waiting to upload or of a broken thumbnail; and what made it.
  property Item overlay: null
  property Component overlayMaker: null
  onRadiusChanged: placeOverlay()

  function placeOverlay() {
    // Without a file there is nothing to retry: a grid's spare cells wait without one.
    const maker = loader.framing && root.radius <= 0 ? frameView
                : loader.state === ThumbLoader.NoPreview
                  || (loader.state === ThumbLoader.Broken && loader.fileId !== "") ? boxView
                : null
    if (maker === overlayMaker) return
    if (overlay) {
      overlay.visible = false
      overlay.destroy()
    }
    overlayMaker = maker
    overlay = maker ? maker.createObject(root) : null
  }

  ThumbLoader {
    id: loader
    objectName: "thumbLoader"
    pixelWidth: Math.ceil(root.width * Screen.devicePixelRatio)
    onStateChanged: root.placeOverlay()
    onFileIdChanged: root.placeOverlay()
    onShimmersChanged: {
      if (!shimmers) return
      if (!root.shimmer) root.shimmer = shimmerMaker.createObject(root)
      root.shimmer.late = true
    }
    onPictureReady: {
      if (root.fadeIn && loader.shouldFade && !Theme.reducedMotion) {
        picture.opacity = 0
        if (!root.fade) root.fade = fadeMaker.createObject(root)
        root.fade.restart()
      } else {
        if (root.fade) root.fade.stop()
        picture.opacity = 1
        if (root.shimmer) root.shimmer.late = false
      }
      loader.markShown()
      // An edited photo's frame comes with its picture.
      root.placeOverlay()
    }
  }

  Component {
    id: shimmerMaker
    ThumbPlaceholder {
      // The picture was late: it fades in over the shimmer; one in time fades in over what is behind.
      property bool late: false
      objectName: "thumbShimmer"
      // Under the picture and the box, which may have been made before it.
      z: -1
      anchors.fill: parent
      radius: root.radius
      corners: root.corners
      visible: loader.shimmers || (late && loader.state === ThumbLoader.Picture && picture.opacity < 1)
    }
  }

  ThumbPicture {
    id: picture
    objectName: "thumbPicture"
    anchors.fill: parent
    loader: loader
    radius: root.radius
    corners: root.corners
    // A rounded control frames an edited picture itself: an edited frame's clip has square corners.
    visible: loader.state === ThumbLoader.Picture && (!loader.framing || root.radius > 0)
  }

  // An edited photo's whole picture, its crop and straightening laid out by the renderer, then turned, in
  // the box of the edited shape that the control's fit gives. A rounded control frames it itself.
  Component {
    id: frameView
    Item {
      anchors.fill: parent
      opacity: picture.opacity
      readonly property rect box: loader.frameBox(loader.frameShape, root.width, root.height)
      readonly property bool sideways: loader.frameTurns % 2 === 1
      Item {
        x: parent.box.x + (parent.box.width - width) / 2
        y: parent.box.y + (parent.box.height - height) / 2
        width: parent.sideways ? parent.box.height : parent.box.width
        height: parent.sideways ? parent.box.width : parent.box.height
        rotation: 90 * loader.frameTurns
        EditedFrame {
          objectName: "thumbFrame"
          anchors.fill: parent
          edit: loader.frameEdit
          pictureSize: loader.pictureSize
          ThumbPicture {
            objectName: "thumbFramedPicture"
            // Its own property of that name would shadow the id here.
            loader: root.thumbLoader
          }
        }
      }
    }
  }

  Component {
    id: fadeMaker
    NumberAnimation {
      target: picture
      property: "opacity"
      from: 0
      to: 1
      duration: Theme.fadeMs
      easing.type: Easing.OutCubic
      onFinished: if (root.shimmer) root.shimmer.late = false
    }
  }

  Component {
    id: boxView
    Rectangle {
      id: boxItem
      readonly property bool broken: loader.state === ThumbLoader.Broken
      objectName: broken ? "thumbBroken" : "thumbNoPreview"
      anchors.fill: parent
      radius: root.radius
      color: root.partlyRounded ? "transparent" : Theme.surfaceContainerHighest
      Loader {
        anchors.fill: parent
        active: root.partlyRounded
        sourceComponent: Component {
          RoundedShimmer {
            radius: root.radius
            corners: root.corners
            base: Theme.surfaceContainerHighest
          }
        }
      }
      ThumbGlyph {
        anchors.centerIn: parent
        broken: boxItem.broken
      }
      MouseArea {
        objectName: "thumbRetry"
        anchors.fill: parent
        visible: boxItem.broken
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: loader.retry()
        ToolTip.visible: containsMouse
        ToolTip.text: "Tap to retry"
        ToolTip.delay: Theme.tooltipDelayMs
      }
    }
  }
}

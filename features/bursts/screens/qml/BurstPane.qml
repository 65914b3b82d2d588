import QtQuick
import Ombrel.Ui
import Ombrel.Library
import Ombrel.Pictures
import Ombrel.Bursts

// One frame in its pane at the shared zoom: the large thumbnail, and over it the original once the zoom
// needs more than the thumbnail holds. Takes the pane's pointer gestures.
Item {
  id: pane
  property QtObject ctl
  property var side
  readonly property bool sideA: side ? side.sideA : true
  readonly property var pic: {
    if (!ctl) return ({})
    ctl.revision
    ctl.viewRevision
    return ctl.picture(sideA)
  }
  readonly property real visibleLeft: Math.max(0, pic.x || 0)
  readonly property real visibleTop: Math.max(0, pic.y || 0)
  readonly property real visibleRight: Math.min(width, (pic.x || 0) + (pic.width || 0))
  readonly property real visibleBottom: Math.min(height, (pic.y || 0) + (pic.height || 0))
  clip: true

  Item {
    id: picture
    x: pane.pic.x || 0
    y: pane.pic.y || 0
    width: pane.pic.width || 0
    height: pane.pic.height || 0
    // The frame upright, then turned into the picture's box.
    Item {
      readonly property int turns: pane.pic.turns || 0
      anchors.centerIn: parent
      width: turns % 2 === 1 ? parent.height : parent.width
      height: turns % 2 === 1 ? parent.width : parent.height
      rotation: 90 * turns
      EditedFrame {
        objectName: "paneFrame"
        anchors.fill: parent
        edit: pane.pic.edit || null
        pictureSize: Qt.size(pane.pic.baseWidth || 0, pane.pic.baseHeight || 0)
        // The whole picture, thumbnail and original, as the frame lays it out.
        Item {
          CachedThumb {
            objectName: "paneThumb"
            anchors.fill: parent
            fileId: pane.side ? pane.side.fileId : ""
            large: true
            fallbackToSmall: true
            fit: ThumbLoader.Contain
            quarterTurns: 0
            framed: false
            radius: 4
          }
          BurstOriginalItem {
            id: original
            objectName: "paneOriginal"
            anchors.fill: parent
            controller: pane.ctl
            fileId: pane.side ? pane.side.fileId : ""
            crisp: pane.pic.crisp === true
            visible: pane.pic.hasOriginal === true
            opacity: drawn && Theme.reducedMotion ? 1 : 0
            onDrawnChanged: {
              if (drawn && !Theme.reducedMotion) fade.restart()
            }
            NumberAnimation on opacity {
              id: fade
              running: false
              from: 0
              to: 1
              duration: Theme.motion(180)
              easing.type: Easing.OutQuad
            }
          }
        }
      }
    }
  }

  // The ring, the letter and the wait, over the part of the picture that shows.
  Item {
    x: pane.visibleLeft
    y: pane.visibleTop
    width: Math.max(0, pane.visibleRight - pane.visibleLeft)
    height: Math.max(0, pane.visibleBottom - pane.visibleTop)
    Rectangle {
      objectName: "paneRing"
      anchors.fill: parent
      color: "transparent"
      radius: 4
      border.width: 2
      border.color: pane.side && pane.side.highlighted ? Theme.primary : "transparent"
      Behavior on border.color { ColorAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }
    }
    Rectangle {
      objectName: "paneLetter"
      visible: pane.side && pane.side.letter !== ""
      x: 10
      y: 10
      width: 24
      height: 24
      radius: 12
      color: pane.side && pane.side.highlighted ? Theme.primary : Theme.scrim
      Text {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: pane.side ? pane.side.letter : ""
        font: Theme.labelLarge
        color: pane.side && pane.side.highlighted ? Theme.onPrimary : Theme.onViewer
      }
    }
    FadeIn {
      objectName: "paneLoading"
      visible: pane.pic.loading === true
      armed: visible
      anchors.right: parent.right
      anchors.rightMargin: 10
      y: 10
      width: 20
      height: 20
      AppSpinner { width: 20; height: 20 }
    }
  }

  // Gestures: wheel zooms at the pointer, pinch zooms, a one-point drag pans when zoomed or swipes to
  // another frame, a tap highlights this side and a double tap toggles actual pixels.
  WheelHandler {
    objectName: "paneWheel"
    acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
    target: null
    onWheel: event => {
      const dy = event.pixelDelta.y !== 0 ? -event.pixelDelta.y : -event.angleDelta.y
      pane.ctl.wheel(pane.sideA, point.position.x, point.position.y, dy)
      event.accepted = true
    }
  }
  PinchHandler {
    id: pinch
    target: null
    property real lastX: 0
    property real lastY: 0
    onActiveChanged: {
      if (active) {
        lastX = centroid.position.x
        lastY = centroid.position.y
        pane.ctl.gestureStart(pane.sideA, true)
      } else {
        pane.ctl.gestureEnd(pane.sideA, centroid.velocity.x, centroid.velocity.y)
      }
    }
    onActiveScaleChanged: pinch.move()
    onCentroidChanged: if (active) pinch.move()
    function move() {
      const p = centroid.position
      pane.ctl.gestureUpdate(pane.sideA, p.x, p.y, p.x - lastX, p.y - lastY, activeScale)
      lastX = p.x
      lastY = p.y
    }
  }
  DragHandler {
    id: drag
    objectName: "paneDrag"
    target: null
    maximumPointCount: 1
    // The translation handed on so far: the move past the drag threshold counts too.
    property real givenX: 0
    property real givenY: 0
    onActiveChanged: {
      if (active) {
        givenX = 0
        givenY = 0
        pane.ctl.gestureStart(pane.sideA, centroid.device.type === PointerDevice.TouchScreen)
        drag.move()
      } else {
        pane.ctl.gestureEnd(pane.sideA, centroid.velocity.x, centroid.velocity.y)
      }
    }
    onTranslationChanged: if (active) drag.move()
    function move() {
      const p = centroid.position
      pane.ctl.gestureUpdate(pane.sideA, p.x, p.y, translation.x - givenX, translation.y - givenY, 1)
      givenX = translation.x
      givenY = translation.y
    }
  }
  TapHandler {
    objectName: "paneTap"
    onTapped: (eventPoint, button) => pane.ctl.tapSide(pane.sideA)
    onDoubleTapped: (eventPoint, button) => pane.ctl.doubleTap(pane.sideA, eventPoint.position.x, eventPoint.position.y)
  }
}

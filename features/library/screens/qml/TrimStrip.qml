import QtQuick
import Ombrel.Ui
import Ombrel.Library

// The film strip: frames, the selection between two handles, the shading outside it and the playhead.
// Times map to x with an inset of 25 px on either side; the model keeps every rule.
Item {
  id: strip
  property QtObject model: null
  readonly property real inset: 25
  readonly property real usable: Math.max(1, width - 2 * inset)
  readonly property real startX: model ? model.stripX(model.startMs, width) : inset
  readonly property real endX: model ? model.stripX(model.endMs, width) : inset
  readonly property real playX: model ? model.stripX(model.positionMs, width) : inset
  implicitHeight: 64

  // Until the frames come, or when there are none, a plain dark box.
  Rectangle {
    id: box
    x: strip.inset
    y: 3
    width: strip.usable
    height: strip.height - 6
    radius: 4
    color: DarkTheme.surfaceContainerHigh
  }
  TrimFrames {
    objectName: "trimFrames"
    anchors.fill: box
    model: strip.model
    radius: 4
    opacity: strip.model && strip.model.frameCount > 0 ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
  }
  MouseArea {
    anchors.fill: box
    onPressed: (mouse) => strip.model.scrub(strip.model.stripTime(mouse.x, strip.width))
    onPositionChanged: (mouse) => { if (pressed) strip.model.scrub(strip.model.stripTime(mouse.x, strip.width)) }
  }

  // Outside the selection, darkened.
  Rectangle {
    x: strip.inset
    y: box.y
    width: Math.max(0, strip.startX - strip.inset)
    height: box.height
    color: Theme.barrier
  }
  Rectangle {
    x: strip.endX
    y: box.y
    width: Math.max(0, strip.inset + strip.usable - strip.endX)
    height: box.height
    color: Theme.barrier
  }
  // The selection's outline, top and bottom.
  Rectangle {
    x: strip.startX
    width: Math.max(0, strip.endX - strip.startX)
    height: 3
    color: DarkTheme.primary
  }
  Rectangle {
    x: strip.startX
    y: strip.height - 3
    width: Math.max(0, strip.endX - strip.startX)
    height: 3
    color: DarkTheme.primary
  }
  Rectangle {
    objectName: "trimPlayhead"
    x: strip.playX - 1
    width: 2
    height: strip.height
    color: Theme.onViewer
  }

  component Handle: Item {
    id: handle
    property Item track: null
    property bool atStart: true
    property real lastX: 0
    width: 28
    height: track ? track.height : 64
    Accessible.role: Accessible.Slider
    Accessible.name: atStart ? "Start of the selection" : "End of the selection"
    Rectangle {
      // Rounded on its outer side only: the inner corners are squared by a plain half.
      anchors.centerIn: parent
      width: 14
      height: parent.height
      radius: 4
      color: DarkTheme.primary
      Rectangle {
        x: handle.atStart ? parent.width / 2 : 0
        width: parent.width / 2
        height: parent.height
        color: parent.color
      }
      Rectangle {
        anchors.centerIn: parent
        width: 2
        height: 18
        radius: 1
        color: DarkTheme.onPrimary
      }
    }
    MouseArea {
      anchors.fill: parent
      cursorShape: Qt.SizeHorCursor
      preventStealing: true
      onPressed: (mouse) => handle.lastX = mapToItem(handle.track, mouse.x, 0).x
      onPositionChanged: (mouse) => {
        const model = handle.track.model
        const x = mapToItem(handle.track, mouse.x, 0).x
        const change = (x - handle.lastX) / handle.track.usable * model.durationMs
        handle.lastX = x
        if (handle.atStart) model.moveStart(model.startMs + change)
        else model.moveEnd(model.endMs + change)
      }
    }
  }
  Handle {
    objectName: "trimStartHandle"
    track: strip
    atStart: true
    x: strip.startX - 7 - width / 2
  }
  Handle {
    objectName: "trimEndHandle"
    track: strip
    atStart: false
    x: strip.endX + 7 - width / 2
  }
}

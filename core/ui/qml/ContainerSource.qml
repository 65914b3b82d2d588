import QtQuick
import Ombrel.Ui

// A tile a page can grow out of: registered under the tag of the page it opens (the page's decoded
// path, such as "/album/" and the album's id). Open the page with `PageMotion.arm(tag)` just before the
// push. `prepare`, when given, runs as a pointer goes down on the tile (an album starts loading before
// the click completes) and returns what ends that warm-up: it runs once the pointer leaves its place,
// 500 ms into a long press, or 1 s after the release.
Item {
  id: source
  property string tag: ""
  property real radius: 12
  property var prepare: null
  property var release: null
  property bool following: false
  property point downAt
  default property alias content: holder.data
  implicitWidth: holder.childrenRect.width
  implicitHeight: holder.childrenRect.height

  onTagChanged: PageMotion.registerSource(tag, source)
  Component.onCompleted: PageMotion.registerSource(tag, source)
  Component.onDestruction: {
    letGo()
    PageMotion.unregisterSource(source)
  }

  function letGo() {
    letGoTimer.stop()
    following = false
    const done = release
    release = null
    if (typeof done === "function") done()
  }

  Item {
    id: holder
    anchors.fill: parent
  }

  Timer {
    id: letGoTimer
    objectName: "warmUpTimer"
    onTriggered: source.letGo()
  }

  PointHandler {
    enabled: typeof source.prepare === "function"
    acceptedButtons: Qt.AllButtons
    onActiveChanged: {
      if (active) {
        if (source.following) return
        source.following = true
        source.downAt = point.pressPosition
        if (source.release === null) source.release = source.prepare() || null
        letGoTimer.interval = 500
        letGoTimer.restart()
      } else if (source.following) {
        source.following = false
        letGoTimer.interval = 1000
        letGoTimer.restart()
      }
    }
    onPointChanged: {
      if (!active || !source.following) return
      const slop = point.device && point.device.type === PointerDevice.Mouse ? 1 : 18
      const dx = point.position.x - source.downAt.x
      const dy = point.position.y - source.downAt.y
      if (Math.sqrt(dx * dx + dy * dy) > slop) source.letGo()
    }
    onCanceled: if (source.following) source.letGo()
  }
}

import QtQuick
import Ombrel.Ui

// One page of a navigator and its motion: along the axis, through the surface colour, growing out of a
// tile (container), or a plain fade for the viewer and burst pages.
FocusScope {
  id: host
  property Item navigator
  property var page
  property string key
  property int index: 0
  property Component contentComponent
  // A page a screen pushed itself: its content's component and the properties it is built with.
  property Component builder: null
  property var properties: ({})
  readonly property bool direct: page !== undefined && page !== null && page.direct === true
  // What a pushed page was closed with; told by `closedWith` once it is gone.
  property var result: undefined
  readonly property Item loadedItem: content.item
  property bool isTopPage: true
  property bool shown: true
  // The page above while it moves; this page moves with it when it goes along the axis.
  property Item aboveHost: null
  property Item source: null
  property rect lastRect: Qt.rect(0, 0, 0, 0)
  property real progress: 1
  property bool closing: false
  readonly property bool running: motion.running
  readonly property bool isFade: page !== undefined && page !== null && page.kind === "fade"
  readonly property string way: isFade ? "fade" : route.way
  readonly property bool entering: route.entering
  // A page that is still opening hides the ones below only once it has settled; a see-through page
  // shows them while it says so.
  readonly property bool belowShown: running || (content.item !== null && content.item.seeThrough === true)
  onBelowShownChanged: if (navigator && typeof navigator.arrange === "function") navigator.arrange()
  signal settled()
  signal closedWith(var result)

  Component.onDestruction: if (direct) closedWith(result)

  visible: shown || running || closing
  enabled: isTopPage && !closing
  focus: isTopPage && !closing

  PageRouteState { id: route }

  function open(first, belowHost) {
    if (belowHost) belowHost.aboveHost = host
    if (!isFade) {
      const armed = PageMotion.take(page && page.tag ? page.tag : "", navigator)
      if (armed) {
        source = armed
        route.linkContainer()
        followSource()
      }
    }
    route.status("forward")
    route.firstBuild(first)
    run(0, 1, isFade ? 200 : 300)
  }

  function close(belowHost) {
    closing = true
    if (belowHost) belowHost.aboveHost = host
    route.didPop(source !== null && PageMotion.visibleEnough(source, navigator))
    route.status("reverse")
    if (route.way !== "container") release()
    run(progress, 0, isFade ? 200 : 250)
  }

  function run(from, to, ms) {
    motion.stop()
    motion.from = from
    motion.to = to
    motion.duration = Theme.motion(ms)
    motion.start()
  }

  function release() {
    source = null
  }

  function followSource() {
    if (!source) return
    const r = PageMotion.rectIn(source, host)
    if (r.width > 0 && r.height > 0) lastRect = r
  }
  onProgressChanged: if (way === "container") followSource()

  NumberAnimation {
    id: motion
    objectName: "pageMotion"
    target: host
    property: "progress"
    onFinished: {
      if (host.closing) {
        route.status("dismissed")
        host.release()
        host.destroy()
        return
      }
      route.status("completed")
      host.settled()
    }
  }

  readonly property bool containerNow: way === "container" && lastRect.width > 0 && (running || closing)
  readonly property var containerFrame: containerNow ? PageMotion.container(progress, entering, snapshot.sourceItem !== null) : null
  readonly property rect frameRect: containerNow ? PageMotion.lerp(lastRect, Qt.rect(0, 0, width, height), containerFrame.progress)
                                                 : Qt.rect(0, 0, width, height)
  readonly property var throughFrame: way === "through" && running ? PageMotion.through(progress) : null
  readonly property var axisFrame: way === "axis" && (running || closing) ? PageMotion.axisTop(progress, entering) : null
  readonly property var belowFrame: aboveHost && aboveHost.running && aboveHost.way === "axis"
      ? PageMotion.axisBelow(aboveHost.progress, aboveHost.entering) : null
  readonly property real sourceRadius: source && source.radius !== undefined ? source.radius : 0

  // The shadow of the growing page.
  Rectangle {
    visible: host.containerNow && host.containerFrame.elevation > 0.5
    x: host.frameRect.x
    y: host.frameRect.y + (host.containerFrame ? host.containerFrame.elevation / 2 : 0)
    width: host.frameRect.width
    height: host.frameRect.height
    radius: host.sourceRadius * (1 - (host.containerFrame ? host.containerFrame.progress : 1))
    color: "black"
    opacity: host.containerFrame ? Math.min(0.3, host.containerFrame.elevation * 0.035) : 0
  }

  Item {
    id: frame
    x: host.frameRect.x
    y: host.frameRect.y
    width: host.frameRect.width
    height: host.frameRect.height
    clip: host.containerNow

    Rectangle {
      anchors.fill: parent
      radius: host.containerNow ? host.sourceRadius * (1 - host.containerFrame.progress) : 0
      color: Theme.surface
      opacity: host.containerNow ? host.containerFrame.fill
          : host.throughFrame ? host.throughFrame.fill
          : host.belowFrame && host.belowFrame.ground ? 1 : 0
      visible: opacity > 0
    }

    Item {
      id: holder
      width: host.width
      height: host.height
      x: (host.axisFrame ? host.axisFrame.shift : 0) + (host.belowFrame ? host.belowFrame.shift : 0)
      transformOrigin: host.containerNow ? Item.TopLeft : Item.Center
      scale: host.containerNow ? host.frameRect.width / Math.max(1, host.width)
          : host.throughFrame ? host.throughFrame.scale : 1
      opacity: host.isFade ? PageMotion.fade(host.progress)
          : host.containerNow ? host.containerFrame.page
          : host.throughFrame ? host.throughFrame.page
          : (host.axisFrame ? host.axisFrame.opacity : 1) * (host.belowFrame ? host.belowFrame.opacity : 1)
      visible: opacity > 0

      Loader {
        id: content
        anchors.fill: parent
        focus: true
        sourceComponent: host.contentComponent
        onLoaded: {
          if (host.direct) {
            for (const name in host.properties) item[name] = host.properties[name]
          } else {
            item.page = Qt.binding(() => host.page)
          }
        }
      }
    }

    // The tile as it was when the page was pushed, fading into the page.
    ShaderEffectSource {
      id: snapshot
      sourceItem: host.source
      live: false
      // A still texture is taken once: take it again if the tile arrives after the first frame.
      onSourceItemChanged: scheduleUpdate()
      hideSource: host.source !== null
      visible: host.containerNow && opacity > 0
      width: host.frameRect.width
      height: host.source ? host.frameRect.width * host.source.height / Math.max(1, host.source.width) : 0
      opacity: host.containerFrame ? host.containerFrame.snapshot : 0
    }
  }

  // Nothing inside takes a click until the page has grown or faded in.
  MouseArea {
    anchors.fill: parent
    enabled: host.running && host.entering && (host.way === "container" || host.way === "through")
    visible: enabled
    hoverEnabled: true
    acceptedButtons: Qt.AllButtons
  }
}

import QtQuick
import Ombrel.Ui

// One navigator: the pages the router lists for it and the pages screens push themselves above them,
// stacked, the top one shown. A page pushed on top
// slides in along the axis (or grows out of an armed tile); the first page of the navigator fades in
// through the surface colour; a popped page plays its way back. Pages below the top keep their state.
Item {
  id: stack
  readonly property bool isNavigator: true
  // The router's page descriptors, outermost first.
  property var pages: []
  // Builds a page's content; it gets `page` (the descriptor).
  property Component pageComponent
  // The shell's entry in the root navigator, shown in place of a page.
  property Component shellComponent
  // Whether this navigator is on screen (a branch that is hidden is not).
  property bool active: true
  property var entries: []
  readonly property Item topHost: entries.length > 0 ? entries[entries.length - 1] : null
  // A page a screen pushed is on top of what this navigator shows (the shell's showing branch included).
  readonly property bool directOnTop: topHost !== null
      && (topHost.direct || (topHost.loadedItem !== null && topHost.loadedItem.directOnTop === true))
  readonly property bool moving: {
    for (let i = 0; i < entries.length; ++i) if (entries[i].running) return true
    return false
  }
  clip: true

  onPagesChanged: sync()
  Component.onCompleted: sync()

  function sync() {
    const next = pages || []
    // Pages a screen pushed stay while the router page below them stays.
    const result = PageRoutes.sync(entries.map((host) => ({key: host.key, direct: host.direct})),
                                   next.map((page) => page.key))
    const kept = entries.slice(0, result.kept)
    const removed = entries.slice(result.kept)
    // The descriptor of a kept page may have new arguments.
    let routed = 0
    for (const host of kept) if (!host.direct) host.page = next[routed++]
    const added = []
    for (let i = result.common; i < next.length; ++i) {
      const host = hostComponent.createObject(stack, {page: next[i], key: next[i].key, index: kept.length + added.length})
      added.push(host)
    }
    entries = kept.concat(added)
    // The page that comes back shows (and its tiles count as visible) before the top one closes.
    arrange()
    const newTop = topHost
    const oldTop = removed.length > 0 ? removed[removed.length - 1] : null
    if (added.length > 0) {
      // Pages that a go replaced leave at once; the new top opens.
      for (const host of removed) host.destroy()
      newTop.open(newTop.index === 0, kept.length > 0 ? kept[kept.length - 1] : null)
    } else if (oldTop) {
      for (const host of removed) if (host !== oldTop) host.destroy()
      oldTop.close(newTop)
    }
    arrange()
  }

  // A page a screen pushes itself (through `PageRoutes`), built from `builder` with `properties`.
  function pushDirect(builder, tag, properties) {
    const below = topHost
    const key = PageRoutes.nextKey()
    const host = hostComponent.createObject(stack, {
      page: {key: key, direct: true, tag: tag || "", kind: "page"}, key: key, index: entries.length,
      builder: builder, properties: properties || {}
    })
    entries = entries.concat([host])
    arrange()
    host.open(host.index === 0, below)
    arrange()
    return host
  }

  // Closes the pushed page on top of what this navigator shows (the shell's showing branch included).
  function popDirect(result) {
    const top = topHost
    if (!top) return false
    if (top.direct) {
      closeTop(result)
      return true
    }
    const inner = top.loadedItem
    return inner !== null && typeof inner.popDirect === "function" ? inner.popDirect(result) : false
  }

  // Closes the pushed page on top when `item` lies inside it.
  function popDirectHolding(item, result) {
    const top = topHost
    if (!top || !top.direct) return false
    for (let at = item; at; at = at.parent) {
      if (at === top) {
        closeTop(result)
        return true
      }
    }
    return false
  }

  function closeTop(result) {
    const top = topHost
    entries = entries.slice(0, -1)
    arrange()
    top.result = result
    top.close(topHost)
    arrange()
  }

  // Only the top page and a page uncovered by a moving page above it are drawn.
  function arrange() {
    for (let i = 0; i < entries.length; ++i) {
      const host = entries[i]
      host.isTopPage = i === entries.length - 1
      host.z = i
      const above = i + 1 < entries.length ? entries[i + 1] : null
      host.shown = host.isTopPage || (above !== null && (above.running || above.belowShown))
    }
  }

  Component {
    id: hostComponent
    RoutePage {
      navigator: stack
      width: stack.width
      height: stack.height
      // A pushed page whose component went with the screen that pushed it shows nothing while it goes.
      contentComponent: direct ? builder : page && page.shell ? stack.shellComponent : stack.pageComponent
      onSettled: stack.arrange()
    }
  }
}

import QtQuick

// Keeps the item with the focus in sight in a scrolling area: Tab onto a control below the fold, or
// above it, scrolls just far enough to show it with a little room around it. An item taller than the
// view is left alone while any of it shows, so a click into it never makes the page jump.
QtObject {
  id: keeper
  required property Flickable flickable
  property bool active: true
  property real roomAbove: 8
  property real roomBelow: 16

  function reveal(item) {
    const flick = keeper.flickable
    if (!keeper.active || !item || !flick || !flick.visible || flick.contentHeight <= flick.height) return
    const content = flick.contentItem
    let inside = item
    while (inside && inside !== content) inside = inside.parent
    if (!inside) return
    const at = item.mapToItem(content, 0, 0)
    const top = at.y - keeper.roomAbove
    const bottom = at.y + item.height + keeper.roomBelow
    const viewTop = flick.contentY
    const viewBottom = viewTop + flick.height
    const lowest = flick.contentHeight - flick.height
    let to = viewTop
    if (bottom - top > flick.height) {
      if (at.y + item.height > viewTop && at.y < viewBottom) return
      to = top
    } else if (top < viewTop) {
      to = top
    } else if (bottom > viewBottom) {
      to = bottom - flick.height
    }
    flick.contentY = Math.max(0, Math.min(lowest, to))
  }

  property Connections watch: Connections {
    target: keeper.flickable ? keeper.flickable.Window.window : null
    // The focus also moves while a page closes, when the keeper may already be gone.
    function onActiveFocusItemChanged() {
      if (keeper && keeper.flickable) keeper.reveal(keeper.flickable.Window.activeFocusItem)
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The button (three vertical dots unless told otherwise) that opens `menu`, an AppMenu, below itself:
// AppMenuButton with its menu made at once, LazyMenuButton with its menu made on the first opening.
// A click leaves the keys with what held them (the grid or list of the page), to which the menu hands them
// back as it closes; Tab still reaches the button.
ToolButton {
  id: button
  focusPolicy: Qt.TabFocus
  property QtObject menu: null
  property string tooltip: ""
  property string accessibleLabel: tooltip
  signal selected(var value)
  // Just before the menu opens, while `menu` may still be unmade.
  signal aboutToOpen()

  // A Material icon name; three vertical dots unless told otherwise.
  property string iconName: "more_vert"
  implicitWidth: 36
  implicitHeight: 36
  Accessible.name: accessibleLabel
  ToolTip.visible: hovered && tooltip !== ""
  ToolTip.text: tooltip
  ToolTip.delay: Theme.tooltipDelayMs
  onClicked: if (enabled) openMenu()

  // Below the button, or above it where the window has no room below; where neither side holds the whole
  // menu, on the side with more room, as high as that room, its entries scrolling. Never over the button.
  function openMenu() {
    aboutToOpen()
    const menu = button.menu
    if (!menu) return
    menu.room = Infinity
    const windowHeight = button.Window.window ? button.Window.window.height : 0
    const top = button.mapToItem(null, 0, 0).y
    const below = windowHeight - top - button.height - menu.margins
    const above = top - menu.margins
    const height = menu.implicitHeight
    const downward = height <= below || (height > above && below >= above)
    menu.room = downward ? below : above
    menu.popup(button, 0, downward ? button.height : -Math.min(height, menu.room))
  }

  contentItem: Icon {
    name: button.iconName
    size: 20
    color: button.enabled ? Theme.onSurfaceVariant : Theme.withOpacity(Theme.onSurface, 0.38)
  }
  background: Rectangle {
    radius: width / 2
    color: button.hovered ? Theme.hoverTint : "transparent"
    FocusRing {
      shown: button.activeFocus
      ringRadius: width / 2
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Every pop-up menu: at least 200 wide and at most 280 × the text size, taller menus scroll inside the
// window with a fade at the bottom while more entries lie below. `chosen(value)` when an entry is picked.
Menu {
  id: menu
  signal chosen(var value)
  property bool choosing: false
  // Left and Right ask for the neighbouring menu (a menu bar's), unless Right opens a submenu.
  property bool stepsSideways: false
  signal sideways(int step)

  function chooseValue(value) {
    if (choosing) return
    choosing = true
    chosen(value)
    dismiss()
  }

  property real maxWidth: Ui.menuMaxWidth(Theme.textScale)
  readonly property real windowHeight: parent && parent.Window.window ? parent.Window.window.height : 600
  // The height the opener has room for on the side it opens to; the entries scroll within it.
  property real room: Infinity
  width: Math.min(maxWidth, Math.max(Ui.menuMinWidth(), contentItem.maxEntryWidth + leftPadding + rightPadding))
  padding: 4
  margins: 8
  onAboutToShow: choosing = false
  // Submenus get the kit's entries too.
  delegate: AppMenuItem {}

  enter: Transition {
    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.menuMs; easing.type: Easing.OutCubic }
  }
  exit: Transition {
    NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.menuMs; easing.type: Easing.OutCubic }
  }

  background: Rectangle {
    implicitWidth: 200
    radius: 12
    color: Theme.surfaceContainerHigh
    border.width: 1
    border.color: Theme.outlineVariant
    PopupShadow { radius: 12 }
  }

  contentItem: ListView {
    id: list
    property real maxEntryWidth: 0
    implicitHeight: Math.max(0, Math.min(contentHeight, Ui.menuMaxHeight(menu.windowHeight),
                                         menu.room - menu.topPadding - menu.bottomPadding))
    model: menu.contentModel
    interactive: contentHeight > height
    clip: true
    currentIndex: menu.currentIndex
    boundsBehavior: Flickable.StopAtBounds
    // The list holds the focus while no entry does, so its keys below see Left and Right; Up and Down
    // pass on to the menu.
    focus: true
    keyNavigationEnabled: false
    Keys.onPressed: (event) => {
      if (!menu.stepsSideways || (event.key !== Qt.Key_Left && event.key !== Qt.Key_Right)) return
      const current = menu.currentIndex >= 0 ? menu.itemAt(menu.currentIndex) : null
      if (event.key === Qt.Key_Right && current && current.subMenu) return
      event.accepted = true
      menu.sideways(event.key === Qt.Key_Left ? -1 : 1)
    }
    readonly property bool moreBelow: contentHeight - contentY - height > 0.5
    onCountChanged: measure()
    function measure() {
      let widest = 0
      for (let i = 0; i < menu.count; ++i) widest = Math.max(widest, menu.itemAt(i).implicitWidth)
      maxEntryWidth = widest
    }
    ScrollBar.vertical: AppScrollBar {
      policy: list.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }
    Rectangle {
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      height: 32
      opacity: list.moreBelow ? 1 : 0
      Behavior on opacity { NumberAnimation { duration: Theme.stateMs; easing.type: Easing.OutCubic } }
      gradient: Gradient {
        GradientStop { position: 0; color: Theme.withOpacity(Theme.surfaceContainerHigh, 0) }
        GradientStop { position: 1; color: Theme.surfaceContainerHigh }
      }
    }
  }
}

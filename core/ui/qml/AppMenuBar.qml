import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The window's menu bar: the application, Edit, Photo, View and Window menus. Item labels and enabled
// states follow the focus, the undo stack and the focused screen (`shortcuts`). Key hints are shown;
// the keys themselves act through the key layers, so a key never runs twice.
// The bar keeps which menu is open itself: a click on a title opens its menu whatever closed the last
// one (Escape, a click away), a click on the open one's title closes it, and while one is open,
// pointing at another title or Left and Right switch to it.
Item {
  id: bar
  required property UndoShortcuts shortcuts
  // The window shows full screen: the View menu offers to leave it.
  property bool fullScreen: false
  // The bar's own menus, in order.
  readonly property list<Menu> menus: [ombrelMenu, editMenu, photoMenu, viewMenu, windowMenu]
  // The index of the open menu, or -1.
  property int openIndex: -1
  signal aboutRequested()
  signal quitRequested()
  signal fullScreenRequested()
  signal minimizeRequested()
  signal zoomRequested()

  // The title of the menu at `index`.
  function itemAt(index: int): Item { return titles.itemAt(index) }
  function indexOfMenu(menu) {
    for (let i = 0; i < menus.length; ++i) {
      if (menus[i] === menu) return i
    }
    return -1
  }

  function openMenu(index) {
    if (index === openIndex) return
    const previous = openIndex
    openIndex = index
    if (previous >= 0) menus[previous].close()
    if (index >= 0) {
      const title = titles.itemAt(index)
      menus[index].popup(title, 0, title.height)
    }
  }

  // The menu bar's menus are the window's own: the focus they take while open does not count, and they
  // may be wider than pop-up menus. A press on their own title leaves them to the title's click.
  component BarMenu: AppMenu {
    id: barMenu
    readonly property int barIndex: bar.indexOfMenu(barMenu)
    maxWidth: 400
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    stepsSideways: true
    onAboutToShow: bar.shortcuts.freeze(true)
    onAboutToHide: bar.shortcuts.freeze(false)
    onClosed: if (bar.openIndex === barIndex) bar.openIndex = -1
    onSideways: (step) => bar.openMenu((barIndex + step + bar.menus.length) % bar.menus.length)
  }
  // A rule between groups of entries, in the palette's own outline colour.
  component Separator: MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    contentItem: Rectangle {
      implicitWidth: 188
      implicitHeight: 1
      color: Theme.outlineVariant
    }
  }
  // A menu inside one of the bar's menus.
  component BarSubMenu: AppMenu {
    maxWidth: 400
  }

  implicitHeight: 32
  implicitWidth: titleRow.implicitWidth

  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Rectangle {
      anchors.bottom: parent.bottom
      width: parent.width
      height: 1
      color: Theme.outlineVariant
    }
  }

  Row {
    id: titleRow
    height: parent.height - 1
    leftPadding: 4
    Repeater {
      id: titles
      model: bar.menus
      delegate: AbstractButton {
        id: title
        required property int index
        required property Menu modelData
        readonly property bool open: bar.openIndex === index
        objectName: "menuTitle " + text
        text: modelData.title
        height: titleRow.height
        leftPadding: 8
        rightPadding: 8
        // The page keeps the focus: the menu's entries act on what it holds.
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        font: Theme.bodyMedium
        onClicked: bar.openMenu(open ? -1 : index)
        onHoveredChanged: if (hovered && bar.openIndex >= 0 && !open) bar.openMenu(index)
        contentItem: Text {
          textFormat: Text.PlainText
          text: title.text
          font: title.font
          color: Theme.onSurface
          verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
          anchors.fill: parent
          anchors.topMargin: 2
          anchors.bottomMargin: 2
          radius: 6
          color: title.open || title.down ? Theme.withOpacity(Theme.onSurface, 0.08)
              : title.hovered ? Theme.hoverTint : "transparent"
        }
      }
    }
  }

  BarMenu {
    id: ombrelMenu
    title: "Ombrel"
    AppMenuItem { label: "About Ombrel"; onTriggered: bar.aboutRequested() }
    Separator {}
    AppMenuItem { label: "Quit Ombrel"; shortcut: "Ctrl+Q"; onTriggered: bar.quitRequested() }
  }

  BarMenu {
    id: editMenu
    title: "Edit"
    AppMenuItem {
      objectName: "undoItem"
      label: bar.shortcuts.undoText
      shortcut: "Ctrl+Z"
      enabled: bar.shortcuts.undoEnabled
      onTriggered: bar.shortcuts.triggerUndo(false)
    }
    AppMenuItem {
      objectName: "redoItem"
      label: bar.shortcuts.redoText
      shortcut: "Ctrl+Shift+Z"
      enabled: bar.shortcuts.redoEnabled
      onTriggered: bar.shortcuts.triggerUndo(true)
    }
    Separator {}
    AppMenuItem {
      label: "Cut"; shortcut: "Ctrl+X"
      enabled: bar.shortcuts.typing
      onTriggered: bar.shortcuts.textRequest("cut")
    }
    AppMenuItem {
      label: "Copy"; shortcut: "Ctrl+C"
      enabled: bar.shortcuts.revision >= 0 && (bar.shortcuts.textCopy || bar.shortcuts.photoEnabled(2))
      onTriggered: bar.shortcuts.textCopy ? bar.shortcuts.textRequest("copy") : bar.shortcuts.triggerPhoto(2)
    }
    AppMenuItem {
      label: "Paste"; shortcut: "Ctrl+V"
      enabled: bar.shortcuts.typing
      onTriggered: bar.shortcuts.textRequest("paste")
    }
    AppMenuItem {
      label: "Select All"; shortcut: "Ctrl+A"
      enabled: bar.shortcuts.revision >= 0 && (bar.shortcuts.textCopy || bar.shortcuts.photoEnabled(24))
      onTriggered: bar.shortcuts.textCopy ? bar.shortcuts.textRequest("selectAll") : bar.shortcuts.triggerPhoto(24)
    }
    AppMenuItem {
      label: "Deselect All"; shortcut: bar.shortcuts.keyLabel(25)
      enabled: bar.shortcuts.revision >= 0 && bar.shortcuts.photoEnabled(25)
      onTriggered: bar.shortcuts.triggerPhoto(25)
    }
  }

  component PhotoItem: AppMenuItem {
    property int command: 0
    shortcut: bar.shortcuts.keyLabel(command)
    enabled: bar.shortcuts.revision >= 0 && bar.shortcuts.photoEnabled(command)
    onTriggered: bar.shortcuts.triggerPhoto(command)
  }

  BarMenu {
    id: photoMenu
    title: "Photo"
    PhotoItem { label: "Open"; command: 0 }
    PhotoItem { label: "Get Info"; command: 1 }
    PhotoItem { label: "Copy Smaller"; command: 3 }
    Separator {}
    PhotoItem { label: "Favorite"; command: 4 }
    BarSubMenu {
      id: rateMenu
      title: "Rate"
      // Greyed like its entries when no rating applies.
      enabled: bar.shortcuts.revision >= 0 && [5, 6, 7, 8, 9, 10].some((command) => bar.shortcuts.photoEnabled(command))
      PhotoItem { label: bar.shortcuts.rateLabel(0); command: 5 }
      PhotoItem { label: bar.shortcuts.rateLabel(1); command: 6 }
      PhotoItem { label: bar.shortcuts.rateLabel(2); command: 7 }
      PhotoItem { label: bar.shortcuts.rateLabel(3); command: 8 }
      PhotoItem { label: bar.shortcuts.rateLabel(4); command: 9 }
      PhotoItem { label: bar.shortcuts.rateLabel(5); command: 10 }
    }
    PhotoItem { label: "Add to Album..."; command: 11 }
    PhotoItem { label: "Rotate Clockwise"; command: 15 }
    PhotoItem { label: "Enhance"; command: 16 }
    PhotoItem { label: "Copy Adjustments"; command: 17 }
    PhotoItem { label: "Paste Adjustments"; command: 18 }
    PhotoItem { label: "Set Date..."; command: 13 }
    PhotoItem { label: "Edit Details..."; command: 14 }
    PhotoItem { label: "Save a Copy..."; command: 12 }
    PhotoItem { label: "Jump to Date..."; command: 26 }
    Separator {}
    PhotoItem { label: "Move to Trash"; command: 19 }
    PhotoItem { label: "Restore"; command: 20 }
  }

  BarMenu {
    id: viewMenu
    title: "View"
    AppMenuItem {
      objectName: "fullScreenItem"
      label: bar.fullScreen ? "Exit Full Screen" : "Enter Full Screen"
      shortcut: "F11"
      onTriggered: bar.fullScreenRequested()
    }
  }

  BarMenu {
    id: windowMenu
    title: "Window"
    AppMenuItem { label: "Minimize"; onTriggered: bar.minimizeRequested() }
    AppMenuItem { objectName: "zoomItem"; label: "Zoom"; onTriggered: bar.zoomRequested() }
  }
}

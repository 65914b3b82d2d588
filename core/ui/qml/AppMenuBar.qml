import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The window's menu bar: the application, Edit, Photo, View and Window menus. Item labels and enabled
// states follow the focus, the undo stack and the focused screen (`shortcuts`). Key hints are shown;
// the keys themselves act through the key layers, so a key never runs twice.
MenuBar {
  id: bar
  required property UndoShortcuts shortcuts
  // The window shows full screen: the View menu offers to leave it.
  property bool fullScreen: false
  signal aboutRequested()
  signal quitRequested()
  signal fullScreenRequested()
  signal minimizeRequested()
  signal zoomRequested()

  // The menu bar's menus are the window's own: the focus they take while open does not count, and they
  // may be wider than pop-up menus.
  component BarMenu: AppMenu {
    maxWidth: 400
    onAboutToShow: bar.shortcuts.freeze(true)
    onAboutToHide: bar.shortcuts.freeze(false)
  }

  font: Theme.bodyMedium
  background: Rectangle {
    implicitHeight: 32
    color: Theme.surface
    Rectangle {
      anchors.bottom: parent.bottom
      width: parent.width
      height: 1
      color: Theme.outlineVariant
    }
  }
  delegate: MenuBarItem {
    id: barItem
    font: Theme.bodyMedium
    contentItem: Text {
      text: barItem.text
      font: barItem.font
      color: Theme.onSurface
    }
    background: Rectangle {
      radius: 6
      color: barItem.highlighted ? Theme.withOpacity(Theme.onSurface, 0.08) : "transparent"
    }
  }

  BarMenu {
    title: "Ombrel"
    AppMenuItem { label: "About Ombrel"; onTriggered: bar.aboutRequested() }
    MenuSeparator {}
    AppMenuItem { label: "Quit Ombrel"; shortcut: "Ctrl+Q"; onTriggered: bar.quitRequested() }
  }

  BarMenu {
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
    MenuSeparator {}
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
    title: "Photo"
    PhotoItem { label: "Open"; command: 0 }
    PhotoItem { label: "Get Info"; command: 1 }
    PhotoItem { label: "Copy Smaller"; command: 3 }
    MenuSeparator {}
    PhotoItem { label: "Favorite"; command: 4 }
    BarMenu {
      title: "Rate"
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
    MenuSeparator {}
    PhotoItem { label: "Move to Trash"; command: 19 }
    PhotoItem { label: "Restore"; command: 20 }
  }

  BarMenu {
    title: "View"
    AppMenuItem {
      objectName: "fullScreenItem"
      label: bar.fullScreen ? "Exit Full Screen" : "Enter Full Screen"
      shortcut: "F11"
      onTriggered: bar.fullScreenRequested()
    }
  }

  BarMenu {
    title: "Window"
    AppMenuItem { label: "Minimize"; onTriggered: bar.minimizeRequested() }
    AppMenuItem { objectName: "zoomItem"; label: "Zoom"; onTriggered: bar.zoomRequested() }
  }
}

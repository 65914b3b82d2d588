import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The album menu as a popup, on windows 700 wide or more: the entries, a divider and "Delete album" in
// the error colour. Closes with the chosen entry's name, or nothing.
AppMenu {
  id: menu
  objectName: "albumMenu"
  // [{choice, icon, label}] without the deletion, which always comes last.
  property var entries: []
  property var removal: ({choice: "delete", icon: "delete_outline", label: "Delete album"})
  property real atX: 0
  property real atY: 0
  property var result: undefined
  signal finished(var value)
  x: atX
  y: atY
  onChosen: (value) => result = value
  onClosed: finished(result)

  // The entries go in at the top, in order, above the divider.
  Instantiator {
    model: menu.entries
    delegate: AppMenuItem {
      required property var modelData
      objectName: "albumMenu-" + modelData.choice
      value: modelData.choice
      iconName: modelData.icon
      label: modelData.label
      height: 48
    }
    onObjectAdded: (index, object) => menu.insertItem(index, object)
    onObjectRemoved: (index, object) => menu.removeItem(object)
  }
  MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    contentItem: Rectangle { implicitHeight: 1; color: Theme.outlineVariant }
  }
  AppMenuItem {
    objectName: "albumMenu-delete"
    value: menu.removal.choice
    iconName: menu.removal.icon
    label: menu.removal.label
    tint: Theme.error
    height: 48
  }
}

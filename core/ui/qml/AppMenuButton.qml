import QtQuick
import Ombrel.Ui

// The button that opens a menu below itself, the menu made with the button. `entries`: the AppMenuItems
// and separators of the menu; `selected(value)` when one is chosen.
MenuOpenerButton {
  id: button
  default property alias entries: own.contentData
  menu: own

  AppMenu {
    id: own
    onChosen: (value) => button.selected(value)
    onClosed: room = Infinity
  }
}

import QtQuick
import Ombrel.Ui

// The button that opens a menu below itself, the menu made the first time it opens and kept: a button
// in a header or on every tile makes no menu until it is used. `menuComponent`: an AppMenu with its
// entries; `selected(value)` when one is chosen.
MenuOpenerButton {
  id: button
  property Component menuComponent: null

  onAboutToOpen: {
    if (menu || !menuComponent) return
    const made = menuComponent.createObject(button)
    if (!made) return
    made.chosen.connect((value) => button.selected(value))
    made.closed.connect(() => { made.room = Infinity })
    menu = made
  }
}

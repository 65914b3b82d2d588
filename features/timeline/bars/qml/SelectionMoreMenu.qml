import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The overflow list of the selection bars: one row per action with its key hint, greyed when it cannot
// be pressed, and the "Smaller" pill where the action offers it. `triggered(kind, smaller)` on a choice.
AppMenu {
  id: menu
  objectName: "selectionMoreMenu"
  property var actions: []
  // Capped by a narrow window, the menu leaves out the key chords to keep its labels readable.
  readonly property bool cramped: maxWidth < Ui.menuMaxWidth(Theme.textScale)
  maxWidth: Math.min(Ui.menuMaxWidth(Theme.textScale),
                     parent && parent.Window.window ? parent.Window.window.width - 2 * margins : 10000)
  signal triggered(int kind, bool smaller)
  onChosen: (value) => triggered(value.kind, value.smaller)

  function openBelow(anchor) {
    rebuild()
    popup(anchor, 0, anchor.height)
  }

  // Held here: the menu's list alone does not keep a row made without a parent from the script's collector.
  property var rows: []

  function rebuild() {
    while (count > 0) {
      const old = itemAt(0)
      removeItem(old)
      old.destroy()
    }
    const made = []
    for (let i = 0; i < actions.length; ++i) {
      made.push(actionRow.createObject(null, { barAction: actions[i] }))
      addItem(made[i])
    }
    rows = made
  }

  Component {
    id: actionRow
    AppMenuItem {
      id: entry
      property var barAction
      objectName: "more " + barAction.label
      value: ({ kind: barAction.kind, smaller: false })
      implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
      enabled: barAction.enabled
      iconName: barAction.icon
      label: barAction.label
      shortcut: menu && menu.cramped ? "" : barAction.hint
      // In a cramped menu an empty trailing view lets a long label wrap instead of running off the edge.
      trailing: barAction.smaller ? smallerPill.createObject(entry, { entry: entry })
          : menu && menu.cramped ? nothing.createObject(entry) : null
    }
  }
  Component {
    id: nothing
    Item {}
  }
  Component {
    id: smallerPill
    MenuPill {
      property var kind: entry ? entry.barAction.kind : 0
      objectName: "smallerPill"
      text: "Smaller"
      tooltip: "Photos at 1600 px as JPEG, without place or camera, ready at once"
      value: ({ kind: kind, smaller: true })
    }
  }
}

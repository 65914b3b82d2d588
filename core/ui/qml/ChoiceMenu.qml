import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A list choice shown as a menu anchored at a control's top-right corner: an optional note, then one
// entry per value with a check mark on the current one.
AppMenu {
  id: menu
  property var values: []
  property var current
  property var labelOf: (value) => String(value)
  property string note: ""

  function openAt(anchor) {
    const overlayWidth = anchor.Window.window ? anchor.Window.window.width : 0
    const corner = anchor.mapToItem(null, anchor.width, 0)
    const left = Ui.choiceMenuLeft(corner.x, overlayWidth)
    popup(anchor, left - corner.x + anchor.width, 0)
    // The highlight starts on the ticked entry (after the note), never on another one.
    const ticked = values.indexOf(current)
    if (ticked >= 0) currentIndex = ticked + 1
  }

  MenuItem {
    enabled: false
    visible: menu.note !== ""
    height: visible ? implicitHeight : 0
    implicitHeight: 48
    contentItem: Text {
      textFormat: Text.PlainText
      text: menu.note
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
      verticalAlignment: Text.AlignVCenter
    }
    background: null
  }
  Instantiator {
    model: menu.values
    onObjectAdded: (index, object) => menu.insertItem(index + 1, object)
    onObjectRemoved: (index, object) => menu.removeItem(object)
    AppMenuItem {
      required property var modelData
      value: modelData
      label: menu.labelOf(modelData)
      implicitHeight: 48
      trailing: Icon {
        name: modelData === menu.current ? "check" : ""
        size: 18
        color: Theme.primary
      }
    }
  }
}

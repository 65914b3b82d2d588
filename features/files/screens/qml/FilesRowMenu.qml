import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A row's context menu at the click: the entries the model gives, a header with the count and dividers
// included. Closes with the chosen entry's id, or nothing.
AppMenu {
  id: menu
  objectName: "filesRowMenu"
  property var entries: []
  property var result: undefined
  signal finished(var value)
  onChosen: (value) => result = value
  onClosed: finished(result)

  Component.onCompleted: {
    for (const data of entries) {
      const kind = data.id === "divider" ? divider : data.id === "header" ? header : entry
      menu.addItem(kind.createObject(null, {entryData: data}))
    }
  }

  Component {
    id: entry
    AppMenuItem {
      required property var entryData
      objectName: "filesMenu_" + entryData.id
      value: entryData.id
      iconName: entryData.icon
      label: entryData.label
      shortcut: entryData.shortcut
      height: 48
    }
  }
  Component {
    id: header
    MenuItem {
      id: headerItem
      required property var entryData
      enabled: false
      height: 28
      contentItem: Text {
        textFormat: Text.PlainText
        text: headerItem.entryData.label
        font: Theme.labelMedium
        color: Theme.onSurfaceVariant
        leftPadding: 12
        verticalAlignment: Text.AlignVCenter
      }
      background: null
    }
  }
  Component {
    id: divider
    MenuSeparator {
      required property var entryData
      height: 9
      contentItem: Rectangle { implicitHeight: 1; color: Theme.outlineVariant }
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The menu of a photo or a selection, opened at the pointer when its PhotoMenuModel is ready: the count
// line, groups of entries with their key chords, the star row and the "Original" and "Smaller" pills.
AppMenu {
  id: menu
  objectName: "photoContextMenu"
  property QtObject model
  // Capped by a narrow window, the menu leaves out the key chords to keep its labels readable.
  readonly property bool cramped: maxWidth < Ui.menuMaxWidth(Theme.textScale)
  // The star row and the longest labels with their key chords need a little more than other menus.
  maxWidth: Math.min(Ui.menuMaxWidth(Theme.textScale) * 1.2,
                     parent && parent.Window.window ? parent.Window.window.width - 2 * margins : 10000)
  onChosen: (value) => { if (model) model.choose(value.action, value.stars, value.smaller, value.original) }
  onClosed: if (model) model.closed()

  Connections {
    target: menu.model
    function onReady(globalPosition) {
      menu.rebuild()
      const host = menu.parent
      const at = host ? host.mapFromGlobal(globalPosition.x, globalPosition.y) : globalPosition
      menu.popup(at.x, at.y)
    }
  }

  function choice(action, extra) {
    return Object.assign({ action: action, stars: 0, smaller: false, original: false }, extra || {})
  }

  // The rows made for the menu: a row made without a parent is the script's to collect, and the menu's list
  // alone does not keep it, so an unheld row could go while the menu still lists it.
  property var rows: []

  function rebuild() {
    while (count > 0) {
      const old = itemAt(0)
      removeItem(old)
      old.destroy()
    }
    const entries = model ? model.entries : []
    const made = []
    for (let i = 0; i < entries.length; ++i) {
      const entry = entries[i]
      const component = entry.type === "divider" ? dividerRow : entry.type === "count" ? countRow
          : entry.type === "rate" ? rateRow : itemRow
      made.push(component.createObject(null, { entry: entry, value: choice(entry.action) }))
      addItem(made[i])
    }
    rows = made
  }

  Component {
    id: itemRow
    AppMenuItem {
      id: row
      property var entry
      objectName: "menu " + entry.label
      implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
      iconName: entry.icon
      label: entry.label
      shortcut: menu && menu.cramped ? "" : entry.shortcut
      tint: entry.destructive ? Theme.error : "transparent"
      // In a cramped menu an empty trailing view lets a long label wrap instead of running off the edge.
      trailing: entry.original || entry.smaller ? pills.createObject(row, { entry: row })
          : menu && menu.cramped ? nothing.createObject(row) : null
    }
  }
  Component {
    id: nothing
    Item {}
  }
  Component {
    id: pills
    Row {
      property MenuItem entry
      spacing: 4
      MenuPill {
        objectName: "originalPill"
        visible: parent.entry !== null && parent.entry.entry.original
        entry: parent.entry
        text: "Original"
        tooltip: "Edited photos as they were taken, without the edit"
        value: parent.entry ? { action: parent.entry.entry.action, stars: 0, smaller: false, original: true } : null
      }
      MenuPill {
        objectName: "smallerPill"
        visible: parent.entry !== null && parent.entry.entry.smaller
        entry: parent.entry
        text: "Smaller"
        tooltip: "Photos at 1600 px as JPEG, without place or camera, ready at once"
        value: parent.entry ? { action: parent.entry.entry.action, stars: 0, smaller: true, original: false } : null
      }
    }
  }
  Component {
    id: countRow
    MenuItem {
      property var value
      property var entry
      objectName: "menuCount"
      enabled: false
      focusPolicy: Qt.NoFocus
      implicitHeight: Math.max(28, contentItem.implicitHeight)
      leftPadding: 12
      rightPadding: 12
      background: null
      contentItem: Text {
        textFormat: Text.PlainText
        text: entry.label
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        elide: Text.ElideRight
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
      }
    }
  }
  Component {
    id: dividerRow
    MenuSeparator {
      property var value
      property var entry
      implicitHeight: 9
      topPadding: 4
      bottomPadding: 4
      contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.outlineVariant
      }
    }
  }
  Component {
    id: rateRow
    MenuItem {
      id: rate
      property var value
      property var entry
      // The star under the pointer, else none.
      property int hoveredStar: 0
      readonly property int shown: hoveredStar > 0 ? hoveredStar : entry.rating
      objectName: "menuRate"
      implicitHeight: Math.max(32, contentItem.implicitHeight + 8)
      leftPadding: 12
      rightPadding: 12
      background: null
      focusPolicy: Qt.NoFocus
      contentItem: RowLayout {
        spacing: 0
        Icon { name: "star_outline"; size: 20; Layout.rightMargin: 12 }
        Text {
          textFormat: Text.PlainText
          Layout.fillWidth: true
          text: "Rate"
          font: Theme.bodyMedium
          color: Theme.onSurface
          elide: Text.ElideRight
          maximumLineCount: 1
        }
        Row {
          Layout.leftMargin: 12
          Repeater {
            model: 5
            delegate: AbstractButton {
              required property int index
              readonly property int star: index + 1
              objectName: "star " + star
              implicitWidth: 24
              implicitHeight: 24
              Accessible.name: star === rate.entry.rating ? "Clear the rating"
                  : star + (star === 1 ? " star" : " stars")
              hoverEnabled: true
              onHoveredChanged: rate.hoveredStar = hovered ? star : (rate.hoveredStar === star ? 0 : rate.hoveredStar)
              HoverHandler { cursorShape: Qt.PointingHandCursor }
              onClicked: menu.chooseValue(menu.choice(rate.entry.action,
                  { stars: star === rate.entry.rating ? 0 : star }))
              contentItem: Icon {
                name: star <= rate.shown ? "star" : "star_outline"
                size: 18
                color: star <= rate.shown ? Theme.starColor : Theme.onSurfaceVariant
              }
              background: Rectangle {
                radius: 12
                color: parent.hovered ? Theme.hoverTint : "transparent"
              }
            }
          }
        }
        Text {
          // A cramped menu drops its key hints, as the other rows do, before the label would be cut.
          visible: !(menu && menu.cramped)
          textFormat: Text.PlainText
          Layout.leftMargin: 12
          text: rate.entry.shortcut
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          maximumLineCount: 1
        }
      }
    }
  }
}

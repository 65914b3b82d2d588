import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The grid's "More" button and its menu: the rows of a GridMenuModel, built as the menu opens, with the
// live grid size entry at the bottom.
AppMenuButton {
  id: button
  objectName: "gridMenuButton"
  property QtObject model
  iconName: "more_vert"
  accessibleLabel: "More"
  implicitWidth: 40
  implicitHeight: 40
  onSelected: (value) => { if (model) model.choose(value) }
  // The menu went away: the page gives the keys back to its grid.
  signal menuClosed()
  Connections {
    target: button.menu
    function onClosed() { button.menuClosed() }
  }
  // Before the menu measures itself: the rows are built each time it opens.
  onPressed: if (model) model.opening()

  // Held here: the menu's list alone does not keep a row made without a parent from the script's collector.
  property var menuRows: []

  function rebuild() {
    while (menu.count > 0) {
      const old = menu.itemAt(0)
      menu.removeItem(old)
      old.destroy()
    }
    if (!model) return
    const rows = model.rows
    const made = []
    for (let i = 0; i < rows.length; ++i) {
      const row = rows[i]
      const component = row.type === "divider" ? dividerRow : row.type === "size" ? sizeRow
          : row.type === "toggle" ? toggleRow : itemRow
      made.push(component.createObject(null, { value: i, row: row }))
      menu.addItem(made[i])
    }
    menuRows = made
  }
  Connections {
    target: button.model
    function onRowsChanged() { button.rebuild() }
  }
  Component.onCompleted: rebuild()

  Component {
    id: itemRow
    AppMenuItem {
      property var row
      objectName: "gridMenu " + row.label
      implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
      iconName: row.icon
      label: row.label
      shortcut: row.shortcut
      tint: row.destructive ? Theme.error : "transparent"
    }
  }
  Component {
    id: toggleRow
    AppMenuItem {
      id: toggleItem
      property var row
      objectName: "gridMenu " + row.label
      implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
      iconName: row.icon
      label: row.label
      // The whole entry toggles; the switch only shows the value.
      trailing: Item {
        implicitWidth: 40
        implicitHeight: 24
        AppSwitch {
          anchors.centerIn: parent
          scale: 40 / Math.max(1, implicitWidth)
          checked: toggleItem.row.value
          focusPolicy: Qt.NoFocus
        }
        MouseArea {
          anchors.fill: parent
          onClicked: toggleItem.triggered()
        }
      }
    }
  }
  Component {
    id: dividerRow
    MenuSeparator {
      property var value
      property var row
      implicitHeight: 8
      topPadding: 0
      bottomPadding: 0
      contentItem: Item {
        Rectangle {
          anchors.verticalCenter: parent.verticalCenter
          width: parent.width
          height: 1
          color: Theme.outlineVariant
        }
      }
    }
  }
  Component {
    id: sizeRow
    MenuItem {
      id: sizeItem
      objectName: "gridSizeEntry"
      property var value
      property var row
      implicitHeight: Math.max(40, contentItem.implicitHeight)
      leftPadding: 4
      rightPadding: 0
      focusPolicy: Qt.NoFocus
      // Ctrl with + or - resizes the grid behind the open menu, wherever the menu's focus is.
      Shortcut {
        sequences: ["Ctrl++", "Ctrl+="]
        enabled: button.menu.opened
        onActivated: if (button.model) button.model.step(1)
      }
      Shortcut {
        sequence: "Ctrl+-"
        enabled: button.menu.opened
        onActivated: if (button.model) button.model.step(-1)
      }
      Keys.onPressed: (event) => {
        event.accepted = button.model !== null && button.model.sizeKey(event.key, event.modifiers, false)
      }
      background: null
      contentItem: RowLayout {
        spacing: 0
        ToolButton {
          objectName: "smallerPhotos"
          enabled: button.model !== null && button.model.canShrink
          focusPolicy: Qt.NoFocus
          ToolTip.visible: hovered
          ToolTip.text: "Smaller photos"
          ToolTip.delay: Theme.tooltipDelayMs
          contentItem: Icon { name: "remove"; size: 20; opacity: parent.enabled ? 1 : 0.38 }
          background: Rectangle { radius: width / 2; color: parent.hovered ? Theme.hoverTint : "transparent" }
          onClicked: if (button.model) button.model.step(-1)
        }
        Text {
          textFormat: Text.PlainText
          objectName: "perRow"
          text: button.model ? button.model.perRowText : ""
          font: Theme.bodyMedium
          color: Theme.onSurface
          elide: Text.ElideRight
          maximumLineCount: 1
        }
        ToolButton {
          objectName: "largerPhotos"
          enabled: button.model !== null && button.model.canGrow
          focusPolicy: Qt.NoFocus
          ToolTip.visible: hovered
          ToolTip.text: "Larger photos"
          ToolTip.delay: Theme.tooltipDelayMs
          contentItem: Icon { name: "add"; size: 20; opacity: parent.enabled ? 1 : 0.38 }
          background: Rectangle { radius: width / 2; color: parent.hovered ? Theme.hoverTint : "transparent" }
          onClicked: if (button.model) button.model.step(1)
        }
        Text {
          textFormat: Text.PlainText
          Layout.fillWidth: true
          Layout.leftMargin: 8
          Layout.rightMargin: 8
          text: button.model ? button.model.sizeHint : ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
          horizontalAlignment: Text.AlignRight
          elide: Text.ElideRight
          maximumLineCount: 1
        }
      }
    }
  }
}

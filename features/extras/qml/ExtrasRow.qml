import QtQuick
import Ombrel.Ui

// The settings page's way to the extras page, while any of its entries is offered.
AppRow {
  id: row
  property QtObject model: null
  objectName: "extrasRow"
  readonly property bool present: row.model !== null && row.model.anyAvailable
  visible: present
  iconName: "extension"
  title: "Extras"
  chevron: true
  tap: () => { if (AppRoot.shell) AppRoot.shell.push("/settings/extras") }
}

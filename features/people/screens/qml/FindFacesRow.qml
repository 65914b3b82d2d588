import QtQuick
import Ombrel.Ui

// "Find faces": the switch of the library's face scan and, under its title, how far the scan has got.
// Switching on asks first; switching off never does.
Column {
  id: rows
  property QtObject model: null
  objectName: "findFacesRow"

  function onSwitch(on) {
    if (!rows.model) return
    if (!on) {
      rows.model.switchTo(false)
      return
    }
    Dialogs.confirmDialog(rows, {
      title: rows.model.confirmTitle,
      text: rows.model.confirmText,
      confirmLabel: rows.model.confirmLabel
    }, (yes) => { if (yes && rows.model) rows.model.switchTo(true) })
  }

  AppRow {
    objectName: "findFacesSwitchRow"
    width: rows.width
    iconName: "face"
    title: "Find faces"
    subtitle: rows.model && rows.model.lineShown ? rows.model.lineText : ""
    subtitleLines: 2
    switchValue: rows.model ? rows.model.switchOn : true
    switchAction: rows.model ? ((on) => rows.onSwitch(on)) : null
  }
}

import QtQuick
import Ombrel.Ui

// "Find text in photos": the switch of the background text scan and, under its title, how far the scan
// has got. A new form of the line replaces the row; new counts within a form change its text in place.
// Switching on asks first.
Column {
  id: rows
  property QtObject model: null
  readonly property string form: model && model.lineShown ? model.lineForm : "none"
  objectName: "findTextRow"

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

  Repeater {
    model: [rows.form]
    delegate: AppRow {
      required property string modelData
      objectName: "findTextSwitchRow"
      width: rows.width
      iconName: "text_fields"
      title: "Find text in photos"
      subtitle: modelData !== "none" && rows.model ? rows.model.lineText : ""
      subtitleLines: 2
      switchValue: rows.model ? rows.model.switchOn : true
      switchAction: rows.model ? ((on) => rows.onSwitch(on)) : null
      // Offered only while the scan has stopped on an error.
      trailingItem: modelData === "failed" ? retryButton : null
      readonly property Item retryButton: AppButton {
        objectName: "findTextRetry"
        text: "Try again"
        onClicked: if (rows.model) rows.model.retry()
      }
    }
  }
}

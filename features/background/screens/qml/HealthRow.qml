import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The bucket check's row of the settings: what runs, what the last check found, or that all is fine. A
// change of kind replaces the row rather than updating it.
Column {
  id: row
  property QtObject model: null
  objectName: "healthRow"

  Repeater {
    model: row.model && row.model.rowKey !== "" ? [row.model.rowKey] : []
    delegate: AppRow {
      objectName: "healthRow-" + modelData
      required property string modelData
      width: row.width
      title: row.model.rowTitle
      iconName: modelData === "finding" ? "report" : "fact_check"
      iconColor: modelData === "finding" ? Theme.error : "transparent"
      subtitle: row.model.rowSubtitle
      subtitleLines: 2
      subtitleColor: row.model.rowSubtitleIsError ? Theme.error : "transparent"
      value: row.model.rowTrailing
      tap: () => row.model.rowTapped()
      // Given to the row only when offered: a hidden one would still hold its place.
      trailingItem: row.model.rowOffersWriteBack ? writeBackButton : null
      readonly property Item writeBackButton: AppButton {
        objectName: "healthRowWriteBack"
        text: "Write back"
        onClicked: Dialogs.confirmDialog(row, {
          title: row.model.confirmTitle,
          text: row.model.confirmText,
          confirmLabel: "Write back"
        }, (yes) => { if (yes) row.model.writeBack() })
      }
    }
  }
}

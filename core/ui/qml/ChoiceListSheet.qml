import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// A list choice as a sheet with its title: an optional note, then one row per value with a check mark on
// the current one; the digits pick the rows. Closes with the picked value, or undefined when dismissed.
// For a choice whose labels a menu would cut short, or that its title explains.
AppSheet {
  id: sheet
  property string title: ""
  property string note: ""
  property var values: []
  property var current
  property var labelOf: (value) => String(value)
  constraintMaxWidth: 480
  scrollable: true

  // Inset as the rows' labels are, so title, note and choices start on one line.
  Text {
    objectName: "choiceSheetTitle"
    Layout.fillWidth: true
    Layout.leftMargin: 24
    Layout.rightMargin: 24
    Layout.bottomMargin: 8
    textFormat: Text.PlainText
    text: sheet.title
    font: Theme.titleMedium
    color: Theme.onSurface
    wrapMode: Text.Wrap
  }
  Text {
    visible: sheet.note !== ""
    Layout.fillWidth: true
    Layout.leftMargin: 24
    Layout.rightMargin: 24
    Layout.bottomMargin: 8
    textFormat: Text.PlainText
    text: sheet.note
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Repeater {
    model: sheet.values
    AppRow {
      id: choiceRow
      required property var modelData
      objectName: "choiceSheetRow " + sheet.labelOf(modelData)
      Layout.fillWidth: true
      title: sheet.labelOf(modelData)
      titleLines: 2
      selected: false
      DialogRole.kind: DialogRole.Option
      tap: () => sheet.finish(choiceRow.modelData)
      trailingItem: Icon {
        name: choiceRow.modelData === sheet.current ? "check" : ""
        size: 20
        color: Theme.primary
      }
    }
  }
}

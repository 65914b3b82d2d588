import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The date sheet: a chip per year of the grid's items, "Pick a range", and "Any date" while a date is
// set. It closes itself before the range picker opens.
AppSheet {
  id: sheet
  property var years: []
  property bool canClear: false
  signal yearChosen(int year)
  signal anyDate()
  signal pickRange()
  constraintMaxWidth: 480
  scrollable: false

  function show(offeredYears, clearable) {
    years = offeredYears
    canClear = clearable
    open()
  }
  onFinished: (value) => {
    if (value === undefined) return
    if (value === "range") pickRange()
    else if (value === "any") anyDate()
    else yearChosen(value)
  }

  Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.leftMargin: 24
    Layout.rightMargin: 24
    Layout.topMargin: 8
    Layout.bottomMargin: 12
    text: "Date"
    font: Theme.titleLarge
    color: Theme.onSurface
  }
  Flow {
    Layout.fillWidth: true
    Layout.leftMargin: 24
    Layout.rightMargin: 24
    spacing: 8
    visible: sheet.years.length > 0
    Repeater {
      model: sheet.years
      FilterChip {
        required property var modelData
        objectName: "yearChip" + modelData.year
        label: String(modelData.year)
        iconName: ""
        selected: modelData.selected
        leftPadding: 12
        onClicked: sheet.finish(modelData.year)
      }
    }
  }
  RowLayout {
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    Layout.topMargin: 12
    spacing: 8
    AppButton {
      objectName: "pickRange"
      text: "Pick a range"
      onClicked: sheet.finish("range")
    }
    AppButton {
      objectName: "anyDate"
      visible: sheet.canClear
      text: "Any date"
      onClicked: sheet.finish("any")
    }
    Item { Layout.fillWidth: true }
  }
}

import QtQuick
import Ombrel.Ui

// A row that shows the current choice as its value and opens the list of choices when tapped.
AppRow {
  id: choiceRow
  property var current
  property var choices: []
  property var labelOf: (value) => String(value)
  property string note: ""
  // Called with the picked choice; without it the row only shows its value.
  property var changed: null

  value: current === undefined || current === null ? "" : labelOf(current)
  tap: changed ? (() => Dialogs.showChoiceSheet(choiceRow, choices, current, labelOf, note, (picked) => {
    if (picked !== undefined && changed) changed(picked)
  })) : null
}

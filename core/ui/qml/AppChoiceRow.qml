import QtQuick
import Ombrel.Ui

// A row that shows the current choice as its value and opens the list of choices when tapped.
AppRow {
  id: choiceRow
  property var current
  property var choices: []
  property var labelOf: (value) => String(value)
  property string note: ""
  // Set: the choices open as a sheet under this title rather than as a menu at the row.
  property string sheetTitle: ""
  // Called with the picked choice; without it the row only shows its value.
  property var changed: null

  value: current === undefined || current === null ? "" : labelOf(current)
  tap: changed ? (() => {
    const picked = (value) => { if (value !== undefined && changed) changed(value) }
    if (sheetTitle !== "")
      Dialogs.showChoiceListSheet(choiceRow, sheetTitle, choices, current, labelOf, note, picked)
    else
      Dialogs.showChoiceSheet(choiceRow, choices, current, labelOf, note, picked)
  }) : null
}

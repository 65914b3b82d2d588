import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The row of filter chips above a grid. It shows what its model offers, opens the sheets the model asks
// for, and gives the keyboard back to the grid on Arrow Down.
Item {
  id: bar
  property QtObject model: null
  property bool autofocus: false
  signal leave()

  implicitHeight: 48
  readonly property string phase: model ? model.phase : "reading"

  // Keeps the bar's height while the facets are read.
  FilterChip {
    objectName: "filterPlaceholder"
    anchors.verticalCenter: parent.verticalCenter
    x: 16
    label: "Camera"
    iconName: "photo_camera"
    opacity: 0
    enabled: false
    visible: bar.phase === "reading"
  }

  Text {
    objectName: "filterLine"
    textFormat: Text.PlainText
    anchors.verticalCenter: parent.verticalCenter
    x: 16
    width: parent.width - 32
    visible: bar.phase === "failed" || bar.phase === "nothing"
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
    text: bar.phase === "failed" ? "The filters could not be read." : "Nothing here to filter by."
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    elide: Text.ElideRight
  }

  FocusScope {
    id: scope
    anchors.fill: parent
    activeFocusOnTab: false
    visible: bar.phase === "chips"
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
    Keys.onPressed: (event) => {
      if (event.key === Qt.Key_Down) {
        event.accepted = true
        bar.leave()
      }
    }
    Flickable {
      anchors.fill: parent
      contentWidth: chips.implicitWidth + 32
      flickableDirection: Flickable.HorizontalFlick
      boundsBehavior: Flickable.StopAtBounds
      clip: true
      Row {
        id: chips
        x: 16
        height: parent.height
        spacing: 8
        Repeater {
          model: bar.model ? bar.model.chips : []
          FilterChip {
            required property var modelData
            required property int index
            objectName: "filterChip" + index
            anchors.verticalCenter: parent.verticalCenter
            label: modelData.label
            iconName: modelData.icon
            selected: modelData.selected
            clearable: modelData.clearable
            dot: modelData.dot
            focus: index === 0
            onClicked: bar.model.press(index)
            onCleared: bar.model.clear(index)
          }
        }
      }
    }
  }

  function focusFirst() {
    scope.forceActiveFocus()
  }
  onPhaseChanged: if (phase === "chips" && autofocus) focusFirst()

  FilterChoiceSheet {
    id: choiceSheet
    objectName: "filterChoiceSheet"
    onChosen: (row) => bar.model.choose(sheetName, row)
  }
  DateFilterSheet {
    id: dateSheet
    objectName: "dateFilterSheet"
    onYearChosen: (year) => bar.model.chooseYear(year)
    onAnyDate: bar.model.clearDates()
    onPickRange: bar.model.pickRange()
  }
  DateRangePicker {
    id: rangePicker
    objectName: "dateRangePicker"
    onPicked: (first, last) => bar.model.pickedRange(first, last)
  }

  Connections {
    target: bar.model
    function onChoiceSheetRequested(sheet, title, anyLabel, anySelected, rows, emptyText) {
      choiceSheet.show(sheet, title, anyLabel, anySelected, rows, emptyText)
    }
    function onDateSheetRequested(years, canClear) {
      dateSheet.show(years, canClear)
    }
    function onRangePickerRequested(first, last, initialStart, initialEnd) {
      rangePicker.show(first, last, initialStart, initialEnd)
    }
  }
}

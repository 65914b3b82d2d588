import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Picks one value of a filter: the any-row (row -1), then one row per option with its dot, label, detail
// and count. Dismissed, it chooses nothing.
AppSheet {
  id: sheet
  property string sheetName: ""
  property string title: ""
  property string anyLabel: ""
  property bool anySelected: true
  property var rows: []
  property string emptyText: ""
  signal chosen(int row)
  constraintMaxWidth: 480
  scrollable: false

  function show(name, titleText, any, anyIsSelected, optionRows, empty) {
    sheetName = name
    title = titleText
    anyLabel = any
    anySelected = anyIsSelected
    rows = optionRows
    emptyText = empty
    open()
  }
  onFinished: (value) => { if (value !== undefined) chosen(value) }

  Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.leftMargin: 24
    Layout.rightMargin: 24
    Layout.topMargin: 8
    Layout.bottomMargin: 8
    text: sheet.title
    font: Theme.titleLarge
    color: Theme.onSurface
  }
  FilterOptionRowView {
    objectName: "anyRow"
    Layout.fillWidth: true
    label: sheet.anyLabel
    selected: sheet.anySelected
    onClicked: sheet.finish(-1)
  }
  Text {
    textFormat: Text.PlainText
    objectName: "emptyRow"
    visible: sheet.rows.length === 0 && sheet.emptyText !== ""
    Layout.fillWidth: true
    Layout.leftMargin: 24
    Layout.rightMargin: 24
    Layout.topMargin: 12
    Layout.bottomMargin: 12
    text: sheet.emptyText
    font: Theme.bodyMedium
    color: Theme.withOpacity(Theme.onSurface, 0.38)
    wrapMode: Text.Wrap
  }
  ListView {
    id: list
    Layout.fillWidth: true
    Layout.preferredHeight: Math.min(contentHeight, sheet.windowHeight * 0.6)
    clip: true
    interactive: contentHeight > height
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: AppScrollBar {}
    model: sheet.rows
    delegate: FilterOptionRowView {
      required property var modelData
      required property int index
      objectName: "optionRow" + index
      width: list.width
      label: modelData.label
      detail: modelData.detail
      count: modelData.count
      dot: modelData.dot
      selected: modelData.selected
      onClicked: sheet.finish(index)
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// How many items the filters leave, and a way to clear them.
RowLayout {
  id: line
  property string text: "Filtered"
  signal clear()
  spacing: 8

  Text {
    objectName: "filteredText"
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.leftMargin: 16
    text: line.text
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
    maximumLineCount: 2
    elide: Text.ElideRight
  }
  AppButton {
    objectName: "clearFilters"
    Layout.rightMargin: 8
    text: "Clear"
    ToolTip.visible: hovered
    ToolTip.text: "Clear the filters (Esc)"
    ToolTip.delay: Theme.tooltipDelayMs
    onClicked: line.clear()
  }
}

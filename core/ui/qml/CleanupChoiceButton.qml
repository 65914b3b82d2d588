import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// An outlined button naming the current value, with a drop-down arrow: pressing it offers `values` by their
// labels under `title`, and a chosen one comes back through `chosen` (a dismissal changes nothing).
AppButton {
  id: button
  property string title
  property var value
  property var values: []
  property var labelOf: (value) => String(value)
  signal chosen(var value)

  variant: "outlined"
  text: labelOf(value)
  rightPadding: 8
  Accessible.name: title !== "" ? title + ": " + text : text
  ToolTip.visible: hovered && title !== ""
  ToolTip.text: title

  contentItem: Row {
    spacing: 4
    Text {
      anchors.verticalCenter: parent.verticalCenter
      textFormat: Text.PlainText
      text: button.text
      font: button.font
      color: button.foreground
    }
    Icon { anchors.verticalCenter: parent.verticalCenter; name: "arrow_drop_down"; size: 20; color: button.foreground }
  }

  onClicked: Dialogs.showChoiceSheet(button, values, value, labelOf, title,
      (picked) => { if (picked !== undefined && picked !== null) button.chosen(picked) })
}

import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// When a link stops working. Closes with the days (0 for never, -1 for a date to pick), or with nothing.
AppDialog {
  id: dialog
  title: "Change expiry"
  readonly property var choices: [
    {value: 0, label: "Never"},
    {value: 7, label: "In 7 days"},
    {value: 30, label: "In 30 days"},
    {value: -1, label: "On a date..."}
  ]

  Repeater {
    model: dialog.choices
    ChoiceRow {
      required property var modelData
      required property int index
      objectName: "expiryChoice" + modelData.value
      Layout.fillWidth: true
      Layout.topMargin: index > 0 ? 8 : 0
      label: modelData.label
      DialogRole.kind: DialogRole.Option
      onClicked: dialog.finish(modelData.value)
    }
  }
  Text {
    objectName: "expiryNote"
    Layout.fillWidth: true
    Layout.topMargin: 16
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    text: "The copies are deleted when one of your devices is online after that date. The page refuses from that date on either way."
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
  }
  actions: [
    AppButton {
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    }
  ]
}

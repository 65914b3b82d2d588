import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// One of several choices, with notes above them. `choices`: [{value, label, details, destructive,
// guarded}]. Closes with the picked value, or none when cancelled.
AppDialog {
  id: dialog
  property var notes: []
  property var choices: []

  Repeater {
    model: dialog.notes
    Text {
      textFormat: Text.PlainText
      required property string modelData
      Layout.fillWidth: true
      Layout.bottomMargin: 12
      text: modelData
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }
  Repeater {
    model: dialog.choices
    ChoiceRow {
      required property var modelData
      required property int index
      Layout.fillWidth: true
      Layout.topMargin: index > 0 ? 8 : 0
      label: modelData.label
      details: modelData.details || []
      destructive: modelData.destructive === true
      DialogRole.kind: DialogRole.Option
      DialogRole.destructive: modelData.destructive === true || modelData.guarded === true
      onClicked: dialog.finish(modelData.value)
    }
  }

  actions: [
    AppButton {
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    }
  ]
}

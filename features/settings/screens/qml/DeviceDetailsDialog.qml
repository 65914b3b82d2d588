import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// Another device's details: finishes with true when its removal was chosen.
AppDialog {
  id: dialog
  property var paragraphs: []
  property string removeLabel: ""

  Repeater {
    model: dialog.paragraphs
    delegate: Text {
      required property string modelData
      Layout.fillWidth: true
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: modelData
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
  }

  actions: [
    AppButton {
      objectName: "detailsClose"
      text: "Close"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(false)
    },
    AppButton {
      objectName: "detailsRemove"
      visible: dialog.removeLabel !== ""
      variant: "filled"
      destructive: true
      text: dialog.removeLabel
      DialogRole.kind: DialogRole.Action
      DialogRole.destructive: true
      onClicked: dialog.finish(true)
    }
  ]
}

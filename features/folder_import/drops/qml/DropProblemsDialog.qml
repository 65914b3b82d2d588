import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// What the last drop could not import: per item its name, why, and where it was.
AppDialog {
  id: dialog
  property QtObject model: null
  title: model ? model.problemsTitle : ""
  maxWidth: 520 + leftPadding + rightPadding
  minWidth: maxWidth

  Repeater {
    model: dialog.model ? dialog.model.problems : []
    delegate: ColumnLayout {
      required property var modelData
      required property int index
      Layout.fillWidth: true
      Layout.topMargin: index > 0 ? 12 : 0
      spacing: 2
      TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        text: modelData.name
        font: Theme.titleMedium
        color: Theme.onSurface
        wrapMode: TextEdit.Wrap
      }
      TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        text: modelData.message
        font: Theme.bodyMedium
        color: Theme.onSurface
        wrapMode: TextEdit.Wrap
      }
      TextEdit {
        Layout.fillWidth: true
        visible: text !== ""
        readOnly: true
        selectByMouse: true
        text: modelData.path
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: TextEdit.WrapAnywhere
      }
    }
  }

  actions: [
    AppButton {
      objectName: "closeButton"
      text: "Close"
      variant: "filled"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    }
  ]
}

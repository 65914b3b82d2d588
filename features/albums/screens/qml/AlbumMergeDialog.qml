import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// Merging albums into one: which album stays, then the run's progress, and the text it ends with. The
// controller holds every text; the dialog closes with its result (empty after Close in part).
AppDialog {
  id: dialog
  objectName: "albumMergeDialog"
  property QtObject controller
  title: controller ? controller.title : ""
  dismissible: controller ? controller.closable : true
  minWidth: 320
  maxWidth: 460

  Connections {
    target: dialog.controller
    function onFinished(result) { dialog.finish(result) }
  }

  Repeater {
    model: dialog.controller && dialog.controller.phase === 0 ? dialog.controller.optionTitles : []
    RadioButton {
      id: option
      required property string modelData
      required property int index
      objectName: "mergeOption" + index
      Layout.fillWidth: true
      checked: dialog.controller.survivorIndex === index
      onClicked: dialog.controller.survivorIndex = index
      leftPadding: 0
      indicator: Rectangle {
        x: 0
        y: (option.height - height) / 2
        width: 20
        height: 20
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: option.checked ? Theme.primary : Theme.onSurfaceVariant
        Rectangle {
          anchors.centerIn: parent
          width: 10
          height: 10
          radius: 5
          color: Theme.primary
          visible: option.checked
        }
      }
      contentItem: ColumnLayout {
        spacing: 0
        Text {
          Layout.fillWidth: true
          leftPadding: 32
          textFormat: Text.PlainText
          text: option.modelData
          font: Theme.bodyLarge
          color: Theme.onSurface
          elide: Text.ElideRight
        }
        Text {
          Layout.fillWidth: true
          leftPadding: 32
          textFormat: Text.PlainText
          text: dialog.controller.optionCounts[option.index] || ""
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
      }
    }
  }
  Text {
    Layout.fillWidth: true
    Layout.topMargin: 16
    visible: text !== ""
    textFormat: Text.PlainText
    text: dialog.controller ? dialog.controller.explanation : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  ColumnLayout {
    Layout.fillWidth: true
    Layout.topMargin: 12
    visible: dialog.controller && dialog.controller.phase !== 0
    spacing: 8
    ProgressBar {
      Layout.fillWidth: true
      indeterminate: dialog.controller ? dialog.controller.progress < 0 : false
      value: dialog.controller && dialog.controller.progress >= 0 ? dialog.controller.progress : 0
    }
    Text {
      Layout.fillWidth: true
      textFormat: Text.PlainText
      text: dialog.controller ? (dialog.controller.message !== "" ? dialog.controller.message : dialog.controller.progressLine) : ""
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }

  actions: [
    AppButton {
      objectName: "mergeCancel"
      visible: dialog.controller && dialog.controller.phase === 0
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "mergeConfirm"
      variant: "filled"
      visible: dialog.controller && dialog.controller.phase === 0
      text: "Merge"
      DialogRole.kind: DialogRole.Action
      DialogRole.destructive: true
      onClicked: dialog.controller.merge()
    },
    AppButton {
      objectName: "mergeClose"
      visible: dialog.controller && dialog.controller.phase === 2
      text: "Close"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.controller.close()
    }
  ]
}

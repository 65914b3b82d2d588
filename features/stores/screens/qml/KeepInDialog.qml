import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// "Keep in": a row per usable store with what the choice would send there, take away or leave, and
// the buttons that save it. Closes itself once saved.
AppDialog {
  id: dialog
  property QtObject model: null
  objectName: "keepInDialog"
  title: model ? model.title : ""
  maxWidth: 520

  Connections {
    target: dialog.model
    function onSaved() { dialog.finish(true) }
  }

  Text {
    objectName: "keepInExplanation"
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.bottomMargin: 8
    visible: text !== ""
    text: dialog.model ? dialog.model.explanation : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Repeater {
    model: dialog.model ? dialog.model.rows : []
    delegate: AbstractButton {
      id: row
      required property var modelData
      objectName: "keepInRow"
      Layout.fillWidth: true
      DialogRole.kind: DialogRole.Option
      enabled: dialog.model !== null && !dialog.model.saving && !modelData.locked
      focusPolicy: Qt.StrongFocus
      hoverEnabled: true
      padding: 8
      Accessible.role: Accessible.CheckBox
      Accessible.name: modelData.name
      Accessible.checked: modelData.ticked
      ToolTip.visible: modelData.tip !== "" && hover.hovered
      ToolTip.text: modelData.tip
      ToolTip.delay: Theme.tooltipDelayMs
      onClicked: dialog.model.toggle(modelData.id)
      HoverHandler { id: hover }
      background: Rectangle {
        radius: 12
        color: row.hovered && row.enabled ? Theme.hoverTint : "transparent"
        FocusRing { anchors.fill: parent; ringRadius: 12; shown: row.visualFocus }
      }
      contentItem: RowLayout {
        spacing: 12
        Rectangle {
          objectName: "keepInBox"
          Layout.alignment: Qt.AlignTop
          Layout.topMargin: 3
          implicitWidth: 18
          implicitHeight: 18
          radius: 3
          opacity: row.enabled || row.modelData.locked ? (row.modelData.locked ? 0.38 : 1) : 0.38
          color: row.modelData.ticked ? Theme.primary : "transparent"
          border.width: row.modelData.ticked ? 0 : 2
          border.color: Theme.onSurfaceVariant
          Icon {
            anchors.centerIn: parent
            visible: row.modelData.ticked
            name: "check"
            size: 16
            color: Theme.onPrimary
          }
        }
        ColumnLayout {
          Layout.fillWidth: true
          spacing: 2
          RowLayout {
            Layout.fillWidth: true
            spacing: 8
            StoreMark {
              size: 20
              colorIndex: row.modelData.colour
              initial: row.modelData.initial
            }
            Text {
              textFormat: Text.PlainText
              Layout.fillWidth: true
              text: row.modelData.name
              font: Theme.bodyLarge
              color: Theme.onSurface
              elide: Text.ElideRight
              maximumLineCount: 1
            }
            Text {
              objectName: "keepInSpace"
              textFormat: Text.PlainText
              text: row.modelData.space
              font: Theme.bodySmall
              color: Theme.onSurfaceVariant
            }
          }
          Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text !== ""
            text: row.modelData.label
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
          }
          Text {
            objectName: "keepInChange"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: row.modelData.change
            font: Theme.bodySmall
            color: row.modelData.warns ? Theme.error : Theme.onSurfaceVariant
            wrapMode: Text.Wrap
          }
        }
      }
    }
  }
  Repeater {
    model: dialog.model ? dialog.model.footer : []
    delegate: Text {
      required property string modelData
      textFormat: Text.PlainText
      Layout.fillWidth: true
      Layout.topMargin: 8
      text: modelData
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }
  Text {
    objectName: "keepInError"
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.topMargin: 8
    visible: text !== ""
    text: dialog.model ? dialog.model.errorText : ""
    font: Theme.bodyMedium
    color: Theme.error
    wrapMode: Text.Wrap
  }

  actions: [
    AppButton {
      objectName: "keepInCancel"
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "keepInFollow"
      visible: dialog.model !== null && dialog.model.followShown
      text: "Follow the albums again"
      enabled: dialog.model !== null && !dialog.model.saving
      onClicked: dialog.model.save(true)
    },
    AppButton {
      objectName: "keepInSave"
      variant: "filled"
      text: "Save"
      enabled: dialog.model !== null && !dialog.model.saving
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.model.save(false)
    }
  ]
}

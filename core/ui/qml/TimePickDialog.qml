import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The kit's time dialog: hours and minutes typed in two fields, always on the 24-hour clock. Its state is
// the TimePickModel; OK finishes with true.
AppDialog {
  id: dialog
  property TimePickModel model
  minWidth: 280
  maxWidth: 360

  PickerKeys {
    picker: dialog.contentItem
  }

  RowLayout {
    Layout.alignment: Qt.AlignHCenter
    spacing: 8
    ColumnLayout {
      spacing: 4
      AppTextField {
        id: hourField
        objectName: "timePickHour"
        Layout.preferredWidth: 96
        focus: true
        font: Theme.headlineSmall
        horizontalAlignment: TextInput.AlignHCenter
        maximumLength: 2
        inputMethodHints: Qt.ImhDigitsOnly
        text: dialog.model ? dialog.model.hourText : ""
        onTextEdited: dialog.model.hourText = text
        Component.onCompleted: selectAll()
      }
      Text {
        textFormat: Text.PlainText
        text: "Hour"
        font: Theme.bodySmall
        color: dialog.model && !dialog.model.hourValid ? Theme.error : Theme.onSurfaceVariant
      }
    }
    Text {
      textFormat: Text.PlainText
      Layout.alignment: Qt.AlignTop
      Layout.topMargin: 6
      text: ":"
      font: Theme.headlineSmall
      color: Theme.onSurface
    }
    ColumnLayout {
      spacing: 4
      AppTextField {
        objectName: "timePickMinute"
        Layout.preferredWidth: 96
        font: Theme.headlineSmall
        horizontalAlignment: TextInput.AlignHCenter
        maximumLength: 2
        inputMethodHints: Qt.ImhDigitsOnly
        text: dialog.model ? dialog.model.minuteText : ""
        onTextEdited: dialog.model.minuteText = text
      }
      Text {
        textFormat: Text.PlainText
        text: "Minute"
        font: Theme.bodySmall
        color: dialog.model && !dialog.model.minuteValid ? Theme.error : Theme.onSurfaceVariant
      }
    }
  }

  actions: [
    AppButton {
      objectName: "cancelButton"
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(false)
    },
    AppButton {
      objectName: "okButton"
      text: "OK"
      enabled: dialog.model !== null && dialog.model.canConfirm
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.finish(true)
    }
  ]
}

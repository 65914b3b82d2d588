import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The price per TB a month a person gives a store. Closes with the typed text, with "reset" to drop the
// saved price, or with nothing.
PromptDialog {
  id: dialog
  property string initialText: ""
  property string defaultCurrency: "EUR"
  property string presetText: ""
  property string resetLabel: "Remove"
  property bool canClear: false
  property QtObject checker: null
  readonly property bool parses: checker ? checker.parses(priceField.text, defaultCurrency) : false
  readonly property string error: checker ? checker.error(priceField.text, defaultCurrency) : ""
  dialogTitle: "Price per TB a month"
  message: presetText

  function submit() {
    if (parses) finish(priceField.text)
  }

  field: Column {
    spacing: 4
    AppTextField {
      id: priceField
      objectName: "priceField"
      width: parent ? parent.width : 240
      placeholderText: "6.49 " + dialog.defaultCurrency
      text: dialog.initialText
      maximumLength: 32
      focus: true
      inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
      Accessible.name: "Price"
      onAccepted: dialog.submit()
      Component.onCompleted: forceActiveFocus()
    }
    Text {
      objectName: "priceError"
      textFormat: Text.PlainText
      width: priceField.width
      visible: text !== ""
      text: dialog.error
      font: Theme.bodySmall
      color: Theme.error
      wrapMode: Text.Wrap
    }
  }
  buttons: [
    AppButton {
      objectName: "priceReset"
      visible: dialog.canClear
      text: dialog.resetLabel
      onClicked: dialog.finish("reset")
    },
    AppButton {
      objectName: "priceCancel"
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "priceSave"
      variant: "filled"
      text: "Save"
      enabled: dialog.parses
      DialogRole.kind: DialogRole.Action
      onClicked: dialog.submit()
    }
  ]
}

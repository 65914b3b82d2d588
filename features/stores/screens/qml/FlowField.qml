import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// One labelled field of a store form, with its help line or its message under it.
ColumnLayout {
  id: field
  property string label: ""
  property string help: ""
  property string problem: ""
  property alias text: input.text
  property alias placeholder: input.placeholderText
  property alias echoMode: input.echoMode
  property alias input: input
  // Return moves on from this field itself instead of pressing the dialog's main button.
  property bool submits: false
  signal edited(string text)
  signal submitted()
  Layout.fillWidth: true
  spacing: 4

  Text {
    textFormat: Text.PlainText
    text: field.label
    font: Theme.labelMedium
    color: Theme.onSurfaceVariant
  }
  AppTextField {
    id: input
    objectName: field.objectName + "Input"
    Layout.fillWidth: true
    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
    Accessible.name: field.label
    property bool submitsItself: field.submits
    onTextEdited: field.edited(text)
    onAccepted: if (field.submits) field.submitted()
  }
  Text {
    Layout.fillWidth: true
    visible: text !== ""
    textFormat: Text.PlainText
    text: field.problem !== "" ? field.problem : field.help
    font: Theme.bodySmall
    color: field.problem !== "" ? Theme.error : Theme.onSurfaceVariant
    wrapMode: Text.Wrap
    maximumLineCount: 4
  }
}

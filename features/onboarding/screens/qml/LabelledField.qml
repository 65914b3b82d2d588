import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// A labelled one-line field with its hint, an optional note and the check message under it.
Column {
  id: root
  property string label
  property string hint
  property string note
  property string errorText: ""
  property alias text: field.text
  property alias field: field
  signal edited(string text)
  signal submitted()
  spacing: 4

  Text {
    textFormat: Text.PlainText
    text: root.label
    font: Theme.labelMedium
    color: root.errorText !== "" ? Theme.error : Theme.onSurfaceVariant
  }
  AppTextField {
    id: field
    objectName: root.objectName + "Input"
    width: root.width
    placeholderText: root.hint
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    Accessible.name: root.label
    onTextEdited: root.edited(text)
    onAccepted: root.submitted()
  }
  Text {
    textFormat: Text.PlainText
    visible: text !== ""
    width: root.width
    text: root.errorText !== "" ? root.errorText : root.note
    font: Theme.bodySmall
    color: root.errorText !== "" ? Theme.error : Theme.onSurfaceVariant
    wrapMode: Text.Wrap
    maximumLineCount: 3
    elide: Text.ElideRight
  }
}

import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// Under a field: an optional question and a one-tap fix of what was pasted into it. Shown while there is an
// action.
Column {
  id: offer
  property string note
  property string action
  property string buttonName
  signal triggered()
  visible: action !== ""
  topPadding: 4
  spacing: 0

  Text {
    textFormat: Text.PlainText
    visible: offer.note !== ""
    width: offer.width
    text: offer.note
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  AppButton {
    objectName: offer.buttonName
    variant: "text"
    leftPadding: 0
    text: offer.action
    onClicked: offer.triggered()
  }
}

import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// The bottom bar with a list's one main action: a filled button, and beside it, from 520 wide, a note in
// the muted colour. Narrower, the button alone spans the bar and the note is left out.
CleanupActionBar {
  id: bar
  property string label
  property string note: ""
  property bool actionEnabled: true
  // The button takes the keyboard focus each time the bar shows (a page whose only next step it is).
  property bool autofocus: false
  property alias buttonName: button.objectName
  property alias noteName: noteText.objectName
  readonly property bool wide: width >= 520
  signal activated()

  function takeFocus() {
    if (autofocus && visible) button.forceActiveFocus(Qt.OtherFocusReason)
  }
  onVisibleChanged: takeFocus()
  Component.onCompleted: takeFocus()

  RowLayout {
    width: parent.width
    spacing: 12
    Text {
      id: noteText
      visible: bar.wide && bar.note !== ""
      Layout.fillWidth: true
      textFormat: Text.PlainText
      text: bar.note
      elide: Text.ElideRight
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
    }
    Item { visible: bar.wide && bar.note === ""; Layout.fillWidth: true }
    AppButton {
      id: button
      Layout.fillWidth: !bar.wide
      variant: "filled"
      text: bar.label
      enabled: bar.actionEnabled
      onClicked: bar.activated()
    }
  }
}

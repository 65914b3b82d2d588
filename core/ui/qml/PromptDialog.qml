import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The body of every dialog that asks for one line of text. The feature gives the field and the
// buttons; on a short, wide window the buttons stand beside the field. The field keeps its text and
// focus when the layout switches.
AppDialog {
  id: dialog
  property string message: ""
  property Item field
  property list<Item> buttons
  readonly property bool compact: parent ? Ui.promptIsCompact(parent.width, parent.height) : false

  maxWidth: compact ? 560 : 420
  minWidth: compact ? 560 : 280
  padding: compact ? 0 : 24
  title: compact ? "" : dialogTitle
  property string dialogTitle: ""

  function place() {
    if (field) field.parent = compact ? compactSlot : regularSlot
    for (let i = 0; i < buttons.length; ++i) buttons[i].parent = compact ? compactButtons : regularButtons
  }
  onCompactChanged: place()
  Component.onCompleted: {
    keys.normaliseActions(buttons.length, buttons.length > 0 ? buttons[0] : null, buttons.length > 1 ? buttons[1] : null)
    place()
  }

  ColumnLayout {
    Layout.fillWidth: true
    visible: !dialog.compact
    spacing: 0
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      Layout.bottomMargin: 16
      visible: dialog.message !== ""
      text: dialog.message
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    Item {
      id: regularSlot
      Layout.fillWidth: true
      implicitHeight: dialog.field ? dialog.field.implicitHeight : 0
      onChildrenChanged: if (dialog.field && dialog.field.parent === regularSlot) dialog.field.width = Qt.binding(() => regularSlot.width)
    }
    RowLayout {
      id: regularButtons
      Layout.alignment: Qt.AlignRight
      Layout.topMargin: 20
      spacing: 8
    }
  }

  ColumnLayout {
    Layout.fillWidth: true
    Layout.leftMargin: 24
    Layout.rightMargin: 24
    Layout.topMargin: 12
    Layout.bottomMargin: 12
    visible: dialog.compact
    spacing: 0
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: dialog.dialogTitle
      font: Theme.titleMedium
      color: Theme.onSurface
      elide: Text.ElideRight
      maximumLineCount: 1
    }
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      Layout.topMargin: 4
      visible: dialog.message !== ""
      text: dialog.message
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    RowLayout {
      Layout.fillWidth: true
      Layout.topMargin: 8
      spacing: 8
      Item {
        id: compactSlot
        Layout.fillWidth: true
        implicitHeight: dialog.field ? dialog.field.implicitHeight : 0
        onChildrenChanged: if (dialog.field && dialog.field.parent === compactSlot) dialog.field.width = Qt.binding(() => compactSlot.width)
      }
      RowLayout {
        id: compactButtons
        spacing: 8
      }
    }
  }
}

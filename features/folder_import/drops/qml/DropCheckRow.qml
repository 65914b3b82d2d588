import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// A tick with its label and a second line; the whole row toggles it.
RowLayout {
  id: row
  property string label: ""
  property string note: ""
  property bool noteIsError: false
  property bool checked: false
  property alias boxName: box.objectName
  signal toggled(bool on)
  spacing: 4
  opacity: enabled ? 1 : 0.6

  // A box of our own: the style's check mark image outlives the window in the texture cache.
  AbstractButton {
    id: box
    Layout.alignment: Qt.AlignTop
    implicitWidth: 32
    implicitHeight: 32
    checkable: true
    checked: row.checked
    onToggled: row.toggled(checked)
    Accessible.role: Accessible.CheckBox
    Accessible.name: row.label
    background: Rectangle {
      x: 7
      y: 7
      width: 18
      height: 18
      radius: 3
      color: box.checked ? Theme.primary : "transparent"
      border.width: box.checked ? 0 : 2
      border.color: Theme.onSurfaceVariant
      Icon {
        anchors.centerIn: parent
        size: 16
        visible: box.checked
        name: "check"
        color: Theme.onPrimary
      }
      FocusRing {
        shown: box.activeFocus
        ringRadius: 3
      }
    }
  }
  ColumnLayout {
    Layout.fillWidth: true
    Layout.topMargin: 6
    spacing: 2
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: row.label
      font: Theme.bodyMedium
      color: Theme.onSurface
      wrapMode: Text.Wrap
    }
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: row.note
      font: Theme.bodySmall
      color: row.noteIsError ? Theme.error : Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
    TapHandler {
      enabled: row.enabled
      onTapped: row.toggled(!row.checked)
    }
  }
}

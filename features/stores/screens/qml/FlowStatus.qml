import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// The status line under a step's form: busy (a spinner), done (a check) or an error, announced when it
// changes.
RowLayout {
  id: status
  property string text: ""
  property string kind: "busy"  // "busy", "done" or "error"
  spacing: 8
  visible: text !== ""
  Accessible.role: Accessible.AlertMessage
  Accessible.name: text

  AppSpinner {
    Layout.preferredWidth: 16
    Layout.preferredHeight: 16
    visible: status.kind === "busy"
    shown: visible
  }
  Icon {
    visible: status.kind !== "busy"
    size: 18
    name: status.kind === "done" ? "check_circle" : "error_outline"
    color: status.kind === "done" ? Theme.primary : Theme.error
  }
  TextEdit {
    Layout.fillWidth: true
    readOnly: true
    selectByMouse: true
    activeFocusOnTab: false
    textFormat: TextEdit.PlainText
    text: status.text
    font: Theme.bodyMedium
    color: status.kind === "error" ? Theme.error : Theme.onSurfaceVariant
    wrapMode: TextEdit.Wrap
  }
}

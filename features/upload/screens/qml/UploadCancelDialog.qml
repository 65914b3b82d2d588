import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Upload

// Asks before an import is cancelled; closes with whether to also remove what it uploaded, or with
// nothing when kept.
AppDialog {
  id: dialog
  property var words: ({})
  property bool removeUploaded: false
  title: words.title || ""

  Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    text: dialog.words.first || ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.topMargin: 12
    visible: text !== ""
    text: dialog.words.rescan || ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.topMargin: 12
    visible: text !== ""
    text: dialog.words.uploaded || ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  RowLayout {
    Layout.fillWidth: true
    Layout.topMargin: 4
    visible: (dialog.words.removeTitle || "") !== ""
    spacing: 4
    // A box of our own: the style's check mark image outlives the window in the texture cache.
    AbstractButton {
      id: remove
      objectName: "removeUploaded"
      Layout.alignment: Qt.AlignTop
      Layout.topMargin: 8
      implicitWidth: 32
      implicitHeight: 32
      checkable: true
      checked: dialog.removeUploaded
      onToggled: dialog.removeUploaded = checked
      Accessible.role: Accessible.CheckBox
      Accessible.name: dialog.words.removeTitle || ""
      background: Rectangle {
        x: 7
        y: 7
        width: 18
        height: 18
        radius: 3
        color: remove.checked ? Theme.primary : "transparent"
        border.width: remove.checked ? 0 : 2
        border.color: Theme.onSurfaceVariant
        UploadIcon {
          anchors.centerIn: parent
          width: 16
          height: 16
          visible: remove.checked
          name: "check"
          ink: Theme.onPrimary
        }
        FocusRing {
          shown: remove.activeFocus
          ringRadius: 3
        }
      }
    }
    ColumnLayout {
      Layout.fillWidth: true
      Layout.topMargin: 8
      spacing: 0
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: dialog.words.removeTitle || ""
        font: Theme.bodyMedium
        color: Theme.onSurface
        wrapMode: Text.Wrap
      }
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: "They go to the trash."
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
      TapHandler { onTapped: dialog.removeUploaded = !dialog.removeUploaded }
    }
  }

  actions: [
    AppButton {
      objectName: "keepButton"
      text: "Keep"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    },
    AppButton {
      objectName: "cancelImportButton"
      variant: "filled"
      destructive: true
      text: "Cancel import"
      DialogRole.kind: DialogRole.Action
      DialogRole.destructive: true
      onClicked: dialog.finish(dialog.removeUploaded)
    }
  ]
}

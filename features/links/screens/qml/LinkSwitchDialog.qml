import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The originals switch while it runs: the copies' progress, or why it stopped. Closing leaves it
// running; `model` is a LinkSwitchModel.
AppDialog {
  id: dialog
  property QtObject model: null
  title: model && model.toOriginals ? "Include originals" : "Previews only"
  dismissible: false
  minWidth: 420
  maxWidth: 420

  Connections {
    target: dialog.model
    function onEnded() { dialog.finish(true) }
  }

  FadeSwitcher {
    Layout.fillWidth: true
    duration: Theme.motion(180)
    key: dialog.model && dialog.model.failedText !== "" ? "failed" : "running"
    component: Component {
      ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 8
        Text {
          objectName: "switchLine"
          Layout.fillWidth: true
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: !dialog.model ? "" : dialog.model.failedText !== "" ? dialog.model.failedText : dialog.model.progressText
          font: Theme.bodyMedium
          color: Theme.onSurface
        }
        AppProgress {
          Layout.fillWidth: true
          visible: dialog.model !== null && dialog.model.failedText === ""
          value: dialog.model ? dialog.model.progressValue : 0
        }
        Text {
          Layout.fillWidth: true
          visible: dialog.model !== null && dialog.model.failedText === ""
          textFormat: Text.PlainText
          wrapMode: Text.Wrap
          text: "It goes on if you close this. If the app quits, the next sync picks it up."
          font: Theme.bodySmall
          color: Theme.onSurfaceVariant
        }
      }
    }
  }
  actions: [
    AppButton {
      text: "Close"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(undefined)
    }
  ]
}

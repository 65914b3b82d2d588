import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// "Moving the home": runs the move when it opens and shows its stage. A click outside never closes it;
// the cancel keys press Stop while the copy runs and Close once the move has ended.
AppDialog {
  id: dialog
  property QtObject model: null
  title: model ? model.title : ""
  dismissible: false
  minWidth: 360

  Connections {
    target: dialog.model
    function onSucceeded() { dialog.finish(true) }
  }
  onOpened: if (model) model.start()

  Text {
    objectName: "moveLine"
    textFormat: Text.PlainText
    Layout.fillWidth: true
    text: dialog.model ? dialog.model.line : ""
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }
  AppProgress {
    objectName: "moveBar"
    Layout.fillWidth: true
    Layout.topMargin: 16
    visible: dialog.model ? dialog.model.barShown : false
    value: dialog.model ? dialog.model.share : -1
  }

  actions: [
    AppButton {
      objectName: "stopButton"
      visible: dialog.model ? dialog.model.stopShown : false
      enabled: dialog.model ? dialog.model.stopEnabled : false
      text: "Stop"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.model.stop()
    },
    AppButton {
      objectName: "closeButton"
      visible: dialog.model ? dialog.model.closeShown : false
      text: "Close"
      DialogRole.kind: DialogRole.Cancel
      onClicked: dialog.finish(false)
    }
  ]
}

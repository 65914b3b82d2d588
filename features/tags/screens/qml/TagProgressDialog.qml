import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// A tag edit's progress: neither a tap outside nor Escape closes it; it closes when the run ends.
AppDialog {
  id: dialog
  objectName: "tagProgressDialog"
  property QtObject model
  dismissible: false
  minWidth: 300
  Connections {
    target: dialog.model
    function onProgressChanged() { if (!dialog.model.editRunning) dialog.finish(undefined) }
  }
  Component.onCompleted: if (model && !model.editRunning) Qt.callLater(() => dialog.finish(undefined))
  Text {
    objectName: "tagProgressText"
    Layout.fillWidth: true
    textFormat: Text.PlainText
    text: dialog.model ? dialog.model.progressText : ""
    font: Theme.bodyMedium
    color: Theme.onSurface
  }
  ProgressBar {
    Layout.fillWidth: true
    Layout.topMargin: 12
    indeterminate: dialog.model ? dialog.model.editProgress < 0 : true
    value: dialog.model && dialog.model.editProgress >= 0 ? dialog.model.editProgress : 0
  }
}

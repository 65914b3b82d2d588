import QtQuick
import QtQuick.Layouts
import QtMultimedia
import Ombrel.Ui

// Reading a camera's code with this computer's camera: the live picture, mirrored as in a mirror, the
// app's instruction and Cancel (Escape too). Closes with undefined when cancelled; the host closes it with
// the code's text once a frame holds one.
AppDialog {
  id: sheet
  property string prompt: ""
  readonly property alias videoSink: preview.videoSink
  // The preview and the dialog's side padding.
  maxWidth: 528
  dismissible: false

  Rectangle {
    objectName: "codeScanPreview"
    Layout.preferredWidth: 480
    Layout.preferredHeight: 360
    Layout.alignment: Qt.AlignHCenter
    radius: 8
    color: Theme.surfaceContainerHighest
    clip: true

    VideoOutput {
      id: preview
      anchors.fill: parent
      fillMode: VideoOutput.PreserveAspectCrop
      transform: Scale {
        origin.x: preview.width / 2
        xScale: -1
      }
    }
  }

  Text {
    objectName: "codeScanPrompt"
    textFormat: Text.PlainText
    Layout.topMargin: 16
    Layout.preferredWidth: 480
    Layout.alignment: Qt.AlignHCenter
    horizontalAlignment: Text.AlignHCenter
    text: sheet.prompt
    font: Theme.bodyMedium
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
  }

  actions: [
    AppButton {
      objectName: "codeScanCancel"
      text: "Cancel"
      DialogRole.kind: DialogRole.Cancel
      onClicked: sheet.finish(undefined)
    }
  ]
}

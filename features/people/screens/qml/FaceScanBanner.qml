import QtQuick
import Ombrel.Ui
import Ombrel.Background

// How far the face scan has come: phase, counts, faces, time left and the one control that fits. Takes no
// room when there is nothing to report.
Item {
  id: root
  property var model
  readonly property bool showing: model !== undefined && model !== null && model.shown
  width: parent ? parent.width : implicitWidth
  implicitHeight: showing ? card.implicitHeight + 16 : 0
  opacity: showing ? 1 : 0
  visible: opacity > 0
  Behavior on opacity { NumberAnimation { duration: Theme.fadeMs } }

  Rectangle {
    id: card
    objectName: "faceScanBanner"
    x: 16
    y: 8
    width: root.width - 32
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.surfaceContainer

    Column {
      id: column
      x: 16
      y: 12
      width: parent.width - 32
      spacing: 10
      Row {
        width: parent.width
        spacing: 12
        Icon {
          id: icon
          anchors.verticalCenter: parent.verticalCenter
          name: root.model ? root.model.icon : ""
          color: root.model && root.model.failed ? Theme.error : Theme.onSurfaceVariant
        }
        Column {
          anchors.verticalCenter: parent.verticalCenter
          width: parent.width - icon.width - control.width - 24
          spacing: 2
          Text {
            objectName: "faceScanTitle"
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: root.model ? root.model.title : ""
            font: Theme.titleSmall
            color: Theme.onSurface
          }
          Text {
            objectName: "faceScanSubtitle"
            width: parent.width
            visible: root.model ? !root.model.failed && text.length > 0 : false
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: root.model ? root.model.subtitle : ""
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
          }
        }
        WorkPauseButton {
          id: control
          anchors.verticalCenter: parent.verticalCenter
          form: root.model ? root.model.control : ""
          onPausePressed: root.model.pause()
          onResumePressed: root.model.resume()
          onRetryPressed: root.model.retry()
        }
      }
      AppProgress {
        width: parent.width
        visible: root.model ? !root.model.failed : false
        value: root.model ? root.model.progress : -1
        paused: root.model ? root.model.muted : false
      }
    }
  }
}

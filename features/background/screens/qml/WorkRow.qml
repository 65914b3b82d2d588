import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One job of the library's background work: its title and status, its buttons at the end, its progress
// bar and the counts under it. The whole row opens the screen where the job's results show.
AbstractButton {
  id: row
  // The leading padding; the trailing one is 8 less, for the buttons' own padding.
  property real inset: 16
  property string title: ""
  property string status: ""
  property bool failed: false
  property bool showProgress: true
  property bool running: true
  property real progress: 0
  property string footer: ""
  // "battery", "pause", "review".
  property var trailing: []
  property string pauseForm: ""
  signal batteryPressed()
  signal reviewPressed()
  signal pausePressed()
  signal resumePressed()
  signal retryPressed()

  leftPadding: inset
  rightPadding: Math.max(0, inset - 8)
  topPadding: 10
  bottomPadding: 12
  hoverEnabled: true
  focusPolicy: Qt.StrongFocus
  implicitHeight: implicitContentHeight + topPadding + bottomPadding
  Accessible.name: title + ", " + status

  background: Rectangle {
    color: row.hovered ? Theme.hoverTint : "transparent"
    Rectangle {
      anchors.fill: parent
      color: Theme.onSurface
      opacity: row.down ? 0.08 : 0
    }
    FocusRing {
      shown: row.activeFocus
      outside: false
      ringRadius: 8
    }
  }

  contentItem: ColumnLayout {
    spacing: 0
    RowLayout {
      Layout.fillWidth: true
      spacing: 8
      ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
          textFormat: Text.PlainText
          objectName: "workTitle"
          Layout.fillWidth: true
          text: row.title
          font.family: Theme.bodyLarge.family
          font.pixelSize: Theme.bodyLarge.pixelSize
          font.weight: Font.Medium
          color: Theme.onSurface
          elide: Text.ElideRight
        }
        Text {
          textFormat: Text.PlainText
          objectName: "workStatus"
          Layout.fillWidth: true
          text: row.status
          font: Theme.bodyMedium
          color: row.failed ? Theme.error : Theme.onSurfaceVariant
          wrapMode: Text.Wrap
        }
      }
      AppButton {
        objectName: "workBattery"
        visible: row.trailing.indexOf("battery") >= 0
        text: "Run on battery"
        onClicked: row.batteryPressed()
      }
      AppButton {
        objectName: "workReview"
        visible: row.trailing.indexOf("review") >= 0
        text: "Review"
        onClicked: row.reviewPressed()
      }
      WorkPauseButton {
        visible: row.trailing.indexOf("pause") >= 0
        form: row.pauseForm
        onRetryPressed: row.retryPressed()
        onResumePressed: row.resumePressed()
        onPausePressed: row.pausePressed()
      }
    }
    AppProgress {
      Layout.fillWidth: true
      Layout.topMargin: 10
      Layout.rightMargin: 8
      visible: row.showProgress
      value: row.progress
      opacity: row.running ? 1 : 0.45
      Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
    }
    Text {
      textFormat: Text.PlainText
      objectName: "workFooter"
      Layout.fillWidth: true
      Layout.topMargin: 6
      Layout.rightMargin: 8
      visible: text !== ""
      text: row.footer
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      elide: Text.ElideRight
    }
  }
}

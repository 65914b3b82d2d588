import QtQuick
import Ombrel.Ui

// The rows of the background work that goes through the library on this device, one under the other. Its
// height follows the rows as they come and go, opening and closing from the top; a new row fades in.
Item {
  id: rows
  property QtObject model: null
  property real inset: 16
  // A row's screen: pushed, or else put in place within the shell.
  signal openRequested(string location, bool push)
  objectName: "libraryWorkRows"

  implicitHeight: column.implicitHeight
  Behavior on implicitHeight {
    NumberAnimation { duration: Theme.motion(200); easing.type: Easing.InOutCubic }
  }
  clip: true

  Column {
    id: column
    width: rows.width
    Repeater {
      model: rows.model ? rows.model.rows : null
      delegate: FadeIn {
        id: fade
        required property var model
        width: column.width
        implicitHeight: workRow.implicitHeight
        WorkRow {
          id: workRow
          objectName: "workRow_" + fade.model.key
          width: fade.width
          inset: rows.inset
          title: fade.model.title
          status: fade.model.status
          failed: fade.model.failed
          showProgress: fade.model.showProgress
          running: fade.model.running
          progress: fade.model.progress
          footer: fade.model.footer
          trailing: fade.model.trailing
          pauseForm: fade.model.pauseForm
          onClicked: rows.openRequested(fade.model.location, fade.model.push)
          onReviewPressed: rows.openRequested(fade.model.location, fade.model.push)
          onBatteryPressed: rows.model.runOnBattery()
          onPausePressed: rows.model.pause(fade.model.key)
          onResumePressed: rows.model.resume(fade.model.key)
          onRetryPressed: rows.model.retry(fade.model.key)
        }
      }
    }
  }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The restore job as the first row of the activity list: what it is, how far it got, and Cancel or Resume.
// Unlike the strip it also shows a job its owner stopped. A tap asks for the restore page: the list's frame
// makes way first (a side sheet closes), then pushes it.
AbstractButton {
  id: row
  property QtObject model: null
  property real inset: 16
  signal openRequested(string location, bool push)
  readonly property bool shown: model !== null && model.rowShown
  objectName: "restoreActivityRow"
  implicitHeight: shown ? body.implicitHeight + 16 : 0
  visible: opacity > 0
  opacity: shown ? 1 : 0
  Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }
  hoverEnabled: true
  focusPolicy: Qt.NoFocus
  Accessible.name: model ? model.rowTitle : ""
  onClicked: row.openRequested("/settings/restore", true)

  background: Rectangle {
    color: row.hovered ? Theme.hoverTint : "transparent"
  }
  contentItem: Item {}
  RowLayout {
    id: body
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.top: parent.top
    anchors.topMargin: 8
    anchors.leftMargin: row.inset
    anchors.rightMargin: row.inset - 8
    spacing: 8
    ColumnLayout {
      Layout.fillWidth: true
      spacing: 0
      Text {
        objectName: "restoreRowTitle"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: row.model ? row.model.rowTitle : ""
        font: Theme.titleSmall
        color: Theme.onSurface
        elide: Text.ElideRight
      }
      Text {
        objectName: "restoreRowLine"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: row.model ? row.model.rowLine : ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
      AppProgress {
        objectName: "restoreRowProgress"
        visible: row.model !== null && row.model.rowRunning
        Layout.fillWidth: true
        Layout.topMargin: 6
        value: row.model ? row.model.rowProgress : 0
      }
    }
    // One action, cross-faded.
    Item {
      readonly property string action: row.model ? row.model.rowAction : ""
      implicitWidth: action === "cancel" ? cancelButton.implicitWidth : action === "resume" ? resumeButton.implicitWidth : 0
      implicitHeight: 36
      Layout.alignment: Qt.AlignVCenter
      AppButton {
        id: cancelButton
        objectName: "restoreRowCancel"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: "Cancel"
        opacity: parent.action === "cancel" ? 1 : 0
        visible: opacity > 0
        enabled: parent.action === "cancel"
        Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
        onClicked: row.model.cancel()
      }
      AppButton {
        id: resumeButton
        objectName: "restoreRowResume"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: "Resume"
        opacity: parent.action === "resume" ? 1 : 0
        visible: opacity > 0
        enabled: parent.action === "resume"
        Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
        onClicked: row.model.resume()
      }
    }
  }
}
